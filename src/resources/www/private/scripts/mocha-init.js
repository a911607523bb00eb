'use strict';

// The menu bar and the toolbar: what each entry does. Actions on torrents
// go to the selected rows of the transfer list.
window.fwh = window.fwh || {};

// Modal windows. A dialog is a page of its own ("download.html", ...) in
// an iframe above the main window; it reads its arguments from its query
// string and closes itself through window.parent.fwh.Window.close(id).
// Only one modal window is open at a time: opening another replaces it.
fwh.Window = (() => {
    const open = new Map();

    const close = (id) => {
        const entry = open.get(id);
        if (!entry)
            return;
        open.delete(id);
        entry.overlay.remove();
        if (entry.onClose)
            entry.onClose();
    };

    const closeAll = () => {
        for (const id of Array.from(open.keys()))
            close(id);
    };

    // options: {id, title, url, width, height, onClose}; url is relative to
    // the main page, its arguments already encoded by the caller.
    const show = (options) => {
        closeAll();
        const overlay = document.createElement('div');
        overlay.className = 'modalOverlay';
        const frame = document.createElement('div');
        frame.className = 'mochaWindow';
        frame.id = options.id;
        frame.setAttribute('role', 'dialog');
        frame.setAttribute('aria-modal', 'true');
        frame.style.width = (options.width || 500) + 'px';
        const titleBar = document.createElement('div');
        titleBar.className = 'mochaTitleBar';
        const title = document.createElement('span');
        title.className = 'mochaTitle';
        title.textContent = options.title;
        const closeButton = document.createElement('button');
        closeButton.type = 'button';
        closeButton.className = 'mochaClose';
        closeButton.setAttribute('aria-label', 'FWH_TR(Close)FWH_TR[CONTEXT=HttpServer]');
        closeButton.textContent = '\u00d7';
        closeButton.addEventListener('click', () => close(options.id));
        titleBar.append(title, closeButton);
        const iframe = document.createElement('iframe');
        iframe.className = 'mochaContent';
        iframe.id = options.id + '_iframe';
        iframe.name = options.id + '_iframe';
        iframe.style.height = (options.height || 300) + 'px';
        iframe.src = options.url;
        frame.append(titleBar, iframe);
        overlay.appendChild(frame);
        document.body.appendChild(overlay);
        open.set(options.id, {overlay, onClose: options.onClose});
        return iframe;
    };

    document.addEventListener('keydown', (event) => {
        if ((event.key === 'Escape') && (open.size > 0))
            closeAll();
    });

    return {show, close, closeAll, isOpen: (id) => open.has(id)};
})();

