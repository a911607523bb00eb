'use strict';

// The tabs of the main window: Transfers, and the Search and RSS tabs that
// the View menu shows or hides (kept in the browser). Each of the two is a
// page of its own ("views/search.html", "views/rss.html") in a frame,
// loaded when first selected and kept while the main page lives, so that
// running searches go on behind another tab.
window.fwh = window.fwh || {};

fwh.mainTabs = (() => {
    const TABS = {
        transfers: {link: 'transfersTabLink', panel: 'mainPanel'},
        search: {link: 'searchTabLink', panel: 'searchTabColumn', view: 'views/search.html', entry: 'showSearchEngine'
            , setting: 'view.searchTab', title: 'FWH_TR(Search)FWH_TR[CONTEXT=MainWindow]'},
        rss: {link: 'rssTabLink', panel: 'rssTabColumn', view: 'views/rss.html', entry: 'showRssReader'
            , setting: 'view.rssTab', title: 'FWH_TR(RSS)FWH_TR[CONTEXT=MainWindow]'},
    };
    let current = 'transfers';
    let strip = null;

    const isShown = (name) => (name === 'transfers') || fwh.prefs.get(TABS[name].setting, false);

    const select = (name) => {
        if (!TABS[name] || !isShown(name))
            name = 'transfers';
        const previous = current;
        current = name;
        for (const [key, tab] of Object.entries(TABS)) {
            document.getElementById(tab.link).classList.toggle('selected', key === name);
            const panel = document.getElementById(tab.panel);
            panel.hidden = (key !== name);
            if ((key === name) && tab.view && !panel.querySelector('iframe')) {
                const frame = document.createElement('iframe');
                frame.className = 'tabViewFrame';
                frame.id = key + 'TabFrame';
                frame.title = tab.title;
                frame.src = tab.view + '?v=' + encodeURIComponent(document.body.dataset.cacheId || '');
                panel.appendChild(frame);
            }
        }
        strip.select(document.getElementById(TABS[name].link));
        fwh.prefs.set('view.selectedTab', name);
        // the transfer list was polled slowly while out of sight
        if ((name === 'transfers') && (previous !== 'transfers'))
            fwh.client.pollSoon();
    };

    const applyToggles = () => {
        for (const [key, tab] of Object.entries(TABS)) {
            if (!tab.entry)
                continue;
            const shown = isShown(key);
            document.getElementById(tab.link).hidden = !shown;
            document.getElementById(tab.entry).classList.toggle('checked', shown);
            if (!shown && (current === key))
                select('transfers');
        }
        strip.select(document.getElementById(TABS[current].link));
    };

    const toggle = (name) => {
        const shown = !isShown(name);
        fwh.prefs.set(TABS[name].setting, shown);
        applyToggles();
        if (shown)
            select(name);
    };

    // While the transfer list is hidden behind the Search or RSS tab.
    const slowPolling = () => (current !== 'transfers');

    const init = () => {
        fwh.actions.handlers.toggleSearchTab = () => toggle('search');
        fwh.actions.handlers.toggleRssTab = () => toggle('rss');
        // the Transfers tab shows the main landmark, which keeps its role
        const panels = new Map(Object.values(TABS).filter((tab) => tab.view).map((tab) => [tab.link, tab.panel]));
        strip = fwh.tabList(document.getElementById('mainTabs')
            , (link) => (panels.has(link.id) ? document.getElementById(panels.get(link.id)) : null));
        for (const [key, tab] of Object.entries(TABS))
            document.getElementById(tab.link).addEventListener('click', () => select(key));
        applyToggles();
        select(fwh.prefs.get('view.selectedTab', 'transfers'));
    };

    return {init, select, slowPolling, current: () => current};
})();

document.addEventListener('DOMContentLoaded', () => fwh.mainTabs.init());
