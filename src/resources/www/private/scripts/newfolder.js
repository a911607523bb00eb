'use strict';

// A new folder inside the folder given by "path" (empty: the top level).
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const parent = host.param('path') || '';
    host.dialogForm(() => {
        const name = document.getElementById('folderName').value.trim();
        if ((name === '') || name.includes('\\'))
            return host.refuse('FWH_TR(Please choose a folder name)FWH_TR[CONTEXT=RSSWidget]');
        return host.post('rss/addFolder', {path: (parent === '') ? name : (parent + '\\' + name)});
    });
});
