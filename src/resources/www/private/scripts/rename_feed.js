'use strict';

// Renames the feed or folder at "oldPath" within its folder.
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const oldPath = host.param('oldPath') || '';
    const at = oldPath.lastIndexOf('\\');
    const folder = (at < 0) ? '' : oldPath.slice(0, at);
    const input = document.getElementById('rename');
    input.value = oldPath.slice(at + 1);
    host.dialogForm(() => {
        const name = input.value.trim();
        if ((name === '') || name.includes('\\'))
            return host.refuse('FWH_TR(Please choose a new name for this RSS feed)FWH_TR[CONTEXT=RSSWidget]');
        if (name === oldPath.slice(at + 1))
            return null;
        return host.post('rss/moveItem', {itemPath: oldPath, destPath: (folder === '') ? name : (folder + '\\' + name)});
    });
    input.select();
});
