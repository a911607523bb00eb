'use strict';

// The menu bar and the toolbar: what each entry does. Actions on torrents
// go to the selected rows of the transfer list.
window.fwh = window.fwh || {};

// Modal windows. A dialog is a page of its own ("download.html", ...) in
// an iframe above the main window; it reads its arguments from its query
// string and closes itself through window.parent.fwh.Window.close(id).
// Only one modal window is open at a time: opening another replaces it.
// While one is open nothing under it takes the focus or a click: the focus
// goes into the window, Tab and Shift+Tab go round inside it, Escape closes
// it and the focus goes back where it was before.
fwh.Window = (() => {
    const open = new Map();

    const TABBABLE = 'a[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable="true"]';

    // The controls that Tab reaches in a document, in document order.
    const tabbable = (doc) => [...doc.querySelectorAll(TABBABLE)].filter((element) => (element.tabIndex >= 0)
        && !element.disabled && (element.type !== 'hidden') && !element.closest('[inert]')
        && (element.getClientRects().length > 0)
        && (doc.defaultView.getComputedStyle(element).visibility !== 'hidden'));

    const frameDocument = (iframe) => {
        try {
            return iframe.contentDocument;
        }
        catch (e) {
            return null;
        }
    };

    // The focused element, looked for inside frames too.
    const focusedElement = () => {
        let element = document.activeElement;
        while (element && (element.tagName === 'IFRAME')) {
            const doc = frameDocument(element);
            if (!doc || !doc.activeElement || (doc.activeElement === doc.body))
                break;
            element = doc.activeElement;
        }
        return element;
    };

    const giveBack = (element) => {
        if (element && element.isConnected && (element !== document.body))
            element.focus({preventScroll: true});
    };

    const close = (id, restoreFocus = true) => {
        const entry = open.get(id);
        if (!entry)
            return;
        open.delete(id);
        for (const element of entry.background)
            element.inert = false;
        entry.overlay.remove();
        if (restoreFocus)
            giveBack(entry.opener);
        if (entry.onClose)
            entry.onClose();
    };

    const closeAll = (restoreFocus = true) => {
        for (const id of Array.from(open.keys()))
            close(id, restoreFocus);
    };

    // Tab past the page's last control goes to the close button, the
    // window's first; Escape closes the window.
    const onPageKey = (event, id, iframe, closeButton) => {
        if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey)
            return;
        if (event.key === 'Escape') {
            event.preventDefault();
            close(id);
            return;
        }
        if ((event.key !== 'Tab') || event.shiftKey)
            return;
        const target = event.target;
        const later = tabbable(iframe.contentDocument).some((element) => (element !== target)
            && (target.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING));
        if (!later) {
            event.preventDefault();
            closeButton.focus();
        }
    };

    // Before the close button comes the page's last control; with no
    // control in the page the focus stays on the button.
    const onCloseButtonKey = (event, iframe) => {
        if ((event.key !== 'Tab') || event.altKey || event.ctrlKey || event.metaKey)
            return;
        const doc = frameDocument(iframe);
        const controls = doc ? tabbable(doc) : [];
        if (controls.length === 0) {
            event.preventDefault();
        }
        else if (event.shiftKey) {
            event.preventDefault();
            controls[controls.length - 1].focus();
        }
    };

    // The focus waits on the close button until the page is there, then
    // goes to its autofocus control or its first one, unless the user has
    // moved it meanwhile.
    const onPageLoad = (id, iframe, closeButton) => {
        const doc = frameDocument(iframe);
        if (!doc || !open.has(id))
            return;
        doc.addEventListener('keydown', (event) => onPageKey(event, id, iframe, closeButton));
        const start = doc.querySelector('[autofocus]:not([disabled])') || tabbable(doc)[0] || null;
        iframe.fwhInitialFocus = start;
        if (start && (document.activeElement === closeButton))
            start.focus();
    };

    // options: {id, title, url, width, height, onClose}; url is relative to
    // the main page, its arguments already encoded by the caller.
    const show = (options) => {
        // a window that replaces another gives the focus back where the first one took it
        const replaced = [...open.values()][0];
        const opener = replaced ? replaced.opener : focusedElement();
        closeAll(false);
        const overlay = document.createElement('div');
        overlay.className = 'modalOverlay';
        const frame = document.createElement('div');
        frame.className = 'mochaWindow';
        frame.id = options.id;
        frame.setAttribute('role', 'dialog');
        frame.setAttribute('aria-modal', 'true');
        frame.setAttribute('aria-labelledby', options.id + '_title');
        frame.style.width = (options.width || 500) + 'px';
        const titleBar = document.createElement('div');
        titleBar.className = 'mochaTitleBar';
        const title = document.createElement('span');
        title.className = 'mochaTitle';
        title.id = options.id + '_title';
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
        iframe.title = options.title;
        iframe.style.height = (options.height || 300) + 'px';
        iframe.addEventListener('load', () => onPageLoad(options.id, iframe, closeButton));
        closeButton.addEventListener('keydown', (event) => onCloseButtonKey(event, iframe));
        iframe.src = options.url;
        frame.append(titleBar, iframe);
        overlay.appendChild(frame);
        const background = [...document.body.children].filter((element) => !element.inert);
        for (const element of background)
            element.inert = true;
        document.body.appendChild(overlay);
        open.set(options.id, {overlay, onClose: options.onClose, opener, background});
        closeButton.focus();
        return iframe;
    };

    document.addEventListener('keydown', (event) => {
        if ((event.key === 'Escape') && (open.size > 0) && !event.defaultPrevented)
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
            post('app/shutdown').then(() => fwh.client.end('FWH_TR(Fernwhistle has been shutdown)FWH_TR[CONTEXT=HttpServer]'));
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

    const setChecked = (entry, checked) => {
        entry.classList.toggle('checked', checked);
        entry.setAttribute('role', 'menuitemcheckbox');
        entry.setAttribute('aria-checked', String(checked));
    };

    // The menu bar from the keyboard: Left/Right between the menus, Enter,
    // Space or Down open one, Up/Down/Home/End inside it, Escape closes it.
    const menuTitles = () => [...document.querySelectorAll('#menubar > li > .menuTitle')];
    const menuEntries = (menu) => [...menu.querySelectorAll(':scope > .menu > li > a')];

    const closeMenus = () => {
        for (const open of document.querySelectorAll('#menubar > li.open')) {
            open.classList.remove('open');
            open.querySelector('.menuTitle').setAttribute('aria-expanded', 'false');
        }
    };

    const openMenu = (menu, focusFirst) => {
        closeMenus();
        menu.classList.add('open');
        menu.querySelector('.menuTitle').setAttribute('aria-expanded', 'true');
        if (focusFirst) {
            const entries = menuEntries(menu);
            if (entries.length > 0)
                entries[0].focus();
        }
    };

    const focusTitle = (title) => {
        for (const other of menuTitles())
            other.tabIndex = (other === title) ? 0 : -1;
        title.focus();
    };

    const onMenuKey = (event) => {
        const titles = menuTitles();
        const menu = event.target.closest('#menubar > li');
        if (!menu)
            return;
        const title = menu.querySelector('.menuTitle');
        const index = titles.indexOf(title);
        const isOpen = menu.classList.contains('open');
        const neighbour = (step) => {
            const next = titles[(index + step + titles.length) % titles.length];
            focusTitle(next);
            if (isOpen)
                openMenu(next.parentElement, true);
        };

        if (event.target === title) {
            switch (event.key) {
            case 'Enter':
            case ' ':
            case 'ArrowDown':
                openMenu(menu, true);
                break;
            case 'ArrowRight':
                neighbour(1);
                break;
            case 'ArrowLeft':
                neighbour(-1);
                break;
            case 'Escape':
                closeMenus();
                break;
            default:
                return;
            }
            event.preventDefault();
            return;
        }

        const entries = menuEntries(menu);
        const at = entries.indexOf(event.target);
        if (at < 0)
            return;
        switch (event.key) {
        case 'ArrowDown':
            entries[(at + 1) % entries.length].focus();
            break;
        case 'ArrowUp':
            entries[(at - 1 + entries.length) % entries.length].focus();
            break;
        case 'Home':
            entries[0].focus();
            break;
        case 'End':
            entries[entries.length - 1].focus();
            break;
        case 'ArrowRight':
            neighbour(1);
            break;
        case 'ArrowLeft':
            neighbour(-1);
            break;
        case ' ':
        case 'Enter':
            closeMenus();
            focusTitle(title);
            event.target.click();
            break;
        case 'Escape':
            closeMenus();
            focusTitle(title);
            break;
        case 'Tab':
            closeMenus();
            return;
        default:
            return;
        }
        event.preventDefault();
        event.stopPropagation();
    };

    const applyViewToggles = () => {
        for (const [entryId, [elementId, setting]] of Object.entries(VIEW_TOGGLES)) {
            const shown = fwh.prefs.get(setting, true);
            document.getElementById(elementId).hidden = !shown;
            setChecked(document.getElementById(entryId), shown);
        }
        setChecked(document.getElementById('showSpeedInTitle'), fwh.prefs.get('view.speedInTitle', false));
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
        // menus open on click and close on the next click elsewhere; each
        // is named by its title
        let count = 0;
        for (const menu of document.querySelectorAll('#menubar > li')) {
            const title = menu.querySelector('.menuTitle');
            title.id = title.id || ('menuTitle' + (++count));
            menu.querySelector(':scope > .menu').setAttribute('aria-labelledby', title.id);
            title.addEventListener('click', (event) => {
                event.stopPropagation();
                const wasOpen = menu.classList.contains('open');
                closeMenus();
                if (!wasOpen)
                    openMenu(menu, false);
            });
        }
        document.getElementById('menubar').addEventListener('keydown', onMenuKey);
        document.addEventListener('click', closeMenus);

        // a narrow window shows some toolbar buttons by their icons alone
        for (const button of document.querySelectorAll('#toolbar button'))
            button.title = button.title || button.textContent.trim();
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

// Torrent dialogs, the transfer list's context menu, the context menus of
// the filter groups and the magnet-link handler.
(() => {
    const actions = fwh.actions;
    const post = actions.post;
    const changed = () => fwh.client.pollSoon();
    const failed = (error) => fwh.client.showError(error);
    const rows = () => fwh.client.table().rows;
    const selected = () => fwh.client.selectedHashes();
    const selectedRows = () => selected().map((hash) => rows().get(hash)).filter((row) => row);
    const rowTags = (row) => (row.tags ? row.tags.split(', ').filter((tag) => tag.length > 0) : []);

    // page: the dialog's file name, whose body carries the window id
    // "<page>Page"; args: its query string
    const show = (page, title, args, width, height) => {
        const query = new URLSearchParams(args || {}).toString();
        fwh.Window.show({
            id: page.replace(/\.html$/, '') + 'Page',
            title, width, height,
            url: page + (query ? ('?' + query) : ''),
        });
    };

    const onHashes = (hashes, action, extra) => {
        if (hashes.length === 0)
            return Promise.resolve();
        return post(action, Object.assign({hashes: hashes.join('|')}, extra || {})).then(changed, failed);
    };

    const download = (urls) => show('download.html', 'FWH_TR(Download from URLs)FWH_TR[CONTEXT=downloadFromURL]'
        , urls ? {urls} : {}, 560, 620);
    const upload = () => show('upload.html', 'FWH_TR(Upload local torrent)FWH_TR[CONTEXT=HttpServer]', {}, 560, 600);

    const deleteTorrents = (hashes) => {
        if (hashes.length > 0) {
            show('confirmdeletion.html', 'FWH_TR(Remove torrent(s))FWH_TR[CONTEXT=confirmDeletionDlg]'
                , {hashes: hashes.join('|')}, 480, 150);
        }
    };

    const setLocation = () => {
        const list = selectedRows();
        if (list.length > 0) {
            show('setlocation.html', 'FWH_TR(Set location)FWH_TR[CONTEXT=TransferListWidget]'
                , {hashes: selected().join('|'), path: list[0].save_path || ''}, 480, 130);
        }
    };

    const rename = () => {
        const list = selectedRows();
        if (list.length === 1) {
            show('rename.html', 'FWH_TR(Rename)FWH_TR[CONTEXT=TransferListWidget]'
                , {hash: selected()[0], name: list[0].name || ''}, 420, 130);
        }
    };

    const limitDialog = (direction, hashes) => {
        if (hashes.length === 0)
            return;
        const global = hashes[0] === 'global';
        const title = (direction === 'upload')
            ? (global ? 'FWH_TR(Global Upload Speed Limiting)FWH_TR[CONTEXT=MainWindow]'
                : 'FWH_TR(Torrent Upload Speed Limiting)FWH_TR[CONTEXT=TransferListWidget]')
            : (global ? 'FWH_TR(Global Download Speed Limiting)FWH_TR[CONTEXT=MainWindow]'
                : 'FWH_TR(Torrent Download Speed Limiting)FWH_TR[CONTEXT=TransferListWidget]');
        show(direction + 'limit.html', title, {hashes: hashes.join('|')}, 440, 120);
    };

    const shareRatio = () => {
        const list = selectedRows();
        if (list.length === 0)
            return;
        // the dialog starts from the limits the torrents share, else from the global ones
        const same = (key) => (list.every((row) => row[key] === list[0][key]) ? list[0][key] : -2);
        show('shareratio.html', 'FWH_TR(Torrent Upload/Download Ratio Limiting)FWH_TR[CONTEXT=UpDownRatioDialog]'
            , {hashes: selected().join('|'), ratio: same('ratio_limit') ?? -2, minutes: same('seeding_time_limit') ?? -2}
            , 440, 200);
    };

    const allSet = (key) => {
        const list = selectedRows();
        return (list.length > 0) && list.every((row) => !!row[key]);
    };

    const exportTorrents = () => {
        for (const row of selectedRows()) {
            const link = document.createElement('a');
            link.href = 'api/v2/torrents/export?hash=' + encodeURIComponent(row.id);
            link.download = (row.name || row.id) + '.torrent';
            document.body.appendChild(link);
            link.click();
            link.remove();
        }
    };

    const newCategory = (hashes) => show('newcategory.html', 'FWH_TR(New Category)FWH_TR[CONTEXT=TransferListWidget]'
        , hashes ? {action: 'createAndSet', hashes: hashes.join('|')} : {action: 'create'}, 440, 160);
    const editCategory = (name) => {
        const category = fwh.filterGroups.categories().get(name);
        show('newcategory.html', 'FWH_TR(Edit Category)FWH_TR[CONTEXT=CategoryFilterWidget]'
            , {action: 'edit', categoryName: name, savePath: (category && category.savePath) || ''}, 440, 160);
    };
    const newTag = (hashes) => show('newtag.html', 'FWH_TR(Add Tags)FWH_TR[CONTEXT=TransferListWidget]'
        , hashes ? {action: 'addToTorrents', hashes: hashes.join('|')} : {action: 'create'}, 420, 150);

    Object.assign(actions.handlers, {
        upload, download: () => download(),
        delete: () => deleteTorrents(selected()),
        setLocation, rename, shareRatio, exportTorrent: exportTorrents,
        downloadLimit: () => limitDialog('download', selected()),
        uploadLimit: () => limitDialog('upload', selected()),
        globalDownloadLimit: () => limitDialog('download', ['global']),
        globalUploadLimit: () => limitDialog('upload', ['global']),
        autoTorrentManagement: () => onHashes(selected(), 'torrents/setAutoManagement'
            , {enable: allSet('auto_tmm') ? 'false' : 'true'}),
        superSeeding: () => onHashes(selected(), 'torrents/setSuperSeeding'
            , {value: allSet('super_seeding') ? 'false' : 'true'}),
        newCategory: () => newCategory(selected()),
        newTag: () => newTag(selected()),
    });

    const sortedNames = (collection) => [...collection].sort((a, b) => a.localeCompare(b));

    const categoryMenu = () => {
        const list = selectedRows();
        const items = [
            {text: 'FWH_TR(New...)FWH_TR[CONTEXT=TransferListWidget]', id: 'newCategory', action: () => newCategory(selected())},
            {text: 'FWH_TR(Reset)FWH_TR[CONTEXT=TransferListWidget]', id: 'resetCategory'
                , action: () => onHashes(selected(), 'torrents/setCategory', {category: ''})},
        ];
        const names = sortedNames(fwh.filterGroups.categories().keys());
        if (names.length > 0)
            items.push({separator: true});
        for (const name of names) {
            items.push({text: name, checked: list.every((row) => row.category === name)
                , action: () => onHashes(selected(), 'torrents/setCategory', {category: name})});
        }
        return items;
    };

    const tagMenu = () => {
        const list = selectedRows();
        const items = [
            {text: 'FWH_TR(Add...)FWH_TR[CONTEXT=TransferListWidget]', id: 'addTags', action: () => newTag(selected())},
            {text: 'FWH_TR(Remove All)FWH_TR[CONTEXT=TransferListWidget]', id: 'removeAllTags'
                , action: () => onHashes(selected(), 'torrents/removeTags')},
        ];
        const names = sortedNames(fwh.filterGroups.tags());
        if (names.length > 0)
            items.push({separator: true});
        for (const tag of names) {
            const all = list.every((row) => rowTags(row).includes(tag));
            items.push({text: tag, checked: all
                , action: () => onHashes(selected(), all ? 'torrents/removeTags' : 'torrents/addTags', {tags: tag})});
        }
        return items;
    };

    const transferListMenu = (event) => {
        const list = selectedRows();
        const one = list.length === 1;
        const h = actions.handlers;
        fwh.ContextMenu.show([
            {text: 'FWH_TR(Resume)FWH_TR[CONTEXT=TransferListWidget]', id: 'resume', action: h.resume},
            {text: 'FWH_TR(Pause)FWH_TR[CONTEXT=TransferListWidget]', id: 'pause', action: h.pause},
            {text: 'FWH_TR(Force Resume)FWH_TR[CONTEXT=TransferListWidget]', id: 'forceStart', action: h.forceStart},
            {separator: true},
            {text: 'FWH_TR(Remove)FWH_TR[CONTEXT=TransferListWidget]', id: 'delete', action: h.delete},
            {separator: true},
            {text: 'FWH_TR(Set location...)FWH_TR[CONTEXT=TransferListWidget]', id: 'setLocation', action: setLocation},
            {text: 'FWH_TR(Rename...)FWH_TR[CONTEXT=TransferListWidget]', id: 'rename', action: rename, disabled: !one},
            {text: 'FWH_TR(Category)FWH_TR[CONTEXT=TransferListWidget]', id: 'category', submenu: categoryMenu()},
            {text: 'FWH_TR(Tags)FWH_TR[CONTEXT=TransferListWidget]', id: 'tags', submenu: tagMenu()},
            {text: 'FWH_TR(Automatic Torrent Management)FWH_TR[CONTEXT=TransferListWidget]', id: 'autoTorrentManagement'
                , checked: allSet('auto_tmm'), action: h.autoTorrentManagement},
            {separator: true},
            {text: 'FWH_TR(Limit download rate...)FWH_TR[CONTEXT=TransferListWidget]', id: 'downloadLimit', action: h.downloadLimit},
            {text: 'FWH_TR(Limit upload rate...)FWH_TR[CONTEXT=TransferListWidget]', id: 'uploadLimit', action: h.uploadLimit},
            {text: 'FWH_TR(Limit share ratio...)FWH_TR[CONTEXT=TransferListWidget]', id: 'shareRatio', action: shareRatio},
            {text: 'FWH_TR(Super seeding mode)FWH_TR[CONTEXT=TransferListWidget]', id: 'superSeeding'
                , checked: allSet('super_seeding'), action: h.superSeeding},
            {separator: true},
            {text: 'FWH_TR(Download in sequential order)FWH_TR[CONTEXT=TransferListWidget]', id: 'sequentialDownload'
                , checked: allSet('seq_dl'), action: h.toggleSequentialDownload},
            {text: 'FWH_TR(Download first and last pieces first)FWH_TR[CONTEXT=TransferListWidget]', id: 'firstLastPiecePrio'
                , checked: allSet('f_l_piece_prio'), action: h.toggleFirstLastPiecePrio},
            {separator: true},
            {text: 'FWH_TR(Force recheck)FWH_TR[CONTEXT=TransferListWidget]', id: 'recheck', action: h.recheck},
            {text: 'FWH_TR(Force reannounce)FWH_TR[CONTEXT=TransferListWidget]', id: 'reannounce', action: h.reannounce},
            {separator: true},
            // only torrents in the download queue have a position to change
            {text: 'FWH_TR(Queue)FWH_TR[CONTEXT=TransferListWidget]', id: 'queue'
                , disabled: !list.some((row) => row.priority > 0), submenu: [
                {text: 'FWH_TR(Move to Top)FWH_TR[CONTEXT=MainWindow]', id: 'topPrio', action: h.topPrio},
                {text: 'FWH_TR(Move Up)FWH_TR[CONTEXT=MainWindow]', id: 'increasePrio', action: h.increasePrio},
                {text: 'FWH_TR(Move Down)FWH_TR[CONTEXT=MainWindow]', id: 'decreasePrio', action: h.decreasePrio},
                {text: 'FWH_TR(Move to Bottom)FWH_TR[CONTEXT=MainWindow]', id: 'bottomPrio', action: h.bottomPrio},
            ]},
            {separator: true},
            {text: 'FWH_TR(Export .torrent)FWH_TR[CONTEXT=TransferListWidget]', id: 'exportTorrent', action: exportTorrents},
        ], event.clientX, event.clientY, 'FWH_TR(Transfers)FWH_TR[CONTEXT=MainWindow]');
    };

    // The torrents a filter entry stands for; key as the sidebar keeps it.
    const ALL = '\u0000all';
    const torrentsOf = (group, key) => {
        const hashes = [];
        const trackerSet = (group === 'tracker') && (key !== ALL) && (key !== '')
            ? new Set(fwh.filterGroups.trackerHashes(key)) : null;
        for (const [hash, row] of rows()) {
            let match = key === ALL;
            if (!match && (group === 'category'))
                match = (row.category || '') === key;
            else if (!match && (group === 'tag'))
                match = (key === '') ? (rowTags(row).length === 0) : rowTags(row).includes(key);
            else if (!match && (group === 'tracker'))
                match = trackerSet ? trackerSet.has(hash) : ((row.trackers_count || 0) === 0);
            if (match)
                hashes.push(hash);
        }
        return hashes;
    };

    const groupTorrentItems = (group, key) => [
        {text: 'FWH_TR(Resume torrents)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'resumeTorrents'
            , action: () => onHashes(torrentsOf(group, key), 'torrents/resume')},
        {text: 'FWH_TR(Pause torrents)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'pauseTorrents'
            , action: () => onHashes(torrentsOf(group, key), 'torrents/pause')},
        {text: 'FWH_TR(Remove torrents)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'deleteTorrents'
            , action: () => deleteTorrents(torrentsOf(group, key))},
    ];

    const usedCategories = () => new Set([...rows().values()].map((row) => row.category || ''));
    const usedTags = () => new Set([...rows().values()].flatMap(rowTags));

    const categoryGroupMenu = (key, event) => {
        const named = (key !== ALL) && (key !== '');
        fwh.ContextMenu.show([
            {text: 'FWH_TR(Add category...)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'createCategory', action: () => newCategory()},
            {text: 'FWH_TR(Edit category...)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'editCategory', disabled: !named
                , action: () => editCategory(key)},
            {text: 'FWH_TR(Remove category)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'deleteCategory', disabled: !named
                , action: () => post('torrents/removeCategories', {categories: key}).then(changed, failed)},
            {text: 'FWH_TR(Remove unused categories)FWH_TR[CONTEXT=CategoryFilterWidget]', id: 'deleteUnusedCategories'
                , action: () => {
                    const used = usedCategories();
                    const unused = [...fwh.filterGroups.categories().keys()].filter((name) => !used.has(name));
                    if (unused.length > 0)
                        post('torrents/removeCategories', {categories: unused.join('\n')}).then(changed, failed);
                }},
            {separator: true},
            ...groupTorrentItems('category', key),
        ], event.clientX, event.clientY, 'FWH_TR(Categories)FWH_TR[CONTEXT=TransferListFiltersWidget]');
    };

    const tagGroupMenu = (key, event) => {
        const named = (key !== ALL) && (key !== '');
        fwh.ContextMenu.show([
            {text: 'FWH_TR(Add tag...)FWH_TR[CONTEXT=TagFilterWidget]', id: 'createTag', action: () => newTag()},
            {text: 'FWH_TR(Remove tag)FWH_TR[CONTEXT=TagFilterWidget]', id: 'deleteTag', disabled: !named
                , action: () => post('torrents/deleteTags', {tags: key}).then(changed, failed)},
            {text: 'FWH_TR(Remove unused tags)FWH_TR[CONTEXT=TagFilterWidget]', id: 'deleteUnusedTags'
                , action: () => {
                    const used = usedTags();
                    const unused = [...fwh.filterGroups.tags()].filter((tag) => !used.has(tag));
                    if (unused.length > 0)
                        post('torrents/deleteTags', {tags: unused.join(',')}).then(changed, failed);
                }},
            {separator: true},
            ...groupTorrentItems('tag', key),
        ], event.clientX, event.clientY, 'FWH_TR(Tags)FWH_TR[CONTEXT=TransferListFiltersWidget]');
    };

    const trackerGroupMenu = (key, event) => fwh.ContextMenu.show(groupTorrentItems('tracker', key), event.clientX, event.clientY
        , 'FWH_TR(Trackers)FWH_TR[CONTEXT=TransferListFiltersWidget]');

    const onFilterContextMenu = (listId, open) => {
        document.getElementById(listId).addEventListener('contextmenu', (event) => {
            const item = event.target.closest('li');
            if (!item || (item.dataset.key === undefined))
                return;
            event.preventDefault();
            open(item.dataset.key, event);
        });
    };

    // A link handed over by the browser's magnet handler: "#download=LINK".
    const openFragmentDownload = () => {
        const link = new URLSearchParams(location.hash.replace(/^#/, '')).get('download');
        if (!link)
            return;
        history.replaceState(null, '', location.pathname + location.search);
        download(link);
    };

    const init = () => {
        fwh.client.table().onRowContextMenu = (id, event) => transferListMenu(event);
        onFilterContextMenu('categoryFilterList', categoryGroupMenu);
        onFilterContextMenu('tagFilterList', tagGroupMenu);
        onFilterContextMenu('trackerFilterList', trackerGroupMenu);
        for (const [id, handler] of [['dlSpeed', 'globalDownloadLimit'], ['upSpeed', 'globalUploadLimit']]) {
            const element = document.getElementById(id);
            element.classList.add('clickable');
            element.title = 'FWH_TR(Click to change the global limit)FWH_TR[CONTEXT=MainWindow]';
            element.addEventListener('click', actions.handlers[handler]);
        }
        window.addEventListener('hashchange', openFragmentDownload);
        openFragmentDownload();
    };

    // runs after the menus and the transfer list exist
    const baseInit = actions.init;
    actions.init = () => {
        baseInit();
        init();
    };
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
        id: 'statisticsPage',
        title: 'FWH_TR(Statistics)FWH_TR[CONTEXT=StatsDialog]',
        url: 'views/statistics.html',
        width: 420,
        height: 440,
    }),
    about: () => fwh.Window.show({
        id: 'aboutPage',
        title: 'FWH_TR(About Fernwhistle)FWH_TR[CONTEXT=AboutDialog]',
        url: 'views/about.html',
        width: 520,
        height: 380,
    }),
});
