'use strict';

// ?hash=...&path=...&isFolder=true|false: renames a file or a folder of the
// torrent; the new name stays in the same folder.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const oldPath = dialog.args.get('path') || '';
        const isFolder = dialog.args.get('isFolder') === 'true';
        const slash = oldPath.lastIndexOf('/');
        const folder = oldPath.slice(0, slash + 1);
        const oldName = oldPath.slice(slash + 1);

        const field = document.getElementById('rename');
        field.value = oldName;
        field.focus();
        // the name without its extension is what one usually changes
        const dot = oldName.lastIndexOf('.');
        field.setSelectionRange(0, (!isFolder && (dot > 0)) ? dot : oldName.length);

        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const newName = field.value.trim();
            if ((newName === '') || (newName === '.') || (newName === '..'))
                throw new Error('FWH_TR(The name is empty or not allowed.)FWH_TR[CONTEXT=TorrentContentTreeView]');
            if (/[/\\]/.test(newName))
                throw new Error('FWH_TR(The name must not contain a path separator.)FWH_TR[CONTEXT=TorrentContentTreeView]');
            if (newName === oldName)
                return null;
            return dialog.post(isFolder ? 'torrents/renameFolder' : 'torrents/renameFile'
                , {hash: dialog.args.get('hash') || '', oldPath, newPath: folder + newName});
        });
    });
})();
