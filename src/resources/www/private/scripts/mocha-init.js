'use strict';

// The menu bar and the toolbar: what each entry does. Actions on torrents
// go to the selected rows of the transfer list.
window.fwh = window.fwh || {};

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
