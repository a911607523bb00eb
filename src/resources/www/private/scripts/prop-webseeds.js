'use strict';

// The HTTP Sources tab: the torrent's web seeds.
(() => {
    const INTERVAL = 10000;
    const FAILED_INTERVAL = 20000;
    let table = null;

    const COLUMNS = [
        {name: 'url', title: 'FWH_TR(URL)FWH_TR[CONTEXT=HttpServer]', width: 500},
    ];

    const load = (hash, isCurrent) => fwh.properties.getJson('torrents/webseeds', {hash}).then((seeds) => {
        if (!isCurrent())
            return;
        const urls = new Set(seeds.map((seed) => seed.url));
        for (const id of [...table.rows.keys()]) {
            if (!urls.has(id))
                table.removeRow(id);
        }
        for (const url of urls)
            table.updateRow(url, {url});
        table.draw(true);
    });

    const poller = new fwh.properties.Poller(load, () => INTERVAL, () => FAILED_INTERVAL);

    fwh.properties.register('webseeds', {
        init: () => {
            table = new fwh.DynamicTable(document.getElementById('webseedsTable'), {
                columns: COLUMNS, storageKey: 'table.webseeds', defaultSort: 'url'});
        },
        show: (hash) => poller.start(hash),
        hide: () => poller.stop(),
        clear: () => {
            if (!table)
                return;
            table.clear();
            table.selected.clear();
            table.draw(true);
        },
    });
})();
