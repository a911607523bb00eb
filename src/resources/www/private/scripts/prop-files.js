'use strict';

// The Content tab: the torrent's files as a tree, with their priorities and
// renaming.
(() => {
    const INTERVAL = 5000;
    const AFTER_CHANGE = 1000;
    const misc = fwh.misc;
    const tree = fwh.FileTree;

    const PRIORITIES = [
        {value: 0, text: 'FWH_TR(Do not download)FWH_TR[CONTEXT=PropListDelegate]'},
        {value: 1, text: 'FWH_TR(Normal)FWH_TR[CONTEXT=PropListDelegate]'},
        {value: 6, text: 'FWH_TR(High)FWH_TR[CONTEXT=PropListDelegate]'},
        {value: 7, text: 'FWH_TR(Maximum)FWH_TR[CONTEXT=PropListDelegate]'},
    ];
    const MIXED_TEXT = 'FWH_TR(Mixed)FWH_TR[CONTEXT=PropListDelegate]';

    const COLUMNS = [
        {name: 'checked', title: '', width: 28},
        {name: 'name', title: 'FWH_TR(Name)FWH_TR[CONTEXT=PropertiesWidget]', width: 320},
        {name: 'size', title: 'FWH_TR(Total Size)FWH_TR[CONTEXT=PropertiesWidget]', width: 90},
        {name: 'progress', title: 'FWH_TR(Progress)FWH_TR[CONTEXT=PropertiesWidget]', width: 110},
        {name: 'priority', title: 'FWH_TR(Download Priority)FWH_TR[CONTEXT=PropertiesWidget]', width: 140},
        {name: 'remaining', title: 'FWH_TR(Remaining)FWH_TR[CONTEXT=PropertiesWidget]', width: 90},
        {name: 'availability', title: 'FWH_TR(Availability)FWH_TR[CONTEXT=PropertiesWidget]', width: 90},
    ];

    let container = null;
    let root = null;
    let drawnData = null;
    let drawnStructure = null;
    const nodesByPath = new Map();
    const rowsByPath = new Map();
    let hash = null;
    const collapsedFolders = new Set();
    let selectedPaths = new Set();
    let selectedAt = 0;
    // the row the keyboard is on
    let currentPath = null;
    let anchorPath = null;

    const template = () => COLUMNS.map((c) => c.width + 'px').join(' ');

    const setPriority = (indexes, priority) => {
        if ((hash === null) || (indexes.length === 0))
            return;
        fwh.actions.post('torrents/filePrio', {hash, id: indexes.join('|'), priority: String(priority)})
            .then(() => poller.soon(AFTER_CHANGE), fwh.client.showError);
    };

    const rename = (node) => {
        if (hash === null)
            return;
        fwh.properties.showDialog('renameFilePage', 'FWH_TR(Renaming)FWH_TR[CONTEXT=TorrentContentTreeView]'
            , 'rename_file.html?' + new URLSearchParams({hash, path: node.path, isFolder: String(node.isFolder)})
            , 400, 140, () => poller.soon(0));
    };

    const showMenu = (event, node) => {
        if (!selectedPaths.has(node.path)) {
            selectedPaths = new Set([node.path]);
            draw();
        }
        const indexes = [...selectedPaths].map((path) => nodesByPath.get(path)).filter((n) => n).flatMap((n) => n.indexes);
        const items = [
            {text: 'FWH_TR(Rename...)FWH_TR[CONTEXT=PropertiesWidget]', id: 'renameFile', disabled: selectedPaths.size !== 1
                , action: () => rename(node)},
            {text: 'FWH_TR(Priority)FWH_TR[CONTEXT=PropertiesWidget]', id: 'priority', submenu: PRIORITIES.map((priority) => ({
                text: priority.text, id: 'priority' + priority.value, action: () => setPriority(indexes, priority.value)}))},
        ];
        fwh.ContextMenu.show(items, event.clientX, event.clientY, 'FWH_TR(Content)FWH_TR[CONTEXT=PropTabBar]');
    };

    const cell = (row, column) => {
        const element = document.createElement('div');
        element.className = 'fileTreeCell';
        element.dataset.column = column;
        element.setAttribute('role', 'gridcell');
        row.appendChild(element);
        return element;
    };

    const drawRow = (node, depth, index) => {
        // the node of the latest answer: rows outlive the answer that drew them
        const current = () => nodesByPath.get(node.path) || node;
        const row = document.createElement('div');
        const isSelected = selectedPaths.has(node.path);
        row.className = 'fileTreeRow' + (isSelected ? ' selected' : '') + ((node.path === currentPath) ? ' current' : '');
        row.id = 'filesRow' + index;
        row.setAttribute('role', 'row');
        row.setAttribute('aria-level', String(depth + 1));
        row.setAttribute('aria-rowindex', String(index + 2));
        row.setAttribute('aria-selected', String(isSelected));
        row.dataset.path = node.path;
        row.style.gridTemplateColumns = template();

        const box = document.createElement('input');
        box.type = 'checkbox';
        box.setAttribute('aria-label', 'FWH_TR(Download)FWH_TR[CONTEXT=PropertiesWidget]');
        box.addEventListener('change', () => setPriority(current().indexes, box.checked ? 1 : 0));
        cell(row, 'checked').appendChild(box);

        const name = cell(row, 'name');
        name.style.paddingLeft = (4 + (depth * 16)) + 'px';
        const toggle = document.createElement('span');
        toggle.className = 'fileTreeToggle';
        if (node.isFolder) {
            const expanded = !collapsedFolders.has(node.path);
            row.setAttribute('aria-expanded', String(expanded));
            toggle.textContent = expanded ? '\u25BE' : '\u25B8';
            toggle.addEventListener('click', (event) => {
                event.stopPropagation();
                if (expanded)
                    collapsedFolders.add(node.path);
                else
                    collapsedFolders.delete(node.path);
                draw();
            });
        }
        const icon = document.createElement('img');
        icon.className = 'fileTreeIcon';
        icon.alt = '';
        icon.src = node.isFolder ? 'images/folder.svg' : 'images/file.svg';
        const label = document.createElement('span');
        label.className = 'fileTreeName';
        label.textContent = node.name;
        name.append(toggle, icon, label);
        name.title = node.name;

        const size = cell(row, 'size');
        const bar = new fwh.ProgressBar();
        cell(row, 'progress').appendChild(bar.element);
        const select = document.createElement('select');
        select.setAttribute('aria-label', 'FWH_TR(Download Priority)FWH_TR[CONTEXT=PropertiesWidget]');
        select.addEventListener('change', () => setPriority(current().indexes, Number(select.value)));
        cell(row, 'priority').appendChild(select);
        const remaining = cell(row, 'remaining');
        const availability = cell(row, 'availability');

        // the figures of a later answer go into the same row
        row.fwhUpdate = (n) => {
            box.checked = n.priority !== tree.PRIORITY_IGNORED;
            box.indeterminate = n.priority === tree.PRIORITY_MIXED;
            size.textContent = misc.friendlyUnit(n.size);
            bar.setValue(n.progress);
            // not under the user's hands while the list is open
            if (document.activeElement !== select) {
                select.replaceChildren();
                if (n.priority === tree.PRIORITY_MIXED) {
                    const mixed = new Option(MIXED_TEXT, String(tree.PRIORITY_MIXED), true, true);
                    mixed.disabled = true;
                    select.add(mixed);
                }
                for (const priority of PRIORITIES)
                    select.add(new Option(priority.text, String(priority.value), false, priority.value === n.priority));
            }
            remaining.textContent = misc.friendlyUnit(n.remaining);
            availability.textContent = (n.availability >= 0) ? (Math.floor(n.availability * 1000) / 1000).toFixed(3) : '';
        };
        row.fwhUpdate(node);

        row.addEventListener('click', (event) => {
            if ((event.target.tagName === 'INPUT') || (event.target.tagName === 'SELECT'))
                return;
            container.focus({preventScroll: true});
            currentPath = node.path;
            anchorPath = node.path;
            if (event.ctrlKey || event.metaKey) {
                if (!selectedPaths.delete(node.path))
                    selectedPaths.add(node.path);
            }
            else {
                selectedPaths = new Set([node.path]);
            }
            draw();
        });
        row.addEventListener('contextmenu', (event) => {
            event.preventDefault();
            showMenu(event, current());
        });
        return row;
    };

    const drawHeader = () => {
        const header = document.createElement('div');
        header.className = 'fileTreeHeader';
        header.setAttribute('role', 'row');
        header.setAttribute('aria-rowindex', '1');
        header.style.gridTemplateColumns = template();
        for (const column of COLUMNS) {
            const element = document.createElement('div');
            element.className = 'fileTreeHeaderCell';
            element.setAttribute('role', 'columnheader');
            element.dataset.column = column.name;
            element.textContent = column.title;
            header.appendChild(element);
        }
        return header;
    };

    let shownPaths = [];

    // Up/Down/Home/End/PageUp/PageDown move the current row and select it
    // (Shift: a range, Ctrl: the selection stays), Space selects it (Ctrl:
    // toggles), Right/Left open and close a folder, the context-menu key
    // or Shift+F10 shows the menu.
    const onKey = (event) => {
        if ((event.target !== container) || (shownPaths.length === 0))
            return;
        const index = shownPaths.indexOf(currentPath);
        const node = (index >= 0) ? nodesByPath.get(currentPath) : null;
        const body = container.querySelector('.fileTreeBody');
        const page = Math.max(1, Math.floor((body ? body.clientHeight : 220) / 22) - 1);
        const target = fwh.misc.keyMoveTarget(event.key, index, shownPaths.length, page);
        if (target === null) switch (event.key) {
        case 'ArrowRight':
            if (node && node.isFolder && collapsedFolders.delete(node.path))
                draw();
            event.preventDefault();
            return;
        case 'ArrowLeft':
            if (node && node.isFolder && !collapsedFolders.has(node.path)) {
                collapsedFolders.add(node.path);
                draw();
            }
            else if (node && node.path.includes('/')) {
                // to the folder above
                currentPath = node.path.slice(0, node.path.lastIndexOf('/'));
                draw();
            }
            event.preventDefault();
            return;
        case ' ':
            if (index >= 0) {
                if (event.ctrlKey || event.metaKey) {
                    if (!selectedPaths.delete(currentPath))
                        selectedPaths.add(currentPath);
                }
                else {
                    selectedPaths = new Set([currentPath]);
                }
                anchorPath = currentPath;
                draw();
            }
            event.preventDefault();
            return;
        case 'ContextMenu':
        case 'F10':
            if (node && ((event.key === 'ContextMenu') || event.shiftKey)) {
                event.preventDefault();
                const rect = rowsByPath.get(currentPath).getBoundingClientRect();
                showMenu({clientX: rect.left + 20, clientY: rect.bottom}, node);
            }
            return;
        default:
            return;
        }
        event.preventDefault();
        currentPath = shownPaths[target];
        if (event.shiftKey && (anchorPath !== null) && shownPaths.includes(anchorPath)) {
            const from = shownPaths.indexOf(anchorPath);
            selectedPaths = new Set(shownPaths.slice(Math.min(from, target), Math.max(from, target) + 1));
        }
        else if (!(event.ctrlKey || event.metaKey)) {
            anchorPath = currentPath;
            selectedPaths = new Set([currentPath]);
        }
        draw();
        const row = rowsByPath.get(currentPath);
        if (row)
            row.scrollIntoView({block: 'nearest'});
    };

    function draw() {
        if (!container)
            return;
        const body = document.createElement('div');
        body.className = 'fileTreeBody';
        body.setAttribute('role', 'rowgroup');
        rowsByPath.clear();
        shownPaths = [];
        if (root) {
            for (const {node, depth} of tree.visibleNodes(root, (path) => !collapsedFolders.has(path))) {
                const row = drawRow(node, depth, shownPaths.length);
                rowsByPath.set(node.path, row);
                shownPaths.push(node.path);
                body.appendChild(row);
            }
        }
        if ((currentPath !== null) && !rowsByPath.has(currentPath))
            currentPath = null;
        container.setAttribute('aria-rowcount', String(shownPaths.length + 1));
        if (currentPath !== null)
            container.setAttribute('aria-activedescendant', rowsByPath.get(currentPath).id);
        else
            container.removeAttribute('aria-activedescendant');
        const scroll = container.querySelector('.fileTreeBody');
        const top = scroll ? scroll.scrollTop : 0;
        container.replaceChildren(drawHeader(), body);
        body.scrollTop = top;
    }

    const load = (forHash, isCurrent) => fwh.properties.getJson('torrents/files', {hash: forHash}).then((files) => {
        if (!isCurrent())
            return;
        // drawn again only when something changed: an open priority list stays open
        const text = JSON.stringify(files);
        if (text === drawnData)
            return;
        drawnData = text;
        root = tree.build(files);
        nodesByPath.clear();
        for (const {node} of tree.visibleNodes(root, () => true))
            nodesByPath.set(node.path, node);
        // the same files as before: only the figures change, the rows stay
        const structure = JSON.stringify([...nodesByPath.keys()]);
        if (structure === drawnStructure) {
            for (const [path, row] of rowsByPath)
                row.fwhUpdate(nodesByPath.get(path));
            return;
        }
        drawnStructure = structure;
        selectedPaths = new Set([...selectedPaths].filter((path) => nodesByPath.has(path)));
        draw();
    });

    const poller = new fwh.properties.Poller(load, () => INTERVAL);

    const clear = () => {
        root = null;
        drawnData = null;
        drawnStructure = null;
        nodesByPath.clear();
        selectedPaths = new Set();
        currentPath = null;
        anchorPath = null;
        collapsedFolders.clear();
        draw();
    };

    fwh.properties.register('files', {
        init: () => {
            container = document.getElementById('filesTable');
            container.addEventListener('keydown', onKey);
            draw();
        },
        show: (forHash) => {
            hash = forHash;
            // a new selection waits a moment, so that running over the list loads nothing in between
            const sinceSelection = Date.now() - selectedAt;
            poller.start(forHash, (sinceSelection < AFTER_CHANGE) ? (AFTER_CHANGE - sinceSelection) : 0);
        },
        hide: () => poller.stop(),
        selectionChanged: () => {
            hash = fwh.properties.currentHash();
            selectedAt = Date.now();
        },
        clear,
    });
})();
