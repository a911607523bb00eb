'use strict';

// Renames a file or a folder of the torrent in the query; the new name
// stays in the same folder.
document.addEventListener('DOMContentLoaded', () => {
    const query = new URLSearchParams(location.search);
    const hash = query.get('hash') || '';
    const oldPath = query.get('path') || '';
    const isFolder = query.get('isFolder') === 'true';
    const slash = oldPath.lastIndexOf('/');
    const folder = (slash >= 0) ? oldPath.slice(0, slash + 1) : '';
    const oldName = oldPath.slice(slash + 1);

    const field = document.getElementById('rename');
    field.value = oldName;
    // the name without its extension is what one usually changes
    const dot = oldName.lastIndexOf('.');
    field.focus();
    field.setSelectionRange(0, (!isFolder && (dot > 0)) ? dot : oldName.length);

    window.parent.fwh.properties.bindDialog(document, 'renameFilePage', () => {
        const newName = field.value.trim();
        if ((newName.length === 0) || (newName === '.') || (newName === '..'))
            return 'FWH_TR(The name is empty or not allowed.)FWH_TR[CONTEXT=TorrentContentTreeView]';
        if (newName === oldName)
            return null;
        if (/[/\\]/.test(newName))
            return 'FWH_TR(The name must not contain a path separator.)FWH_TR[CONTEXT=TorrentContentTreeView]';
        return {action: isFolder ? 'torrents/renameFolder' : 'torrents/renameFile'
            , fields: {hash, oldPath, newPath: folder + newName}};
    });
});
