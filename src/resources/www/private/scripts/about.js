'use strict';

// The about window (views/about.html): the program's version as the main
// window already knows it, and the versions of the libraries it was built with.
(() => {
    const text = (id, value) => {
        document.getElementById(id).textContent = (value === undefined) ? '' : String(value);
    };

    const showTab = (tabId) => {
        for (const tab of document.querySelectorAll('.prefTab'))
            tab.hidden = (tab.id !== tabId);
        for (const link of document.querySelectorAll('#aboutTabs [data-tab]'))
            link.classList.toggle('selected', link.dataset.tab === tabId);
    };

    text('aboutVersion', window.parent.document.body.dataset.version || '');

    fetch('views/aboutToolbar.html').then((response) => (response.ok ? response.text() : Promise.reject(new Error(response.statusText))))
        .then((page) => {
            const toolbar = new DOMParser().parseFromString(page, 'text/html').getElementById('aboutTabs');
            document.getElementById('aboutToolbar').appendChild(document.importNode(toolbar, true));
            for (const link of document.querySelectorAll('#aboutTabs [data-tab]'))
                link.addEventListener('click', () => showTab(link.dataset.tab));
            showTab('aboutAboutContent');
        })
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
