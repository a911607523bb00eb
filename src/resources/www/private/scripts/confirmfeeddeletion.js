'use strict';

// Deletes the feeds and folders listed in "paths" (a JSON list).
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const paths = host.jsonParam('paths', []).filter((p) => typeof p === 'string');
    host.listNames(paths);
    fwh.dialog.onSubmit(document.getElementById('dialogForm')
        , () => host.postEach(paths, 'rss/removeItem', (path) => ({path})));
});
