'use strict';

// One context menu at a time. Items: {text, action, checked, disabled,
// separator, submenu, id}; texts are set as text.
window.fwh = window.fwh || {};

fwh.ContextMenu = (() => {
    let current = null;

    const close = () => {
        if (current) {
            current.remove();
            current = null;
        }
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
                menu.appendChild(entry);
                continue;
            }
            entry.setAttribute('role', 'menuitem');
            entry.textContent = item.text;
            if (item.id)
                entry.dataset.menuId = item.id;
            if (item.checked !== undefined)
                entry.classList.add(item.checked ? 'checked' : 'unchecked');
            if (item.disabled) {
                entry.classList.add('disabled');
            }
            else if (item.submenu) {
                entry.classList.add('hasSubmenu');
                entry.setAttribute('aria-haspopup', 'true');
                const submenu = build(item.submenu);
                submenu.classList.add('submenu');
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

    const show = (items, x, y) => {
        close();
        const menu = build(items);
        document.body.appendChild(menu);
        // kept inside the window
        const rect = menu.getBoundingClientRect();
        menu.style.left = Math.max(0, Math.min(x, window.innerWidth - rect.width)) + 'px';
        menu.style.top = Math.max(0, Math.min(y, window.innerHeight - rect.height)) + 'px';
        current = menu;
    };

    document.addEventListener('click', close);
    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape')
            close();
    });
    window.addEventListener('blur', close);

    return {show, close};
})();
