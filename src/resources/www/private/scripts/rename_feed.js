'use strict';

// Renames the feed or folder at "oldPath" within its folder.
document.addEventListener('DOMContentLoaded', () => {
    const dialog = fwh.dialog;
    const oldPath = dialog.args.get('oldPath') || '';
    const at = oldPath.lastIndexOf('\\');
    const folder = (at < 0) ? '' : oldPath.slice(0, at);
    const oldName = oldPath.slice(at + 1);
    const input = document.getElementById('rename');
    input.value = oldName;
    input.select();
    dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const name = input.value.trim();
        if ((name === '') || name.includes('\\'))
            throw new Error('FWH_TR(Please choose a new name for this RSS feed)FWH_TR[CONTEXT=RSSWidget]');
        if (name === oldName)
            return null;
        return dialog.post('rss/moveItem', {itemPath: oldPath, destPath: (folder === '') ? name : (folder + '\\' + name)});
    });
});
