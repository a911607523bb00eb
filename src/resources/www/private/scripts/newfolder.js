'use strict';

// A new folder inside the folder given by "path" (empty: the top level).
document.addEventListener('DOMContentLoaded', () => {
    const dialog = fwh.dialog;
    const parent = dialog.args.get('path') || '';
    dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const name = document.getElementById('folderName').value.trim();
        if ((name === '') || name.includes('\\'))
            throw new Error('FWH_TR(Please choose a folder name)FWH_TR[CONTEXT=RSSWidget]');
        return dialog.post('rss/addFolder', {path: (parent === '') ? name : (parent + '\\' + name)});
    });
});
