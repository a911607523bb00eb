'use strict';

// A sortable table that draws only the rows in view, so that thousands of
// torrents cost no more than a screenful. Rows are plain objects keyed by
// id; cells are always set as text.
window.fwh = window.fwh || {};

fwh.DynamicTable = class {
    static ROW_HEIGHT = 22;
    static count = 0;

    // columns: [{name, title, width, text(row), render(cell, row), sortValue(row), className}]
    constructor(container, {columns, storageKey, defaultSort}) {
        this.container = container;
        this.columns = columns;
        this.storageKey = storageKey;
        this.rows = new Map();
        this.filter = () => true;
        this.selected = new Set();
        this.lastClickedId = null;
        this.onSelectionChanged = () => {};
        this.onRowContextMenu = () => {};
        this.onRowDoubleClick = () => {};
        this.visibleIds = [];
        this.dirtyOrder = true;
        // Rows changed since the order was worked out: while they are few,
        // each is taken out of the order and put back where it now goes.
        this.changedIds = new Set();
        // id -> {id, value, seq, shown}: the sort value a row was
        // placed by, its place in the map and whether it is in visibleIds
        this.placement = new Map();
        // rows new since then -> their place in the map, which puts them last
        this.newSeqs = new Map();
        this.nextSeq = 0;
        this.collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
        // the row the keyboard is on; selection follows it unless Ctrl is held
        this.currentId = null;
        this.idPrefix = 'dynamicTable' + (++fwh.DynamicTable.count);
        // the drawn row elements, one per place in view, and the columns they were built for
        this.slots = [];
        this.slotColumns = [];
        this.slotTemplate = null;

        const layout = fwh.prefs.get(storageKey, {});
        this.widths = Object.assign({}, ...columns.map((c) => ({[c.name]: c.width || 100})), layout.widths || {});
        this.hidden = new Set(layout.hidden || columns.filter((c) => c.hiddenByDefault).map((c) => c.name));
        this.sortColumn = columns.some((c) => c.name === layout.sortColumn) ? layout.sortColumn : defaultSort;
        this.reverse = !!layout.reverse;

        // A grid for assistive technology: only the rows in view exist, so
        // the row count and each row's index tell the full size. The grid
        // keeps the focus and points at its current row.
        container.classList.add('dynamicTable');
        container.setAttribute('role', 'grid');
        container.setAttribute('aria-multiselectable', 'true');
        container.tabIndex = 0;
        this.header = document.createElement('div');
        this.header.className = 'dynamicTableHeader';
        this.header.setAttribute('role', 'row');
        this.header.setAttribute('aria-rowindex', '1');
        this.viewport = document.createElement('div');
        this.viewport.className = 'dynamicTableViewport';
        this.spacer = document.createElement('div');
        this.spacer.className = 'dynamicTableSpacer';
        this.body = document.createElement('div');
        this.body.className = 'dynamicTableBody';
        this.body.setAttribute('role', 'rowgroup');
        this.spacer.appendChild(this.body);
        this.viewport.appendChild(this.spacer);
        container.append(this.header, this.viewport);

        this.viewport.addEventListener('scroll', () => this.draw());
        window.addEventListener('resize', () => this.draw());
        container.addEventListener('keydown', (event) => this.handleKey(event));
        this.body.addEventListener('click', (event) => this.handleClick(event));
        this.body.addEventListener('dblclick', (event) => {
            const id = this.rowIdOf(event);
            if (id !== null)
                this.onRowDoubleClick(id, event);
        });
        this.body.addEventListener('contextmenu', (event) => {
            const id = this.rowIdOf(event);
            if (id === null)
                return;
            event.preventDefault();
            if (!this.selected.has(id))
                this.select([id]);
            this.onRowContextMenu(id, event);
        });
        this.buildHeader();
    }

    saveLayout() {
        fwh.prefs.set(this.storageKey, {
            widths: this.widths, hidden: [...this.hidden], sortColumn: this.sortColumn, reverse: this.reverse});
    }

    shownColumns() {
        return this.columns.filter((c) => !this.hidden.has(c.name));
    }

    gridTemplate() {
        return this.shownColumns().map((c) => this.widths[c.name] + 'px').join(' ');
    }

    buildHeader() {
        this.header.replaceChildren();
        this.header.style.gridTemplateColumns = this.gridTemplate();
        for (const column of this.shownColumns()) {
            const cell = document.createElement('div');
            cell.className = 'dynamicTableHeaderCell';
            cell.dataset.column = column.name;
            cell.setAttribute('role', 'columnheader');
            cell.textContent = column.title;
            if (column.name === this.sortColumn) {
                cell.classList.add(this.reverse ? 'sortedDesc' : 'sortedAsc');
                cell.setAttribute('aria-sort', this.reverse ? 'descending' : 'ascending');
            }
            cell.addEventListener('click', () => this.sortBy(column.name));

            const grip = document.createElement('span');
            grip.className = 'columnResizer';
            grip.setAttribute('aria-hidden', 'true');
            grip.addEventListener('click', (event) => event.stopPropagation());
            grip.addEventListener('pointerdown', (event) => this.startResize(event, column.name));
            cell.appendChild(grip);
            this.header.appendChild(cell);
        }
        this.header.addEventListener('contextmenu', (event) => this.showColumnMenu(event), {once: true});
    }

    showColumnMenu(event) {
        event.preventDefault();
        const items = this.columns.map((column) => ({
            text: column.title, checked: !this.hidden.has(column.name), action: () => {
                if (this.hidden.has(column.name))
                    this.hidden.delete(column.name);
                else if (this.shownColumns().length > 1)
                    this.hidden.add(column.name);
                this.saveLayout();
                this.buildHeader();
                this.draw(true);
            }}));
        fwh.ContextMenu.show(items, event.clientX, event.clientY, 'FWH_TR(Columns)FWH_TR[CONTEXT=HttpServer]');
        this.header.addEventListener('contextmenu', (e) => this.showColumnMenu(e), {once: true});
    }

    startResize(event, name) {
        event.preventDefault();
        event.stopPropagation();
        const startX = event.clientX;
        const startWidth = this.widths[name];
        const move = (e) => {
            this.widths[name] = Math.max(24, startWidth + e.clientX - startX);
            this.header.style.gridTemplateColumns = this.gridTemplate();
            this.draw(true);
        };
        const up = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
            this.saveLayout();
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
    }

    sortBy(name) {
        if (this.sortColumn === name)
            this.reverse = !this.reverse;
        else
            this.sortColumn = name;
        this.saveLayout();
        this.buildHeader();
        this.dirtyOrder = true;
        this.draw(true);
    }

    setFilter(filter) {
        this.filter = filter;
        this.dirtyOrder = true;
        this.draw(true);
    }

    clear() {
        this.rows.clear();
        this.placement.clear();
        this.changedIds.clear();
        this.newSeqs.clear();
        this.dirtyOrder = true;
    }

    // Merges the fields into the row; a field sent as null goes away.
    updateRow(id, fields) {
        let row = this.rows.get(id);
        if (!row) {
            row = {id};
            this.rows.set(id, row);
            this.added(id);
        }
        for (const [key, value] of Object.entries(fields)) {
            if (value === null)
                delete row[key];
            else
                row[key] = value;
        }
        this.changed(id);
    }

    // A new row made of the object itself, without a copy, for a caller
    // that hands the object over (a hundred thousand copies of fresh JSON
    // objects cost more than the rest of a full list); a row the table
    // has already takes the fields as updateRow does.
    takeRow(id, row) {
        if (this.rows.has(id)) {
            this.updateRow(id, row);
            return;
        }
        for (const key in row) {
            if (row[key] === null)
                delete row[key];
        }
        row.id = id;
        this.rows.set(id, row);
        this.added(id);
        this.changed(id);
    }

    removeRow(id) {
        this.rows.delete(id);
        if (this.selected.delete(id))
            this.onSelectionChanged();
        this.changed(id);
    }

    changed(id) {
        if (!this.dirtyOrder)
            this.changedIds.add(id);
    }

    added(id) {
        if (!this.dirtyOrder)
            this.newSeqs.set(id, this.nextSeq++);
    }

    rowIdOf(event) {
        const element = event.target.closest('.dynamicTableRow');
        return element ? element.dataset.id : null;
    }

    handleClick(event) {
        const id = this.rowIdOf(event);
        if (id === null)
            return;
        this.container.focus({preventScroll: true});
        this.currentId = id;
        if (event.shiftKey && (this.lastClickedId !== null)) {
            const from = this.visibleIds.indexOf(this.lastClickedId);
            const to = this.visibleIds.indexOf(id);
            if ((from >= 0) && (to >= 0)) {
                this.select(this.visibleIds.slice(Math.min(from, to), Math.max(from, to) + 1));
                return;
            }
        }
        if (event.ctrlKey || event.metaKey) {
            const ids = new Set(this.selected);
            if (ids.has(id))
                ids.delete(id);
            else
                ids.add(id);
            this.lastClickedId = id;
            this.select([...ids]);
            return;
        }
        this.lastClickedId = id;
        this.select([id]);
    }

    // Arrows, Home/End and PageUp/PageDown move the current row and select
    // it (Shift: the range from the anchor; Ctrl: the selection stays);
    // Space selects the current row (Ctrl: toggles it); Enter opens it;
    // the context-menu key or Shift+F10 shows its menu.
    handleKey(event) {
        if (event.target !== this.container)
            return;
        const ids = this.visibleIds;
        if (ids.length === 0)
            return;
        const index = ids.indexOf(this.currentId);
        const page = Math.max(1, Math.floor(this.viewport.clientHeight / fwh.DynamicTable.ROW_HEIGHT) - 1);
        const target = fwh.misc.keyMoveTarget(event.key, index, ids.length, page);
        if (target === null) switch (event.key) {
        case ' ':
        case 'Spacebar': {
            event.preventDefault();
            const id = ids[Math.max(0, index)];
            this.currentId = id;
            this.lastClickedId = id;
            if (event.ctrlKey || event.metaKey) {
                const selected = new Set(this.selected);
                if (!selected.delete(id))
                    selected.add(id);
                this.select([...selected]);
            }
            else {
                this.select([id]);
            }
            this.draw(true);
            return;
        }
        case 'Enter':
            if (index >= 0) {
                event.preventDefault();
                this.onRowDoubleClick(this.currentId, event);
            }
            return;
        case 'ContextMenu':
        case 'F10':
            if ((index >= 0) && ((event.key === 'ContextMenu') || event.shiftKey)) {
                event.preventDefault();
                const element = this.rowElement(this.currentId);
                const rect = element ? element.getBoundingClientRect() : this.viewport.getBoundingClientRect();
                if (!this.selected.has(this.currentId))
                    this.select([this.currentId]);
                this.onRowContextMenu(this.currentId, {clientX: rect.left + 20, clientY: rect.bottom, preventDefault: () => {}});
            }
            return;
        default:
            return;
        }
        event.preventDefault();
        this.moveTo(ids[target], event);
    }

    moveTo(id, event) {
        this.currentId = id;
        this.scrollToRow(id);
        if (event.shiftKey && (this.lastClickedId !== null) && this.visibleIds.includes(this.lastClickedId)) {
            const from = this.visibleIds.indexOf(this.lastClickedId);
            const to = this.visibleIds.indexOf(id);
            this.select(this.visibleIds.slice(Math.min(from, to), Math.max(from, to) + 1));
        }
        else if (!(event.ctrlKey || event.metaKey)) {
            this.lastClickedId = id;
            this.select([id]);
        }
        this.draw(true);
    }

    scrollToRow(id) {
        const index = this.visibleIds.indexOf(id);
        if (index < 0)
            return;
        const height = fwh.DynamicTable.ROW_HEIGHT;
        const top = index * height;
        if (top < this.viewport.scrollTop)
            this.viewport.scrollTop = top;
        else if ((top + height) > (this.viewport.scrollTop + this.viewport.clientHeight))
            this.viewport.scrollTop = top + height - this.viewport.clientHeight;
    }

    rowElement(id) {
        for (const element of this.body.children) {
            if (element.dataset.id === id)
                return element;
        }
        return null;
    }

    select(ids) {
        const selected = new Set(ids.filter((id) => this.rows.has(id)));
        // an unchanged selection keeps the row elements, so that the second
        // click of a double click still reaches its row
        if ((selected.size === this.selected.size) && [...selected].every((id) => this.selected.has(id)))
            return;
        this.selected = selected;
        this.draw(true);
        this.onSelectionChanged();
    }

    selectedIds() {
        return [...this.selected];
    }

    sortValue() {
        const column = this.columns.find((c) => c.name === this.sortColumn) || this.columns[0];
        return column.sortValue || ((row) => row[column.name]);
    }

    // The order of two placements: by sort value, ties by id and then by
    // the order of the map, as a stable sort of the map would have them.
    compare(a, b) {
        const va = a.value;
        const vb = b.value;
        let result;
        if ((typeof va === 'number') && (typeof vb === 'number'))
            result = va - vb;
        else
            result = this.collator.compare(String(va ?? ''), String(vb ?? ''));
        if (result !== 0)
            return result;
        // ties keep a stable order between polls
        result = this.collator.compare(a.id, b.id);
        return (result !== 0) ? result : (a.seq - b.seq);
    }

    // The ids the filter lets through, in order; remembers where each row went.
    sortedIds() {
        const value = this.sortValue();
        const placement = new Map();
        const shown = [];
        let seq = 0;
        for (const row of this.rows.values()) {
            const placed = {id: row.id, value: value(row), seq: seq++, shown: this.filter(row)};
            placement.set(row.id, placed);
            if (placed.shown)
                shown.push(placed);
        }
        this.placement = placement;
        this.nextSeq = seq;
        this.changedIds.clear();
        this.newSeqs.clear();
        shown.sort((a, b) => this.compare(a, b));
        if (this.reverse)
            shown.reverse();
        return shown.map((placed) => placed.id);
    }

    // Takes the changed rows out of visibleIds and puts back those the
    // filter lets through.
    placeChanged() {
        const value = this.sortValue();
        const order = this.reverse ? ((a, b) => this.compare(b, a)) : ((a, b) => this.compare(a, b));
        const ids = this.visibleIds;
        // where an id of visibleIds is, by the placements it was sorted by
        const placedAt = (i) => this.placement.get(ids[i]);
        const upperBound = (placed) => {
            let low = 0;
            let high = ids.length;
            while (low < high) {
                const middle = (low + high) >>> 1;
                if (order(placed, placedAt(middle)) < 0)
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };
        const changed = [...this.changedIds];
        const newSeqs = this.newSeqs;
        this.changedIds.clear();
        this.newSeqs = new Map();
        const leaving = [];
        const entering = [];
        for (const id of changed) {
            const old = this.placement.get(id);
            if (old && old.shown) {
                let index = upperBound(old) - 1;
                if (ids[index] !== id)
                    index = ids.indexOf(id);
                leaving.push(index);
            }
            const row = this.rows.get(id);
            if (row) {
                const seq = newSeqs.has(id) ? newSeqs.get(id) : (old ? old.seq : this.nextSeq++);
                entering.push({id, value: value(row), seq, shown: this.filter(row)});
            }
        }
        const shown = entering.filter((placed) => placed.shown).sort(order);
        // the places are found among the old placements, before any is replaced
        const places = shown.map(upperBound);
        for (const id of changed) {
            if (!this.rows.has(id))
                this.placement.delete(id);
        }
        for (const placed of entering)
            this.placement.set(placed.id, placed);
        if ((leaving.length === 0) && (shown.length === 0))
            return;

        // the new list in pieces: runs of the old one between the rows
        // that left, and the rows put back at their places
        leaving.sort((a, b) => a - b);
        const pieces = [];
        let from = 0;
        let skip = 0;
        const copyTo = (end) => {
            if (end > from) {
                pieces.push(ids.slice(from, end));
                from = end;
            }
        };
        for (let next = 0; next <= shown.length; ++next) {
            const place = (next < shown.length) ? places[next] : ids.length;
            while ((skip < leaving.length) && (leaving[skip] < place)) {
                copyTo(leaving[skip]);
                from = leaving[skip++] + 1;
            }
            copyTo(place);
            if (next < shown.length)
                pieces.push([shown[next].id]);
        }
        this.visibleIds = [].concat(...pieces);
    }

    // Draws the rows in view. The order is worked out again only after
    // a change to the rows, the filter or the sort.
    draw(force) {
        // many changed rows cost less sorted all again
        if ((this.changedIds.size > 0) && ((this.changedIds.size * 16) > Math.max(1024, this.rows.size)))
            this.dirtyOrder = true;
        if (this.dirtyOrder) {
            this.visibleIds = this.sortedIds();
            this.dirtyOrder = false;
            force = true;
        }
        else if (this.changedIds.size > 0) {
            this.placeChanged();
            force = true;
        }
        const height = fwh.DynamicTable.ROW_HEIGHT;
        this.spacer.style.height = (this.visibleIds.length * height) + 'px';
        if ((this.currentId !== null) && !this.rows.has(this.currentId))
            this.currentId = null;
        // the header is row 1
        this.container.setAttribute('aria-rowcount', String(this.visibleIds.length + 1));
        this.container.setAttribute('aria-colcount', String(this.shownColumns().length));
        const first = Math.max(0, Math.floor(this.viewport.scrollTop / height) - 5);
        const count = Math.ceil((this.viewport.clientHeight || 600) / height) + 10;
        const last = Math.min(this.visibleIds.length, first + count);
        if (!force && (first === this.drawnFirst) && (last === this.drawnLast))
            return;
        this.drawnFirst = first;
        this.drawnLast = last;

        // the row elements are kept and only what differs is written, as
        // rebuilding a screenful on every poll is most of an update's time
        const template = this.gridTemplate();
        const shown = this.shownColumns();
        if ((template !== this.slotTemplate) || (shown.length !== this.slotColumns.length)
                || shown.some((column, index) => column !== this.slotColumns[index])) {
            this.slots = [];
            this.slotTemplate = template;
            this.slotColumns = shown;
            this.body.replaceChildren();
        }
        const needed = Math.max(0, last - first);
        while (this.slots.length > needed)
            this.slots.pop().element.remove();
        if (this.slots.length < needed) {
            const fragment = document.createDocumentFragment();
            while (this.slots.length < needed) {
                const slot = this.newSlot(shown, template);
                this.slots.push(slot);
                fragment.appendChild(slot.element);
            }
            this.body.appendChild(fragment);
        }

        let activeId = null;
        for (let i = first; i < last; ++i) {
            const row = this.rows.get(this.visibleIds[i]);
            const slot = this.slots[i - first];
            const element = slot.element;
            const isSelected = this.selected.has(row.id);
            const isCurrent = row.id === this.currentId;
            const className = 'dynamicTableRow' + (isSelected ? ' selected' : '') + (isCurrent ? ' current' : '');
            if (slot.className !== className) {
                element.className = className;
                slot.className = className;
            }
            if (slot.rowId !== row.id) {
                element.dataset.id = row.id;
                slot.rowId = row.id;
            }
            if (slot.index !== i) {
                element.id = this.idPrefix + '-row' + i;
                element.setAttribute('aria-rowindex', String(i + 2));
                slot.index = i;
            }
            if (slot.selected !== isSelected) {
                element.setAttribute('aria-selected', String(isSelected));
                slot.selected = isSelected;
            }
            if (isCurrent)
                activeId = element.id;
            for (let c = 0; c < shown.length; ++c) {
                const column = shown[c];
                const cell = slot.cells[c];
                if (column.render) {
                    // for cells that are more than text (flags, bars); outside strings still go in as text
                    if (cell.firstChild)
                        cell.replaceChildren();
                    column.render(cell, row);
                }
                else {
                    const value = column.text ? column.text(row) : row[column.name];
                    const text = (value === undefined) ? '' : String(value);
                    if (slot.texts[c] !== text) {
                        cell.textContent = text;
                        slot.texts[c] = text;
                    }
                }
            }
        }
        this.body.style.transform = 'translateY(' + (first * height) + 'px)';
        if (activeId)
            this.container.setAttribute('aria-activedescendant', activeId);
        else
            this.container.removeAttribute('aria-activedescendant');
    }

    // An empty row element with its cells; draw fills it in.
    newSlot(shown, template) {
        const element = document.createElement('div');
        element.setAttribute('role', 'row');
        element.style.gridTemplateColumns = template;
        const cells = shown.map((column) => {
            const cell = document.createElement('div');
            cell.className = 'dynamicTableCell' + (column.className ? (' ' + column.className) : '');
            cell.dataset.column = column.name;
            cell.setAttribute('role', 'gridcell');
            element.appendChild(cell);
            return cell;
        });
        return {element, cells, texts: [], className: null, rowId: null, index: -1, selected: null};
    }
};