fwh.actions = (() => {
    const post = (action, fields) => {
        const body = new URLSearchParams(fields || {});
        return fetch('api/v2/' + action, {method: 'POST', body}).then((response) => {
            if (!response.ok)
                return response.text().then((text) => { throw new Error(text || response.statusText); });
            return response;
        });
    };

    // Asks the main window for a poll soon after a change.
    const changed = () => fwh.client.pollSoon();

    const onSelected = (action, extra) => () => {
        const hashes = fwh.client.selectedHashes();
        if (hashes.length === 0)
            return;
        post(action, Object.assign({hashes: hashes.join('|')}, extra || {})).then(changed, fwh.client.showError);
    };

    const onAll = (action) => () => post(action, {hashes: 'all'}).then(changed, fwh.client.showError);

    const logout = () => post('auth/logout').finally(() => location.reload());

    const exit = () => {
        if (confirm('FWH_TR(Are you sure you want to quit Fernwhistle?)FWH_TR[CONTEXT=MainWindow]'))
            post('app/shutdown').then(() => fwh.client.showError('FWH_TR(Fernwhistle has been shutdown)FWH_TR[CONTEXT=HttpServer]'));
    };

    const registerMagnetHandler = () => {
        if (typeof navigator.registerProtocolHandler !== 'function') {
            alert('FWH_TR(Your browser does not support this feature)FWH_TR[CONTEXT=MainWindow]');
            return;
        }
        if (!window.isSecureContext) {
            alert('FWH_TR(To use this feature, the WebUI needs to be accessed over HTTPS)FWH_TR[CONTEXT=MainWindow]');
            return;
        }
        const template = location.href.replace(/#.*$/, '') + '#download=%s';
        navigator.registerProtocolHandler('magnet', template);
    };

    const handlers = {
        logout, exit, registerMagnetHandler,
        resume: onSelected('torrents/resume'),
        pause: onSelected('torrents/pause'),
        resumeAll: onAll('torrents/resume'),
        pauseAll: onAll('torrents/pause'),
        recheck: onSelected('torrents/recheck'),
        reannounce: onSelected('torrents/reannounce'),
        forceStart: onSelected('torrents/setForceStart', {value: 'true'}),
        topPrio: onSelected('torrents/topPrio'),
        increasePrio: onSelected('torrents/increasePrio'),
        decreasePrio: onSelected('torrents/decreasePrio'),
        bottomPrio: onSelected('torrents/bottomPrio'),
        toggleSequentialDownload: onSelected('torrents/toggleSequentialDownload'),
        toggleFirstLastPiecePrio: onSelected('torrents/toggleFirstLastPiecePrio'),
    };

    // View toggles kept in the browser: element id -> setting name.
    const VIEW_TOGGLES = {
        showTopToolbar: ['toolbar', 'view.toolbar'],
        showStatusBar: ['statusBar', 'view.statusbar'],
        showFiltersSidebar: ['filtersColumn', 'view.filters'],
    };

    const applyViewToggles = () => {
        for (const [entryId, [elementId, setting]] of Object.entries(VIEW_TOGGLES)) {
            const shown = fwh.prefs.get(setting, true);
            document.getElementById(elementId).hidden = !shown;
            document.getElementById(entryId).classList.toggle('checked', shown);
        }
        document.getElementById('showSpeedInTitle').classList.toggle('checked', fwh.prefs.get('view.speedInTitle', false));
    };

    const toggleView = (entryId) => {
        if (entryId === 'showSpeedInTitle') {
            fwh.prefs.set('view.speedInTitle', !fwh.prefs.get('view.speedInTitle', false));
        }
        else {
            const setting = VIEW_TOGGLES[entryId][1];
            fwh.prefs.set(setting, !fwh.prefs.get(setting, true));
        }
        applyViewToggles();
        fwh.client.refreshTitle();
    };

    const init = () => {
        // menus open on click and close on the next click elsewhere
        for (const menu of document.querySelectorAll('#menubar > li')) {
            menu.querySelector('.menuTitle').addEventListener('click', (event) => {
                event.stopPropagation();
                const wasOpen = menu.classList.contains('open');
                for (const other of document.querySelectorAll('#menubar > li.open'))
                    other.classList.remove('open');
                menu.classList.toggle('open', !wasOpen);
            });
        }
        document.addEventListener('click', () => {
            for (const open of document.querySelectorAll('#menubar > li.open'))
                open.classList.remove('open');
        });

        for (const element of document.querySelectorAll('[data-action]')) {
            element.addEventListener('click', (event) => {
                event.preventDefault();
                const action = element.dataset.action;
                if (action === 'toggleView')
                    toggleView(element.id);
                else if (handlers[action])
                    handlers[action]();
            });
        }
        applyViewToggles();
    };

    return {init, post, handlers};
})();

// The options, statistics and about windows.
Object.assign(fwh.actions.handlers, {
    options: () => fwh.Window.show({
        id: 'preferencesPage',
        title: 'FWH_TR(Options)FWH_TR[CONTEXT=OptionsDialog]',
        url: 'views/preferences.html',
        width: 780,
        height: 560,
    }),
    statistics: () => fwh.Window.show({
        id: 'statisticspage',
        title: 'FWH_TR(Statistics)FWH_TR[CONTEXT=StatsDialog]',
        url: 'views/statistics.html',
        width: 420,
        height: 440,
    }),
    about: () => fwh.Window.show({
        id: 'aboutpage',
        title: 'FWH_TR(About Fernwhistle)FWH_TR[CONTEXT=AboutDialog]',
        url: 'views/about.html',
        width: 520,
        height: 380,
    }),
});
