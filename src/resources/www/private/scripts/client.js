'use strict';

// The main window: follows the session through sync/maindata and shows it
// in the filters sidebar, the transfer list and the status bar.
window.fwh = window.fwh || {};

fwh.client = (() => {
    const FIRST_INTERVAL = 1500;
    const MIN_INTERVAL = 500;
    const RETRY_INTERVAL = 2000;
    const HIDDEN_LIST_INTERVAL = 30000;
    const SOON = 100;

    const misc = fwh.misc;
    let rid = 0;
    let serverState = {};
    let pollTimer = null;
    let polling = false;
    let pollWanted = false;
    let ended = false;
    let table = null;
    const categories = new Map();   // name -> {name, savePath, ...}
    const tags = new Set();
    const trackers = new Map();     // url -> [hash]
    // worked out from trackers when they change
    let trackersOfTorrent = null;   // hash -> [url]
    const trackerSets = new Map();  // url -> Set of hashes, for the tracker filter
    const trackerHosts = new Map(); // url -> host shown

    let statusFilter = fwh.prefs.get('filter.status', 'all');
    let categoryFilter = fwh.prefs.get('filter.category', null);   // null: all; '': uncategorised
    let tagFilter = fwh.prefs.get('filter.tag', null);
    let trackerFilter = fwh.prefs.get('filter.tracker', null);      // '': trackerless

    const STATUS_TEXTS = {
        error: 'FWH_TR(Errored)FWH_TR[CONTEXT=TransferListDelegate]',
        missingFiles: 'FWH_TR(Missing Files)FWH_TR[CONTEXT=TransferListDelegate]',
        uploading: 'FWH_TR(Seeding)FWH_TR[CONTEXT=TransferListDelegate]',
        stalledUP: 'FWH_TR(Seeding)FWH_TR[CONTEXT=TransferListDelegate]',
        forcedUP: 'FWH_TR([F] Seeding)FWH_TR[CONTEXT=TransferListDelegate]',
        pausedUP: 'FWH_TR(Completed)FWH_TR[CONTEXT=TransferListDelegate]',
        queuedUP: 'FWH_TR(Queued)FWH_TR[CONTEXT=TransferListDelegate]',
        checkingUP: 'FWH_TR(Checking)FWH_TR[CONTEXT=TransferListDelegate]',
        checkingDL: 'FWH_TR(Checking)FWH_TR[CONTEXT=TransferListDelegate]',
        checkingResumeData: 'FWH_TR(Checking resume data)FWH_TR[CONTEXT=TransferListDelegate]',
        downloading: 'FWH_TR(Downloading)FWH_TR[CONTEXT=TransferListDelegate]',
        forcedDL: 'FWH_TR([F] Downloading)FWH_TR[CONTEXT=TransferListDelegate]',
        metaDL: 'FWH_TR(Downloading metadata)FWH_TR[CONTEXT=TransferListDelegate]',
        stalledDL: 'FWH_TR(Stalled)FWH_TR[CONTEXT=TransferListDelegate]',
        pausedDL: 'FWH_TR(Paused)FWH_TR[CONTEXT=TransferListDelegate]',
        queuedDL: 'FWH_TR(Queued)FWH_TR[CONTEXT=TransferListDelegate]',
        allocating: 'FWH_TR(Allocating)FWH_TR[CONTEXT=TransferListDelegate]',
        moving: 'FWH_TR(Moving)FWH_TR[CONTEXT=TransferListDelegate]',
        unknown: 'FWH_TR(Unknown)FWH_TR[CONTEXT=HttpServer]',
    };

    const DOWNLOADING_STATES = new Set(['downloading', 'metaDL', 'stalledDL', 'checkingDL', 'pausedDL', 'queuedDL'
        , 'forcedDL', 'allocating']);
    const SEEDING_STATES = new Set(['uploading', 'stalledUP', 'checkingUP', 'queuedUP', 'forcedUP']);
    const CHECKING_STATES = new Set(['checkingUP', 'checkingDL', 'checkingResumeData']);
    const isPaused = (state) => (state === 'pausedDL') || (state === 'pausedUP');
    const isDownloading = (state) => DOWNLOADING_STATES.has(state);
    const isSeeding = (state) => SEEDING_STATES.has(state);

    // Status filter element id without "_filter" -> test.
    const STATUS_FILTERS = {
        all: () => true,
        downloading: (row) => isDownloading(row.state),
        seeding: (row) => isSeeding(row.state),
        completed: (row) => isSeeding(row.state) || (row.state === 'pausedUP'),
        resumed: (row) => !isPaused(row.state),
        paused: (row) => isPaused(row.state),
        active: (row) => ((row.dlspeed || 0) > 0) || ((row.upspeed || 0) > 0),
        inactive: (row) => !(((row.dlspeed || 0) > 0) || ((row.upspeed || 0) > 0)),
        stalled: (row) => (row.state === 'stalledUP') || (row.state === 'stalledDL'),
        stalled_uploading: (row) => row.state === 'stalledUP',
        stalled_downloading: (row) => row.state === 'stalledDL',
        checking: (row) => CHECKING_STATES.has(row.state),
        errored: (row) => (row.state === 'error') || (row.state === 'missingFiles'),
    };

    const rowTags = (row) => (row.tags ? row.tags.split(', ').filter((t) => t.length > 0) : []);

    const trackerHashes = (url) => trackers.get(url) || [];

    // What the sidebar knows, for the context menus of the list and of the
    // filter groups (mocha-init.js).
    fwh.filterGroups = {categories: () => categories, tags: () => tags, trackerHashes};

    const trackerSet = (url) => {
        let set = trackerSets.get(url);
        if (!set) {
            set = new Set(trackerHashes(url));
            trackerSets.set(url, set);
        }
        return set;
    };

    const matchesCategory = (row) => (categoryFilter === null) || ((row.category || '') === categoryFilter);
    const matchesTag = (row) => {
        if (tagFilter === null)
            return true;
        const list = rowTags(row);
        return (tagFilter === '') ? (list.length === 0) : list.includes(tagFilter);
    };
    const matchesTracker = (row) => {
        if (trackerFilter === null)
            return true;
        if (trackerFilter === '')
            return (row.trackers_count || 0) === 0;
        return trackerSet(trackerFilter).has(row.id);
    };
    const matchesFilters = (row) => STATUS_FILTERS[statusFilter](row) && matchesCategory(row) && matchesTag(row)
        && matchesTracker(row);

    // The counts of the sidebar. Each entry of a group counts the rows
    // that the other groups' filters let through. A row adds itself to
    // the entries it counts in, so that an update takes out and puts back
    // only the rows it changes; a change of filter or of trackers counts
    // all rows again.
    const STATUS_TESTS = Object.entries(STATUS_FILTERS);
    let counts = null;

    const bump = (map, key, by) => map.set(key, (map.get(key) || 0) + by);

    const countRow = (row, by) => {
        const status = STATUS_FILTERS[statusFilter](row);
        const category = matchesCategory(row);
        const tag = matchesTag(row);
        const tracker = matchesTracker(row);
        if (category && tag && tracker) {
            for (const [name, test] of STATUS_TESTS) {
                if (test(row))
                    bump(counts.status, name, by);
            }
        }
        if (status && tag && tracker) {
            counts.categoryAll += by;
            bump(counts.category, row.category || '', by);
        }
        if (status && category && tracker) {
            counts.tagAll += by;
            const list = rowTags(row);
            if (list.length === 0)
                counts.untagged += by;
            for (const name of ((list.length > 1) ? new Set(list) : list))
                bump(counts.tag, name, by);
        }
        if (status && category && tag) {
            counts.trackerAll += by;
            if ((row.trackers_count || 0) === 0)
                counts.trackerless += by;
            for (const url of trackersOfTorrent.get(row.id) || [])
                bump(counts.tracker, url, by);
        }
    };

    const countAll = () => {
        if (trackersOfTorrent === null) {
            trackersOfTorrent = new Map();
            for (const [url, hashes] of trackers) {
                for (const hash of hashes) {
                    const urls = trackersOfTorrent.get(hash);
                    if (!urls)
                        trackersOfTorrent.set(hash, [url]);
                    else if (!urls.includes(url))
                        urls.push(url);
                }
            }
        }
        counts = {status: new Map(), category: new Map(), tag: new Map(), tracker: new Map()
            , categoryAll: 0, tagAll: 0, trackerAll: 0, untagged: 0, trackerless: 0};
        for (const row of table.rows.values())
            countRow(row, 1);
    };

    const trackersChanged = () => {
        trackersOfTorrent = null;
        trackerSets.clear();
        counts = null;
    };

    const trackerHost = (url) => {
        let host = trackerHosts.get(url);
        if (host === undefined) {
            host = url;
            try {
                host = new URL(url).hostname || url;
            }
            catch (e) {
                // not a URL: shown as it is
            }
            trackerHosts.set(url, host);
        }
        return host;
    };

    const COLUMNS = [
        {name: 'priority', title: 'FWH_TR(#)FWH_TR[CONTEXT=TransferListModel]', width: 56
            , text: (r) => ((r.priority > 0) ? r.priority : '*'), sortValue: (r) => ((r.priority > 0) ? r.priority : 1e9)},
        {name: 'state_icon', title: 'FWH_TR(Status Icon)FWH_TR[CONTEXT=TransferListModel]', width: 22, className: 'stateIcon'
            , render: (cell, r) => {
                // the icon is a picture: its text is the state's
                cell.dataset.state = r.state || '';
                cell.setAttribute('aria-label', STATUS_TEXTS[r.state] || STATUS_TEXTS.unknown);
            }, sortValue: (r) => r.state},
        {name: 'name', title: 'FWH_TR(Name)FWH_TR[CONTEXT=TransferListModel]', width: 260},
        {name: 'size', title: 'FWH_TR(Size)FWH_TR[CONTEXT=TransferListModel]', width: 90, text: (r) => misc.friendlyUnit(r.size)},
        {name: 'total_size', title: 'FWH_TR(Total Size)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.friendlyUnit(r.total_size)},
        {name: 'progress', title: 'FWH_TR(Done)FWH_TR[CONTEXT=TransferListModel]', width: 70
            , text: (r) => misc.friendlyPercentage(r.progress)},
        {name: 'status', title: 'FWH_TR(Status)FWH_TR[CONTEXT=TransferListModel]', width: 110
            , text: (r) => STATUS_TEXTS[r.state] || STATUS_TEXTS.unknown, sortValue: (r) => r.state},
        {name: 'num_seeds', title: 'FWH_TR(Seeds)FWH_TR[CONTEXT=TransferListModel]', width: 70
            , text: (r) => ((r.num_seeds ?? 0) + ' (' + (r.num_complete ?? 0) + ')')},
        {name: 'num_leechs', title: 'FWH_TR(Peers)FWH_TR[CONTEXT=TransferListModel]', width: 70
            , text: (r) => ((r.num_leechs ?? 0) + ' (' + (r.num_incomplete ?? 0) + ')')},
        {name: 'dlspeed', title: 'FWH_TR(Down Speed)FWH_TR[CONTEXT=TransferListModel]', width: 90
            , text: (r) => misc.friendlyUnit(r.dlspeed, true)},
        {name: 'upspeed', title: 'FWH_TR(Up Speed)FWH_TR[CONTEXT=TransferListModel]', width: 90
            , text: (r) => misc.friendlyUnit(r.upspeed, true)},
        {name: 'eta', title: 'FWH_TR(ETA)FWH_TR[CONTEXT=TransferListModel]', width: 80, text: (r) => misc.friendlyDuration(r.eta)},
        {name: 'ratio', title: 'FWH_TR(Ratio)FWH_TR[CONTEXT=TransferListModel]', width: 60, text: (r) => misc.friendlyRatio(r.ratio)},
        {name: 'category', title: 'FWH_TR(Category)FWH_TR[CONTEXT=TransferListModel]', width: 100},
        {name: 'tags', title: 'FWH_TR(Tags)FWH_TR[CONTEXT=TransferListModel]', width: 100},
        {name: 'added_on', title: 'FWH_TR(Added On)FWH_TR[CONTEXT=TransferListModel]', width: 150
            , text: (r) => misc.friendlyDate(r.added_on)},
        {name: 'completion_on', title: 'FWH_TR(Completed On)FWH_TR[CONTEXT=TransferListModel]', width: 150, hiddenByDefault: true
            , text: (r) => misc.friendlyDate(r.completion_on)},
        {name: 'tracker', title: 'FWH_TR(Tracker)FWH_TR[CONTEXT=TransferListModel]', width: 150, hiddenByDefault: true},
        {name: 'dl_limit', title: 'FWH_TR(Down Limit)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.speedLimit(r.dl_limit)},
        {name: 'up_limit', title: 'FWH_TR(Up Limit)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.speedLimit(r.up_limit)},
        {name: 'downloaded', title: 'FWH_TR(Downloaded)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.friendlyUnit(r.downloaded)},
        {name: 'uploaded', title: 'FWH_TR(Uploaded)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.friendlyUnit(r.uploaded)},
        {name: 'downloaded_session', title: 'FWH_TR(Session Download)FWH_TR[CONTEXT=TransferListModel]', width: 110
            , hiddenByDefault: true, text: (r) => misc.friendlyUnit(r.downloaded_session)},
        {name: 'uploaded_session', title: 'FWH_TR(Session Upload)FWH_TR[CONTEXT=TransferListModel]', width: 110
            , hiddenByDefault: true, text: (r) => misc.friendlyUnit(r.uploaded_session)},
        {name: 'amount_left', title: 'FWH_TR(Remaining)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.friendlyUnit(r.amount_left)},
        {name: 'time_active', title: 'FWH_TR(Time Active)FWH_TR[CONTEXT=TransferListModel]', width: 100, hiddenByDefault: true
            , text: (r) => misc.friendlyDuration(r.time_active)},
        {name: 'save_path', title: 'FWH_TR(Save path)FWH_TR[CONTEXT=TransferListModel]', width: 180, hiddenByDefault: true},
        {name: 'completed', title: 'FWH_TR(Completed)FWH_TR[CONTEXT=TransferListModel]', width: 90, hiddenByDefault: true
            , text: (r) => misc.friendlyUnit(r.completed)},
        {name: 'max_ratio', title: 'FWH_TR(Ratio Limit)FWH_TR[CONTEXT=TransferListModel]', width: 80, hiddenByDefault: true
            , text: (r) => ((r.max_ratio >= 0) ? misc.friendlyRatio(r.max_ratio) : '∞')},
        {name: 'seen_complete', title: 'FWH_TR(Last Seen Complete)FWH_TR[CONTEXT=TransferListModel]', width: 150
            , hiddenByDefault: true, text: (r) => misc.friendlyDate(r.seen_complete)},
        {name: 'last_activity', title: 'FWH_TR(Last Activity)FWH_TR[CONTEXT=TransferListModel]', width: 100
            , hiddenByDefault: true
            , text: (r) => ((r.last_activity > 0) ? misc.friendlyDuration(Math.max(0, Date.now() / 1000 - r.last_activity)) : '')},
        {name: 'availability', title: 'FWH_TR(Availability)FWH_TR[CONTEXT=TransferListModel]', width: 80, hiddenByDefault: true
            , text: (r) => ((r.availability >= 0) ? (Math.floor(r.availability * 1000) / 1000).toFixed(3) : '')},
    ];

    const showError = (message) => {
        const area = document.getElementById('error_div');
        area.textContent = (typeof message === 'string') ? message : (message && message.message) || '';
    };

    const refreshTitle = () => {
        if (fwh.prefs.get('view.speedInTitle', false) && (serverState.dl_info_speed !== undefined)) {
            document.title = 'FWH_TR([D: %1, U: %2] Fernwhistle %3)FWH_TR[CONTEXT=MainWindow]'
                .replace('%1', misc.friendlyUnit(serverState.dl_info_speed, true))
                .replace('%2', misc.friendlyUnit(serverState.up_info_speed, true))
                .replace('%3', document.body.dataset.version || '');
        }
        else {
            document.title = 'Fernwhistle FWH_TR(Web UI)FWH_TR[CONTEXT=OptionsDialog]';
        }
    };

    const refreshStatusBar = () => {
        const text = (id, value) => { document.getElementById(id).textContent = value; };
        text('dlSpeed', misc.friendlyUnit(serverState.dl_info_speed, true)
            + ' (' + misc.friendlyUnit(serverState.dl_info_data) + ')');
        text('upSpeed', misc.friendlyUnit(serverState.up_info_speed, true)
            + ' (' + misc.friendlyUnit(serverState.up_info_data) + ')');
        text('freeSpace', 'FWH_TR(Free space: %1)FWH_TR[CONTEXT=HttpServer]'
            .replace('%1', misc.friendlyUnit(serverState.free_space_on_disk)));
        text('dhtNodes', 'FWH_TR(DHT: %1 nodes)FWH_TR[CONTEXT=StatusBar]'.replace('%1', serverState.dht_nodes ?? 0));
        const connection = {
            connected: 'FWH_TR(Connection status: Connected)FWH_TR[CONTEXT=MainWindow]',
            firewalled: 'FWH_TR(Connection status: Firewalled)FWH_TR[CONTEXT=MainWindow]',
            disconnected: 'FWH_TR(Connection status: Disconnected)FWH_TR[CONTEXT=MainWindow]',
        };
        text('connectionStatus', connection[serverState.connection_status] || '');
        const alternative = !!serverState.use_alt_speed_limits;
        const toggle = document.getElementById('altSpeedToggle');
        toggle.classList.toggle('on', alternative);
        toggle.title = alternative ? 'FWH_TR(Alternative speed limits: On)FWH_TR[CONTEXT=MainWindow]'
            : 'FWH_TR(Alternative speed limits: Off)FWH_TR[CONTEXT=MainWindow]';
        refreshTitle();
    };

    // One list of the sidebar, redrawn with its counts; entries are
    // {key, text, count}, key null meaning "all".
    const drawnFilterLists = new Map();   // list id -> what it shows
    const drawFilterList = (listId, entries, selectedKey, onSelect) => {
        const list = document.getElementById(listId);
        // an unchanged list keeps its elements
        const shown = JSON.stringify([selectedKey, entries]);
        if ((drawnFilterLists.get(listId) === shown) && list.firstChild)
            return;
        drawnFilterLists.set(listId, shown);
        const fragment = document.createDocumentFragment();
        for (const entry of entries) {
            const item = document.createElement('li');
            item.textContent = entry.text + ' (' + entry.count + ')';
            item.dataset.key = (entry.key === null) ? '\u0000all' : entry.key;
            if (entry.key === selectedKey)
                item.classList.add('selectedFilter');
            item.addEventListener('click', () => onSelect(entry.key));
            fragment.appendChild(item);
        }
        list.replaceChildren(fragment);
    };

    const refreshFilters = () => {
        if (counts === null)
            countAll();

        for (const name of Object.keys(STATUS_FILTERS)) {
            const element = document.getElementById(name + '_filter');
            const text = '(' + (counts.status.get(name) || 0) + ')';
            const count = element.querySelector('.count');
            if (count.textContent !== text)
                count.textContent = text;
            element.classList.toggle('selectedFilter', name === statusFilter);
        }

        const categoryEntries = [
            {key: null, text: 'FWH_TR(All)FWH_TR[CONTEXT=CategoryFilterModel]', count: counts.categoryAll},
            {key: '', text: 'FWH_TR(Uncategorized)FWH_TR[CONTEXT=CategoryFilterModel]'
                , count: counts.category.get('') || 0}];
        for (const name of [...categories.keys()].sort((a, b) => a.localeCompare(b)))
            categoryEntries.push({key: name, text: name, count: counts.category.get(name) || 0});
        drawFilterList('categoryFilterList', categoryEntries, categoryFilter, (key) => {
            categoryFilter = key;
            fwh.prefs.set('filter.category', key);
            applyFilters();
        });

        const tagEntries = [
            {key: null, text: 'FWH_TR(All)FWH_TR[CONTEXT=TagFilterModel]', count: counts.tagAll},
            {key: '', text: 'FWH_TR(Untagged)FWH_TR[CONTEXT=TagFilterModel]', count: counts.untagged}];
        for (const tag of [...tags].sort((a, b) => a.localeCompare(b)))
            tagEntries.push({key: tag, text: tag, count: counts.tag.get(tag) || 0});
        drawFilterList('tagFilterList', tagEntries, tagFilter, (key) => {
            tagFilter = key;
            fwh.prefs.set('filter.tag', key);
            applyFilters();
        });

        const trackerEntries = [
            {key: null, text: 'FWH_TR(All)FWH_TR[CONTEXT=TrackerFiltersList]', count: counts.trackerAll},
            {key: '', text: 'FWH_TR(Trackerless)FWH_TR[CONTEXT=TrackerFiltersList]', count: counts.trackerless}];
        const byHost = [...trackers.keys()].map((url) => [url, trackerHost(url)]);
        for (const [url, host] of byHost.sort((a, b) => a[1].localeCompare(b[1])))
            trackerEntries.push({key: url, text: host, count: counts.tracker.get(url) || 0});
        drawFilterList('trackerFilterList', trackerEntries, trackerFilter, (key) => {
            trackerFilter = key;
            fwh.prefs.set('filter.tracker', key);
            applyFilters();
        });
    };

    const applyFilters = () => {
        counts = null;
        table.setFilter((row) => matchesFilters(row));
        refreshFilters();
    };

    const processMainData = (data) => {
        if (data.full_update) {
            const selection = table.selectedIds();
            table.clear();
            categories.clear();
            tags.clear();
            trackers.clear();
            trackersChanged();
            table.selected = new Set(selection);
        }
        if (typeof data.rid === 'number')
            rid = data.rid;

        for (const [name, category] of Object.entries(data.categories || {})) {
            const known = categories.get(name);
            if (known)
                known.savePath = category.savePath;
            else
                categories.set(name, Object.assign({}, category));
        }
        for (const name of data.categories_removed || [])
            categories.delete(name);
        for (const tag of data.tags || [])
            tags.add(tag);
        for (const tag of data.tags_removed || [])
            tags.delete(tag);
        const trackerChanges = Object.entries(data.trackers || {});
        for (const [url, hashes] of trackerChanges)
            trackers.set(url, hashes);
        for (const url of data.trackers_removed || [])
            trackers.delete(url);
        if ((trackerChanges.length > 0) || ((data.trackers_removed || []).length > 0)) {
            trackersChanged();
            // rows that kept their fields may have come into or gone out of the filter
            if (trackerFilter)
                table.dirtyOrder = true;
        }

        // each changed row counts again; the fields of a new one become its row
        const torrents = data.torrents || {};
        for (const hash in torrents) {
            const row = table.rows.get(hash);
            if (row === undefined) {
                table.takeRow(hash, torrents[hash]);
                if (counts !== null)
                    countRow(table.rows.get(hash), 1);
            }
            else {
                if (counts !== null)
                    countRow(row, -1);
                table.updateRow(hash, torrents[hash]);
                if (counts !== null)
                    countRow(row, 1);
            }
        }
        for (const hash of data.torrents_removed || []) {
            const row = table.rows.get(hash);
            if ((row !== undefined) && (counts !== null))
                countRow(row, -1);
            table.removeRow(hash);
        }

        if (data.server_state) {
            for (const [key, value] of Object.entries(data.server_state)) {
                if (value === null)
                    delete serverState[key];
                else
                    serverState[key] = value;
            }
            refreshStatusBar();
        }

        // a full update may drop rows that were selected
        table.selected = new Set([...table.selected].filter((id) => table.rows.has(id)));
        table.draw(true);
        refreshFilters();
    };

    const interval = () => {
        // the transfer list is out of sight behind the Search or RSS tab
        if (fwh.mainTabs && fwh.mainTabs.slowPolling())
            return HIDDEN_LIST_INTERVAL;
        if (serverState.refresh_interval === undefined)
            return FIRST_INTERVAL;
        return Math.max(MIN_INTERVAL, serverState.refresh_interval);
    };

    const schedule = (delay) => {
        clearTimeout(pollTimer);
        pollTimer = setTimeout(poll, delay);
    };

    // One request at a time; a poll asked for meanwhile follows the answer.
    const poll = () => {
        if (ended)
            return;
        if (polling) {
            pollWanted = true;
            return;
        }
        polling = true;
        pollWanted = false;
        clearTimeout(pollTimer);
        fetch('api/v2/sync/maindata?rid=' + rid)
            .then((response) => {
                if (!response.ok)
                    throw new Error(response.statusText);
                return response.json();
            })
            .then((data) => {
                if (ended)
                    return;
                showError('');
                processMainData(data);
                polling = false;
                schedule(pollWanted ? SOON : interval());
            })
            .catch(() => {
                if (ended)
                    return;
                showError('FWH_TR(Fernwhistle client is not reachable)FWH_TR[CONTEXT=HttpServer]');
                polling = false;
                schedule(RETRY_INTERVAL);
            });
    };

    // The program was told to quit: its message stays, nothing is asked any more.
    const end = (message) => {
        ended = true;
        clearTimeout(pollTimer);
        showError(message);
    };

    const pollSoon = () => {
        if (ended)
            return;
        if (polling)
            pollWanted = true;
        else
            schedule(SOON);
    };

    const selectedHashes = () => table.selectedIds();

    const initStatusFilters = () => {
        for (const name of Object.keys(STATUS_FILTERS)) {
            const element = document.getElementById(name + '_filter');
            element.addEventListener('click', () => {
                statusFilter = name;
                fwh.prefs.set('filter.status', name);
                applyFilters();
            });
        }
        if (!STATUS_FILTERS[statusFilter])
            statusFilter = 'all';

        // each group collapses on its title, remembered per group
        for (const group of document.querySelectorAll('.filterGroup')) {
            const key = 'filter.collapsed.' + group.id;
            group.classList.toggle('collapsed', fwh.prefs.get(key, false));
            group.querySelector('.filterTitle').addEventListener('click', () => {
                const collapsed = !group.classList.contains('collapsed');
                group.classList.toggle('collapsed', collapsed);
                fwh.prefs.set(key, collapsed);
            });
        }
    };

    const initAltSpeedToggle = () => {
        document.getElementById('altSpeedToggle').addEventListener('click', () => {
            fetch('api/v2/transfer/toggleSpeedLimitsMode', {method: 'POST'}).then(pollSoon, showError);
        });
    };

    const init = () => {
        table = new fwh.DynamicTable(document.getElementById('transferList'), {
            columns: COLUMNS, storageKey: 'table.transfers', defaultSort: 'priority'});
        initStatusFilters();
        initAltSpeedToggle();
        fwh.actions.init();
        applyFilters();

        fetch('api/v2/app/version').then((r) => (r.ok ? r.text() : '')).then((version) => {
            document.body.dataset.version = version;
            refreshTitle();
        }, () => {});
        poll();
    };

    return {init, pollSoon, end, selectedHashes, showError, refreshTitle, table: () => table, pollInterval: interval
        , serverState: () => serverState};
})();

document.addEventListener('DOMContentLoaded', () => fwh.client.init());
