'use strict';

// The properties panel below the transfer list: its tabs, its height and
// collapsed state (kept in the browser), and which torrent it shows. Each
// tab (prop-*.js) registers itself and polls only while it is the shown
// tab of an expanded panel with a torrent selected.
window.fwh = window.fwh || {};

fwh.properties = (() => {
    const tabs = new Map();     // name -> {init, show(hash), hide()}
    let currentTab = fwh.prefs.get('properties.tab', 'general');
    let currentHash = null;
    let activeTab = null;       // the tab that is polling, or null
    let strip = null;           // the tab strip, once loaded
    let collapsed = fwh.prefs.get('properties.collapsed', false);

    const MIN_HEIGHT_RATIO = 0.1;
    const MAX_HEIGHT_RATIO = 0.8;

    // Polls one load function: one request at a time, the next one after
    // the interval its result picks. A load started for another torrent
    // than the current one is not followed up.
    class Poller {
        // load(hash) resolves when done and rejects on failure
        constructor(load, okInterval, failInterval) {
            this.load = load;
            this.okInterval = okInterval;
            this.failInterval = failInterval || okInterval;
            this.timer = null;
            this.hash = null;
            this.generation = 0;
            this.running = false;
        }

        start(hash, delay) {
            this.stop();
            this.hash = hash;
            this.schedule(delay || 0);
        }

        stop() {
            clearTimeout(this.timer);
            this.timer = null;
            this.hash = null;
            ++this.generation;
            this.running = false;
        }

        // a user change: reload after the delay instead of the interval
        soon(delay) {
            if (this.hash !== null)
                this.schedule(delay || 0);
        }

        schedule(delay) {
            clearTimeout(this.timer);
            this.timer = setTimeout(() => this.run(), delay);
        }

        run() {
            this.timer = null;
            if (this.running) {
                // the answer of the outstanding load schedules the next one
                this.again = true;
                return;
            }
            const generation = this.generation;
            const hash = this.hash;
            this.running = true;
            this.again = false;
            const next = (interval) => {
                if (generation !== this.generation)
                    return;
                this.running = false;
                this.schedule(this.again ? 0 : interval);
            };
            Promise.resolve()
                .then(() => this.load(hash, () => generation === this.generation))
                .then(() => next(this.okInterval()), () => next(this.failInterval()));
        }
    }

    // GET of an API action with its query; rejects on any failure.
    const getJson = (action, query) => fetch('api/v2/' + action + '?' + new URLSearchParams(query)).then((response) => {
        if (!response.ok)
            throw new Error(response.statusText);
        return response.json();
    });

    const register = (name, tab) => tabs.set(name, tab);

    // the panel belongs to the Transfers tab: hidden with its main panel
    const transfersShown = () => {
        const main = document.getElementById('mainPanel');
        return !main || !main.hidden;
    };

    const update = () => {
        const wanted = (!collapsed && (currentHash !== null) && transfersShown()) ? currentTab : null;
        if ((activeTab !== null) && ((activeTab !== wanted) || (tabs.get(activeTab).hash !== currentHash))) {
            tabs.get(activeTab).hide();
            activeTab = null;
        }
        if ((wanted !== null) && (activeTab === null) && tabs.has(wanted)) {
            activeTab = wanted;
            tabs.get(wanted).hash = currentHash;
            tabs.get(wanted).show(currentHash);
        }
        for (const content of document.querySelectorAll('.propTabContent'))
            content.hidden = (content.dataset.tab !== currentTab);
        for (const link of document.querySelectorAll('.propTab'))
            link.classList.toggle('selected', link.dataset.tab === currentTab);
        if (strip)
            strip.select((link) => link.dataset.tab === currentTab);
    };

    const clearAll = () => {
        for (const tab of tabs.values())
            tab.clear();
    };

    const selectionChanged = () => {
        const table = fwh.client.table();
        const selected = table.selectedIds();
        let hash = null;
        if (selected.length > 0)
            hash = selected.includes(table.lastClickedId) ? table.lastClickedId : selected[0];
        if (hash === currentHash)
            return;
        currentHash = hash;
        clearAll();
        for (const tab of tabs.values()) {
            if (tab.selectionChanged)
                tab.selectionChanged();
        }
        update();
    };

    const applyHeight = () => {
        const panel = document.getElementById('propertiesPanel');
        const ratio = Math.min(MAX_HEIGHT_RATIO, Math.max(MIN_HEIGHT_RATIO, fwh.prefs.get('properties.height', 0.35)));
        panel.classList.toggle('collapsed', collapsed);
        panel.style.height = collapsed ? '' : (Math.round(window.innerHeight * ratio) + 'px');
        document.getElementById('propertiesToggle').setAttribute('aria-expanded', String(!collapsed));
    };

    const initSplitter = (panel) => {
        const splitter = document.createElement('div');
        splitter.id = 'propertiesSplitter';
        splitter.setAttribute('role', 'separator');
        splitter.setAttribute('aria-orientation', 'horizontal');
        panel.prepend(splitter);
        splitter.addEventListener('pointerdown', (event) => {
            if (collapsed)
                return;
            event.preventDefault();
            const startY = event.clientY;
            const startHeight = panel.getBoundingClientRect().height;
            const move = (e) => {
                const height = startHeight + startY - e.clientY;
                const ratio = Math.min(MAX_HEIGHT_RATIO, Math.max(MIN_HEIGHT_RATIO, height / window.innerHeight));
                panel.style.height = Math.round(window.innerHeight * ratio) + 'px';
                fwh.prefs.set('properties.height', ratio);
            };
            const up = () => {
                window.removeEventListener('pointermove', move);
                window.removeEventListener('pointerup', up);
                window.dispatchEvent(new Event('resize'));
            };
            window.addEventListener('pointermove', move);
            window.addEventListener('pointerup', up);
        });
    };

    // The panel's markup comes from its two views, served and translated
    // like every page.
    const loadView = (url) => fetch(url).then((response) => {
        if (!response.ok)
            throw new Error(response.statusText);
        return response.text();
    }).then((text) => {
        const doc = new DOMParser().parseFromString(text, 'text/html');
        return [...doc.body.childNodes].map((node) => document.importNode(node, true));
    });

    const init = () => {
        const panel = document.getElementById('propertiesPanel');
        Promise.all([loadView('views/propertiesToolbar.html'), loadView('views/properties.html')]).then(([toolbar, content]) => {
            panel.append(...toolbar, ...content);
            initSplitter(panel);
            if (!tabs.has(currentTab))
                currentTab = 'general';
            strip = fwh.tabList(document.getElementById('propertiesTabs')
                , (link) => panel.querySelector('.propTabContent[data-tab="' + link.dataset.tab + '"]'));
            for (const link of document.querySelectorAll('.propTab')) {
                link.addEventListener('click', () => {
                    currentTab = link.dataset.tab;
                    fwh.prefs.set('properties.tab', currentTab);
                    if (collapsed) {
                        collapsed = false;
                        fwh.prefs.set('properties.collapsed', false);
                        applyHeight();
                    }
                    update();
                    window.dispatchEvent(new Event('resize'));
                });
            }
            document.getElementById('propertiesToggle').addEventListener('click', () => {
                collapsed = !collapsed;
                fwh.prefs.set('properties.collapsed', collapsed);
                applyHeight();
                update();
                window.dispatchEvent(new Event('resize'));
            });
            for (const tab of tabs.values())
                tab.init();
            applyHeight();
            window.addEventListener('resize', applyHeight);
            const main = document.getElementById('mainPanel');
            panel.hidden = !transfersShown();
            new MutationObserver(() => {
                panel.hidden = !transfersShown();
                update();
            }).observe(main, {attributes: true, attributeFilter: ['hidden']});

            const table = fwh.client.table();
            const previous = table.onSelectionChanged;
            table.onSelectionChanged = () => {
                previous();
                selectionChanged();
            };
            selectionChanged();
            update();
            panel.dataset.ready = 'true';
        }, (error) => fwh.client.showError(error.message));
    };

    // Opens one of the panel's dialogs; the tab reloads when it closes.
    const showDialog = (id, title, url, width, height, onClose) => fwh.Window.show({id, title, url, width, height, onClose});

    // One menu for a table's rows and its empty space: show(event, row id
    // or null).
    const onTableContextMenu = (table, show) => {
        table.onRowContextMenu = (id, event) => show(event, id);
        table.viewport.addEventListener('contextmenu', (event) => {
            if (event.defaultPrevented || event.target.closest('.dynamicTableRow'))
                return;
            event.preventDefault();
            show(event, null);
        });
    };

    // Copies text from a user action (a menu click).
    const copy = (text) => {
        if (window.ClipboardJS)
            window.ClipboardJS.copy(text);
    };

    return {register, init, Poller, getJson, showDialog, onTableContextMenu, copy, currentHash: () => currentHash};
})();

document.addEventListener('DOMContentLoaded', () => fwh.properties.init());
