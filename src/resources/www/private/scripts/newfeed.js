'use strict';

// A new feed in the folder given by "path" (empty: the top level). The
// feed takes its address as its name.
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const folder = host.param('path') || '';
    host.dialogForm(() => {
        const url = document.getElementById('feedURL').value.trim();
        if (url === '')
            return host.refuse('FWH_TR(Please type a RSS feed URL)FWH_TR[CONTEXT=RSSWidget]');
        return host.post('rss/addFeed', {url, path: (folder === '') ? '' : (folder + '\\' + url)});
    });
});
