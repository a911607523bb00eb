'use strict';

// The Peers tab: the torrent's peers through sync/torrentPeers (its own
// rid, partial updates merged like the main data), with add, copy and ban.
(() => {
    // the codes that have a picture under images/flags
    const FLAGS = new Set('ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cp cr cu cv cw cx cy cz de dg dj dk dm do dz ec ee eg eh er es et eu fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu ic id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pc pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug um un us uy uz va vc ve vg vi vn vu wf ws xk xx ye yt za zm zw'.split(' '));
    const misc = fwh.misc;
    let table = null;
    let rid = 0;

    const renderCountry = (cell, row) => {
        cell.replaceChildren();
        const code = String(row.country_code || '');
        cell.title = row.country || '';
        if (FLAGS.has(code)) {
            const flag = document.createElement('img');
            flag.className = 'flag';
            flag.src = 'images/flags/' + code + '.svg';
            flag.alt = row.country || code.toUpperCase();
            cell.appendChild(flag);
        }
    };

    const renderFlags = (cell, row) => {
        cell.textContent = row.flags || '';
        cell.title = row.flags_desc || '';
    };

    const COLUMNS = [
        {name: 'country', title: 'FWH_TR(Country/Region)FWH_TR[CONTEXT=PeerListWidget]', width: 40, render: renderCountry
            , sortValue: (r) => r.country || ''},
        {name: 'ip', title: 'FWH_TR(IP)FWH_TR[CONTEXT=PeerListWidget]', width: 140},
        {name: 'port', title: 'FWH_TR(Port)FWH_TR[CONTEXT=PeerListWidget]', width: 60},
        {name: 'connection', title: 'FWH_TR(Connection)FWH_TR[CONTEXT=PeerListWidget]', width: 90},
        {name: 'flags', title: 'FWH_TR(Flags)FWH_TR[CONTEXT=PeerListWidget]', width: 60, render: renderFlags
            , sortValue: (r) => r.flags || ''},
        {name: 'client', title: 'FWH_TR(Client)FWH_TR[CONTEXT=PeerListWidget]', width: 140},
        {name: 'peer_id_client', title: 'FWH_TR(Peer ID Client)FWH_TR[CONTEXT=PeerListWidget]', width: 110},
        {name: 'progress', title: 'FWH_TR(Progress)FWH_TR[CONTEXT=PeerListWidget]', width: 70
            , text: (r) => misc.friendlyPercentage(r.progress)},
        {name: 'dl_speed', title: 'FWH_TR(Down Speed)FWH_TR[CONTEXT=PeerListWidget]', width: 90
            , text: (r) => misc.friendlyUnit(r.dl_speed, true)},
        {name: 'up_speed', title: 'FWH_TR(Up Speed)FWH_TR[CONTEXT=PeerListWidget]', width: 90
            , text: (r) => misc.friendlyUnit(r.up_speed, true)},
        {name: 'downloaded', title: 'FWH_TR(Downloaded)FWH_TR[CONTEXT=PeerListWidget]', width: 90
            , text: (r) => misc.friendlyUnit(r.downloaded)},
        {name: 'uploaded', title: 'FWH_TR(Uploaded)FWH_TR[CONTEXT=PeerListWidget]', width: 90
            , text: (r) => misc.friendlyUnit(r.uploaded)},
        {name: 'relevance', title: 'FWH_TR(Relevance)FWH_TR[CONTEXT=PeerListWidget]', width: 70
            , text: (r) => misc.friendlyPercentage(r.relevance)},
        {name: 'files', title: 'FWH_TR(Files)FWH_TR[CONTEXT=PeerListWidget]', width: 200
            , text: (r) => String(r.files || '').replace(/\n/g, '; ')},
    ];

    const load = (hash, isCurrent) => fwh.properties.getJson('sync/torrentPeers', {hash, rid}).then((data) => {
        if (!isCurrent())
            return;
        if (data.full_update) {
            const selection = table.selectedIds();
            table.clear();
            table.selected = new Set(selection);
        }
        if (typeof data.rid === 'number')
            rid = data.rid;
        for (const [key, fields] of Object.entries(data.peers || {}))
            table.updateRow(key, fields);
        for (const key of data.peers_removed || [])
            table.removeRow(key);
        table.selected = new Set([...table.selected].filter((id) => table.rows.has(id)));
        table.draw(true);
    });

    const poller = new fwh.properties.Poller(load, () => fwh.client.pollInterval());

    const clear = () => {
        rid = 0;
        if (!table)
            return;
        table.clear();
        table.selected.clear();
        table.draw(true);
    };

    // "ip:port", IPv6 addresses in brackets
    const address = (row) => (String(row.ip).includes(':') ? ('[' + row.ip + ']') : row.ip) + ':' + row.port;

    const addPeers = () => {
        const hash = fwh.properties.currentHash();
        if (hash === null)
            return;
        fwh.properties.showDialog('addPeersPage', 'FWH_TR(Add Peers)FWH_TR[CONTEXT=PeersAdditionDialog]'
            , 'addpeers.html?' + new URLSearchParams({hash}), 400, 260, () => poller.soon(0));
    };

    const banPeers = (peers) => {
        const message = 'FWH_TR(Are you sure you want to permanently ban the selected peers?)FWH_TR[CONTEXT=PeerListWidget]';
        if (!confirm(message))
            return;
        fwh.actions.post('transfer/banPeers', {peers: peers.join('|')}).then(() => poller.soon(0), fwh.client.showError);
    };

    const showMenu = (event, id) => {
        const selected = table.selectedIds().map((key) => table.rows.get(key)).filter((row) => row).map(address);
        const items = [{text: 'FWH_TR(Add peers...)FWH_TR[CONTEXT=PeerListWidget]', id: 'addPeers', action: addPeers}];
        if (id !== null) {
            items.push({separator: true}
                , {text: 'FWH_TR(Copy IP:port)FWH_TR[CONTEXT=PeerListWidget]', id: 'copyPeers', disabled: selected.length === 0
                    , action: () => fwh.properties.copy(selected.join('\n'))}
                , {text: 'FWH_TR(Ban peer permanently)FWH_TR[CONTEXT=PeerListWidget]', id: 'banPeers', disabled: selected.length === 0
                    , action: () => banPeers(selected)});
        }
        fwh.ContextMenu.show(items, event.clientX, event.clientY, 'FWH_TR(Peers)FWH_TR[CONTEXT=PropTabBar]');
    };

    fwh.properties.register('peers', {
        init: () => {
            table = new fwh.DynamicTable(document.getElementById('peersTable'), {
                columns: COLUMNS, storageKey: 'table.peers', defaultSort: 'ip'});
            fwh.properties.onTableContextMenu(table, showMenu);
        },
        show: (hash) => {
            // a new start asks for everything again
            clear();
            poller.start(hash);
        },
        hide: () => poller.stop(),
        clear,
    });
})();
