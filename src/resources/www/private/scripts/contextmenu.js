'use strict';

// One context menu at a time. Items: {text, action, checked, disabled,
// separator, submenu, id}; texts are set as text. Opened from the keyboard
// or the mouse, it takes the focus and gives it back when it closes. The
// menu is named by the label it is shown with, a submenu by its entry.
window.fwh = window.fwh || {};

fwh.ContextMenu = (() => {
    let current = null;
    let returnFocus = null;
    let labelCount = 0;

    const close = () => {
        if (current) {
            const hadFocus = current.contains(document.activeElement);
            current.remove();
            current = null;
            if (hadFocus && returnFocus && document.contains(returnFocus))
                returnFocus.focus({preventScroll: true});
        }
        returnFocus = null;
    };

    const ENTRY = '[role="menuitem"], [role="menuitemcheckbox"]';
    const entriesOf = (menu) => [...menu.children].filter((entry) => entry.matches(ENTRY));

    const focusEntry = (menu, index) => {
        const entries = entriesOf(menu);
        if (entries.length > 0)
            entries[(index + entries.length) % entries.length].focus();
    };

    const openSubmenu = (entry) => {
        const submenu = entry.querySelector(':scope > .submenu');
        if (!submenu)
            return;
        entry.classList.add('open');
        entry.setAttribute('aria-expanded', 'true');
        focusEntry(submenu, 0);
    };

    const closeSubmenu = (entry) => {
        entry.classList.remove('open');
        entry.setAttribute('aria-expanded', 'false');
        entry.focus();
    };

    const onKey = (event) => {
        const entry = event.target.closest(ENTRY);
        if (!entry || !current || !current.contains(entry))
            return;
        const menu = entry.parentElement;
        const entries = entriesOf(menu);
        const index = entries.indexOf(entry);
        const parentEntry = menu.classList.contains('submenu') ? menu.parentElement : null;
        switch (event.key) {
        case 'ArrowDown':
            focusEntry(menu, index + 1);
            break;
        case 'ArrowUp':
            focusEntry(menu, index - 1);
            break;
        case 'Home':
            focusEntry(menu, 0);
            break;
        case 'End':
            focusEntry(menu, entries.length - 1);
            break;
        case 'ArrowRight':
            openSubmenu(entry);
            break;
        case 'ArrowLeft':
            if (parentEntry)
                closeSubmenu(parentEntry);
            break;
        case 'Enter':
        case ' ':
            if (entry.classList.contains('hasSubmenu'))
                openSubmenu(entry);
            else
                entry.click();
            break;
        case 'Escape':
            if (parentEntry)
                closeSubmenu(parentEntry);
            else
                close();
            break;
        case 'Tab':
            close();
            return;
        default:
            return;
        }
        event.preventDefault();
        event.stopPropagation();
    };

    // Entries with a submenu (item.submenu: more items) open it on hover.
    const build = (items) => {
        const menu = document.createElement('ul');
        menu.className = 'contextMenu';
        menu.setAttribute('role', 'menu');
        for (const item of items) {
            const entry = document.createElement('li');
            if (item.separator) {
                entry.className = 'separator';
                entry.setAttribute('role', 'separator');
                menu.appendChild(entry);
                continue;
            }
            entry.setAttribute('role', 'menuitem');
            entry.tabIndex = -1;
            entry.textContent = item.text;
            if (item.id)
                entry.dataset.menuId = item.id;
            if (item.checked !== undefined) {
                entry.classList.add(item.checked ? 'checked' : 'unchecked');
                entry.setAttribute('role', 'menuitemcheckbox');
                entry.setAttribute('aria-checked', String(!!item.checked));
            }
            if (item.disabled) {
                entry.classList.add('disabled');
                entry.setAttribute('aria-disabled', 'true');
            }
            else if (item.submenu) {
                entry.classList.add('hasSubmenu');
                entry.setAttribute('aria-haspopup', 'menu');
                entry.setAttribute('aria-expanded', 'false');
                // the entry and its submenu are named by the entry's text alone
                const label = document.createElement('span');
                label.id = 'contextMenuLabel' + (++labelCount);
                label.textContent = item.text;
                entry.replaceChildren(label);
                entry.setAttribute('aria-labelledby', label.id);
                const submenu = build(item.submenu);
                submenu.classList.add('submenu');
                submenu.setAttribute('aria-labelledby', label.id);
                entry.appendChild(submenu);
                entry.addEventListener('click', (event) => event.stopPropagation());
            }
            else {
                entry.addEventListener('click', (event) => {
                    event.stopPropagation();
                    close();
                    item.action();
                });
            }
            menu.appendChild(entry);
        }
        return menu;
    };

    const show = (items, x, y, label) => {
        const previous = (current && returnFocus) ? returnFocus : document.activeElement;
        close();
        const menu = build(items);
        menu.setAttribute('aria-label', label);
        menu.addEventListener('keydown', onKey);
        document.body.appendChild(menu);
        // kept inside the window
        const rect = menu.getBoundingClientRect();
        menu.style.left = Math.max(0, Math.min(x, window.innerWidth - rect.width)) + 'px';
        menu.style.top = Math.max(0, Math.min(y, window.innerHeight - rect.height)) + 'px';
        current = menu;
        returnFocus = previous;
        focusEntry(menu, 0);
    };

    document.addEventListener('click', close);
    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape')
            close();
    });
    window.addEventListener('blur', close);

    return {show, close};
})();
