'use strict';

// The about window (views/about.html): the program's version as the main
// window already knows it, and the versions of the libraries it was built with.
(() => {
    const text = (id, value) => {
        document.getElementById(id).textContent = (value === undefined) ? '' : String(value);
    };

    text('aboutVersion', window.parent.document.body.dataset.version || '');

    fwh.viewTabs('views/aboutToolbar.html', 'aboutToolbar', 'aboutTabs', 'aboutAboutContent')
        .catch((error) => fwh.dialog.showError(error.message));

    fwh.dialog.get('app/buildInfo')
        .then((info) => {
            text('qtVersion', info.qt);
            text('libtorrentVersion', info.libtorrent);
            text('boostVersion', info.boost);
            text('opensslVersion', info.openssl);
            text('zlibVersion', info.zlib);
            text('bitness', info.bitness);
        })
        .catch((error) => fwh.dialog.showError(error.message));
})();
