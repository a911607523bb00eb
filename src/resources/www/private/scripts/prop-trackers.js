'use strict';

// The Trackers tab: the torrent's trackers (and the DHT, PeX and LSD rows)
// with add, edit, remove and copy.
(() => {
    const INTERVAL = 10000;
    let table = null;

    const STATUS_TEXTS = [
        'FWH_TR(Disabled)FWH_TR[CONTEXT=TrackerListWidget]',
        'FWH_TR(Not contacted yet)FWH_TR[CONTEXT=TrackerListWidget]',
        'FWH_TR(Working)FWH_TR[CONTEXT=TrackerListWidget]',
        'FWH_TR(Updating...)FWH_TR[CONTEXT=TrackerListWidget]',
        'FWH_TR(Not working)FWH_TR[CONTEXT=TrackerListWidget]',
    ];

    // the DHT, PeX and LSD rows come with tier -1 and cannot be changed
    const isRealTracker = (row) => row && (row.tier >= 0);
    const count = (value) => (((typeof value === 'number') && (value >= 0)) ? value : 'FWH_TR(N/A)FWH_TR[CONTEXT=TrackerListWidget]');

    const COLUMNS = [
        {name: 'tier', title: 'FWH_TR(Tier)FWH_TR[CONTEXT=TrackerListWidget]', width: 50
            , text: (r) => ((r.tier >= 0) ? r.tier : ''), sortValue: (r) => r.tier},
        {name: 'url', title: 'FWH_TR(URL)FWH_TR[CONTEXT=TrackerListWidget]', width: 300},
        {name: 'status', title: 'FWH_TR(Status)FWH_TR[CONTEXT=TrackerListWidget]', width: 110
            , text: (r) => STATUS_TEXTS[r.status] || ''},
        {name: 'peers', title: 'FWH_TR(Peers)FWH_TR[CONTEXT=TrackerListWidget]', width: 60, text: (r) => count(r.num_peers)
            , sortValue: (r) => r.num_peers},
        {name: 'seeds', title: 'FWH_TR(Seeds)FWH_TR[CONTEXT=TrackerListWidget]', width: 60, text: (r) => count(r.num_seeds)
            , sortValue: (r) => r.num_seeds},
        {name: 'leeches', title: 'FWH_TR(Leeches)FWH_TR[CONTEXT=TrackerListWidget]', width: 60, text: (r) => count(r.num_leeches)
            , sortValue: (r) => r.num_leeches},
        {name: 'downloaded', title: 'FWH_TR(Times Downloaded)FWH_TR[CONTEXT=TrackerListWidget]', width: 110
            , text: (r) => count(r.num_downloaded), sortValue: (r) => r.num_downloaded},
        {name: 'message', title: 'FWH_TR(Message)FWH_TR[CONTEXT=TrackerListWidget]', width: 250, text: (r) => r.msg || ''},
    ];

    const load = (hash, isCurrent) => fwh.properties.getJson('torrents/trackers', {hash}).then((trackers) => {
        if (!isCurrent())
            return;
        const urls = new Set();
        for (const tracker of trackers) {
            urls.add(tracker.url);
            table.updateRow(tracker.url, tracker);
        }
        for (const id of [...table.rows.keys()]) {
            if (!urls.has(id))
                table.removeRow(id);
        }
        table.draw(true);
    });

    const poller = new fwh.properties.Poller(load, () => INTERVAL);

    const clear = () => {
        if (!table)
            return;
        table.clear();
        table.selected.clear();
        table.draw(true);
    };

    const reload = () => {
        poller.soon(0);
        fwh.client.pollSoon();
    };

    const addTrackers = () => {
        const hash = fwh.properties.currentHash();
        if (hash === null)
            return;
        fwh.properties.showDialog('trackersPage', 'FWH_TR(Add trackers)FWH_TR[CONTEXT=TrackersAdditionDialog]'
            , 'addtrackers.html?' + new URLSearchParams({hash}), 500, 260, reload);
    };

    const editTracker = (url) => {
        const hash = fwh.properties.currentHash();
        fwh.properties.showDialog('trackersEditPage', 'FWH_TR(Tracker editing)FWH_TR[CONTEXT=TrackerListWidget]'
            , 'edittracker.html?' + new URLSearchParams({hash, url}), 500, 150, reload);
    };

    const removeTrackers = (urls) => {
        const hash = fwh.properties.currentHash();
        fwh.actions.post('torrents/removeTrackers', {hash, urls: urls.join('|')}).then(reload, fwh.client.showError);
    };

    const showMenu = (event, id) => {
        const selected = table.selectedIds().map((url) => table.rows.get(url)).filter(isRealTracker).map((row) => row.url);
        const row = (id === null) ? null : table.rows.get(id);
        const items = [{text: 'FWH_TR(Add trackers...)FWH_TR[CONTEXT=TrackerListWidget]', id: 'addTrackers', action: addTrackers}];
        if (row) {
            items.push({separator: true}
                , {text: 'FWH_TR(Edit tracker URL...)FWH_TR[CONTEXT=TrackerListWidget]', id: 'editTracker', disabled: !isRealTracker(row)
                    , action: () => editTracker(row.url)}
                , {text: 'FWH_TR(Remove tracker)FWH_TR[CONTEXT=TrackerListWidget]', id: 'removeTrackers', disabled: selected.length === 0
                    , action: () => removeTrackers(selected)}
                , {text: 'FWH_TR(Copy tracker URL)FWH_TR[CONTEXT=TrackerListWidget]', id: 'copyTrackerUrl', disabled: selected.length === 0
                    , action: () => fwh.properties.copy(selected.join('\n'))});
        }
        fwh.ContextMenu.show(items, event.clientX, event.clientY, 'FWH_TR(Trackers)FWH_TR[CONTEXT=PropTabBar]');
    };

    fwh.properties.register('trackers', {
        init: () => {
            table = new fwh.DynamicTable(document.getElementById('trackersTable'), {
                columns: COLUMNS, storageKey: 'table.trackers', defaultSort: 'tier'});
            fwh.properties.onTableContextMenu(table, showMenu);
            table.onRowDoubleClick = (id) => {
                if (isRealTracker(table.rows.get(id)))
                    editTracker(id);
            };
        },
        show: (hash) => poller.start(hash),
        hide: () => poller.stop(),
        clear,
    });
})();
