'use strict';

// The Search tab: search jobs in tabs of their own and their results,
// polled while a job runs. It also keeps the plug-in list, which the
// plug-in manager below it shows.
window.fwh = window.fwh || {};

fwh.searchView = (() => {
    const FIRST_INTERVAL = 500;
    const MAX_INTERVAL = 3000;
    const GROWTH = 1.5;
    const PLUGINS_RELOAD_DELAY = 2000;

    const host = fwh.host;
    const misc = fwh.misc;
    const jobs = new Map();     // id -> job
    let currentJob = null;
    let plugins = [];
    let pluginsTimer = null;
    const pluginListeners = new Set();
    let table = null;
    let jobStrip = null;
    let textFilter = '';

    const element = (id) => document.getElementById(id);

    const showError = (reason) => {
        element('searchError').textContent = reason ? ((reason.message !== undefined) ? reason.message : String(reason)) : '';
    };

    const COLUMNS = [
        {name: 'fileName', title: 'FWH_TR(Name)FWH_TR[CONTEXT=SearchResultsTable]', width: 420},
        {name: 'fileSize', title: 'FWH_TR(Size)FWH_TR[CONTEXT=SearchResultsTable]', width: 100
            , text: (r) => ((r.fileSize >= 0) ? misc.friendlyUnit(r.fileSize) : 'FWH_TR(Unknown)FWH_TR[CONTEXT=misc]')},
        {name: 'nbSeeders', title: 'FWH_TR(Seeders)FWH_TR[CONTEXT=SearchResultsTable]', width: 80
            , text: (r) => ((r.nbSeeders >= 0) ? r.nbSeeders : '')},
        {name: 'nbLeechers', title: 'FWH_TR(Leechers)FWH_TR[CONTEXT=SearchResultsTable]', width: 80
            , text: (r) => ((r.nbLeechers >= 0) ? r.nbLeechers : '')},
        {name: 'siteUrl', title: 'FWH_TR(Search engine)FWH_TR[CONTEXT=SearchResultsTable]', width: 220},
    ];

    const matchesText = (row) => (textFilter === '')
        || String(row.fileName || '').toLowerCase().includes(textFilter);

    // --- plug-ins ---------------------------------------------------------

    const enabledPlugins = () => plugins.filter((p) => p.enabled);

    const fillSelectors = () => {
        const categorySelect = element('categorySelect');
        const pluginsSelect = element('pluginsSelect');
        const previousCategory = categorySelect.value || 'all';
        const previousPlugin = pluginsSelect.value || 'enabled';

        const categories = new Map([['all', 'FWH_TR(All categories)FWH_TR[CONTEXT=SearchEngineWidget]']]);
        for (const plugin of enabledPlugins()) {
            for (const category of plugin.supportedCategories || []) {
                if (!categories.has(category.id))
                    categories.set(category.id, category.name);
            }
        }
        const options = (select, entries, chosen) => {
            select.replaceChildren(...entries.map(([value, text]) => {
                const option = document.createElement('option');
                option.value = value;
                option.textContent = text;
                return option;
            }));
            select.value = entries.some(([value]) => value === chosen) ? chosen : entries[0][0];
        };
        options(categorySelect, [...categories], previousCategory);
        options(pluginsSelect, [['enabled', 'FWH_TR(Only enabled)FWH_TR[CONTEXT=SearchEngineWidget]']
            , ['all', 'FWH_TR(All plugins)FWH_TR[CONTEXT=SearchEngineWidget]']
            , ...enabledPlugins().map((p) => [p.name, p.fullName || p.name])], previousPlugin);

        element('noPluginsMessage').hidden = (plugins.length > 0);
    };

    const loadPlugins = () => {
        clearTimeout(pluginsTimer);
        pluginsTimer = null;
        return host.getJson('search/plugins').then((list) => {
            plugins = Array.isArray(list) ? list : [];
            fillSelectors();
            for (const listener of pluginListeners)
                listener(plugins);
        }, showError);
    };

    // After a change the manager waits for the daemon to finish it.
    const reloadPluginsSoon = () => {
        clearTimeout(pluginsTimer);
        pluginsTimer = setTimeout(loadPlugins, PLUGINS_RELOAD_DELAY);
    };

    // --- jobs -------------------------------------------------------------

    const statusText = (job) => {
        if (job.failed)
            return 'FWH_TR(Search aborted)FWH_TR[CONTEXT=SearchJobWidget]';
        if (job.status === 'Running')
            return 'FWH_TR(Searching...)FWH_TR[CONTEXT=SearchJobWidget]';
        return 'FWH_TR(Search has finished)FWH_TR[CONTEXT=SearchJobWidget]';
    };

    const refreshJobBar = () => {
        const job = currentJob ? jobs.get(currentJob) : null;
        element('stopSearchButton').disabled = !job || (job.status !== 'Running');
        element('searchStatus').textContent = job ? statusText(job) : '';
        const shown = job ? [...job.rows.values()].filter(matchesText).length : 0;
        element('searchResultsCount').textContent = job
            ? 'FWH_TR(Results (showing %1 out of %2):)FWH_TR[CONTEXT=SearchJobWidget]'
                .replace('%1', shown).replace('%2', job.rows.size)
            : '';
        jobStrip.select((tab) => Number(tab.dataset.id) === currentJob);
        for (const tab of element('searchJobTabs').children) {
            const tabJob = jobs.get(Number(tab.dataset.id));
            tab.classList.toggle('selected', Number(tab.dataset.id) === currentJob);
            tab.classList.toggle('running', !!tabJob && (tabJob.status === 'Running'));
            tab.querySelector('.jobCount').textContent = tabJob ? (' (' + tabJob.rows.size + ')') : '';
        }
    };

    const showJob = (id) => {
        currentJob = id;
        table.clear();
        table.selected = new Set();
        const job = jobs.get(id);
        if (job) {
            for (const [rowId, row] of job.rows)
                table.updateRow(rowId, row);
        }
        table.draw(true);
        refreshJobBar();
    };

    const addJobTab = (job) => {
        const tab = document.createElement('li');
        tab.className = 'jobTab';
        tab.dataset.id = job.id;
        tab.setAttribute('role', 'tab');
        const title = document.createElement('span');
        title.className = 'jobTitle';
        title.textContent = job.pattern;
        const count = document.createElement('span');
        count.className = 'jobCount';
        const closeButton = document.createElement('button');
        closeButton.type = 'button';
        closeButton.className = 'jobClose';
        closeButton.setAttribute('aria-label', 'FWH_TR(Close tab)FWH_TR[CONTEXT=SearchEngineWidget]');
        closeButton.textContent = '\u00d7';
        closeButton.addEventListener('click', (event) => {
            event.stopPropagation();
            closeJob(job.id);
        });
        tab.append(title, count, closeButton);
        tab.addEventListener('click', () => showJob(job.id));
        element('searchJobTabs').appendChild(tab);
    };

    const schedule = (job, delay) => {
        clearTimeout(job.timer);
        job.timer = setTimeout(() => pollResults(job), delay);
    };

    // New results only (from the count already held); quick at first, then
    // slower while results keep coming, and slow once a reply brings none.
    // One request per job at a time: the next asks from the count of the
    // results the last one brought.
    const pollResults = (job) => {
        if (!jobs.has(job.id))
            return;
        if (job.inFlight) {
            job.pollAgain = true;
            return;
        }
        job.inFlight = true;
        job.pollAgain = false;
        host.getJson('search/results', {id: job.id, offset: job.rows.size}).finally(() => {
            job.inFlight = false;
        }).then((reply) => {
            if (!jobs.has(job.id))
                return;
            const results = Array.isArray(reply.results) ? reply.results : [];
            for (const result of results) {
                const rowId = String(job.rows.size);
                job.rows.set(rowId, result);
                if (currentJob === job.id)
                    table.updateRow(rowId, result);
            }
            job.status = reply.status;
            if (currentJob === job.id)
                table.draw(true);
            refreshJobBar();
            const more = (reply.status === 'Running') || (job.rows.size < (reply.total || 0));
            if (job.pollAgain) {
                schedule(job, 0);
                return;
            }
            if (!more)
                return;
            job.interval = (results.length === 0) ? MAX_INTERVAL : Math.min(MAX_INTERVAL, job.interval * GROWTH);
            schedule(job, job.interval);
        }, (reason) => {
            if (!jobs.has(job.id))
                return;
            // the daemon forgot the job (a restart): nothing more to fetch
            job.failed = true;
            job.status = 'Stopped';
            refreshJobBar();
            showError(reason);
        });
    };

    const startSearch = () => {
        const pattern = element('searchPattern').value.trim();
        if (pattern === '')
            return;
        showError('');
        host.post('search/start', {pattern, category: element('categorySelect').value || 'all'
            , plugins: element('pluginsSelect').value || 'enabled'})
            .then((response) => response.json())
            .then((reply) => {
                const job = {id: reply.id, pattern, status: 'Running', rows: new Map(), interval: FIRST_INTERVAL, timer: null};
                jobs.set(job.id, job);
                addJobTab(job);
                showJob(job.id);
                schedule(job, FIRST_INTERVAL);
            }, showError);
    };

    // The job's last results are fetched once more after it stopped.
    const stopSearch = (id) => {
        const job = jobs.get(id);
        if (!job || (job.status !== 'Running'))
            return Promise.resolve();
        return host.post('search/stop', {id}).then(() => {
            job.status = 'Stopped';
            refreshJobBar();
            schedule(job, 0);
        }, showError);
    };

    const closeJob = (id) => {
        const job = jobs.get(id);
        if (!job)
            return;
        stopSearch(id).finally(() => {
            clearTimeout(job.timer);
            jobs.delete(id);
            const tab = element('searchJobTabs').querySelector('[data-id="' + id + '"]');
            if (tab)
                tab.remove();
            if (currentJob === id) {
                const next = [...jobs.keys()].pop();
                showJob((next === undefined) ? null : next);
            }
        });
    };

    // --- results ----------------------------------------------------------

    const selectedResults = () => {
        const job = jobs.get(currentJob);
        return job ? table.selectedIds().map((rowId) => job.rows.get(rowId)).filter((r) => r) : [];
    };

    const downloadResult = (result) => {
        if (!host.downloadTorrent(result.fileUrl))
            showError('FWH_TR(Invalid link)FWH_TR[CONTEXT=SearchJobWidget]');
    };

    const showResultMenu = (event) => {
        const results = selectedResults();
        if (results.length === 0)
            return;
        fwh.ContextMenu.show([
            {text: 'FWH_TR(Download)FWH_TR[CONTEXT=SearchJobWidget]', action: () => downloadResult(results[0])},
            {text: 'FWH_TR(Open description page)FWH_TR[CONTEXT=SearchJobWidget]'
                , disabled: !host.isWebLink(results[0].descrLink), action: () => host.openWebPage(results[0].descrLink)},
        ], event.clientX, event.clientY, 'FWH_TR(Results)FWH_TR[CONTEXT=SearchJobWidget]');
    };

    // --- plug-in manager --------------------------------------------------

    const togglePluginManager = () => {
        const panel = element('searchPluginsPanel');
        if (!panel.hidden) {
            panel.hidden = true;
            return;
        }
        // changes made elsewhere (another browser, a slow install) show up
        loadPlugins();
        host.embeddedFrame(panel, 'searchPluginsFrame', 'FWH_TR(Search plugins)FWH_TR[CONTEXT=PluginSelectDlg]'
            , 'searchplugins.html');
        panel.hidden = false;
    };

    const init = () => {
        // every job's results share the one grid, which keeps its role
        jobStrip = fwh.tabList(element('searchJobTabs'), null);
        table = new fwh.DynamicTable(element('searchResults'), {
            columns: COLUMNS, storageKey: 'table.searchResults', defaultSort: 'nbSeeders'});
        // most seeders first until the user sorts otherwise
        if (fwh.prefs.get('table.searchResults', null) === null) {
            table.reverse = true;
            table.buildHeader();
        }
        table.setFilter(matchesText);
        table.onRowDoubleClick = (rowId) => {
            const job = jobs.get(currentJob);
            const result = job && job.rows.get(rowId);
            if (result)
                downloadResult(result);
        };
        table.onRowContextMenu = (rowId, event) => showResultMenu(event);

        element('searchBar').addEventListener('submit', (event) => {
            event.preventDefault();
            startSearch();
        });
        element('stopSearchButton').addEventListener('click', () => stopSearch(currentJob));
        element('managePluginsButton').addEventListener('click', togglePluginManager);
        element('searchInResults').addEventListener('input', (event) => {
            textFilter = event.target.value.trim().toLowerCase();
            table.setFilter(matchesText);
            refreshJobBar();
        });
        loadPlugins();
    };

    document.addEventListener('DOMContentLoaded', init);

    return {
        plugins: () => plugins,
        loadPlugins,
        reloadPluginsSoon,
        onPluginsChanged: (listener) => pluginListeners.add(listener),
        closePluginManager: () => { element('searchPluginsPanel').hidden = true; },
    };
})();
