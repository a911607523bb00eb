'use strict';

// A new feed in the folder given by "path" (empty: the top level). The
// feed takes its address as its name.
document.addEventListener('DOMContentLoaded', () => {
    const dialog = fwh.dialog;
    const folder = dialog.args.get('path') || '';
    dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const url = document.getElementById('feedURL').value.trim();
        if (url === '')
            throw new Error('FWH_TR(Please type a RSS feed URL)FWH_TR[CONTEXT=RSSWidget]');
        return dialog.post('rss/addFeed', {url, path: (folder === '') ? '' : (folder + '\\' + url)});
    });
});
