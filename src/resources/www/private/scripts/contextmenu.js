'use strict';

// One context menu at a time. Items: {text, action, checked, disabled,
// separator}; texts are set as text.
window.fwh = window.fwh || {};

fwh.ContextMenu = (() => {
    let current = null;

    const close = () => {
        if (current) {
            current.remove();
            current = null;
        }
    };

    const show = (items, x, y) => {
        close();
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
            if (item.checked !== undefined)
                entry.classList.add(item.checked ? 'checked' : 'unchecked');
            if (item.disabled)
                entry.classList.add('disabled');
            else {
                entry.addEventListener('click', (event) => {
                    event.stopPropagation();
                    close();
                    item.action();
                });
            }
            menu.appendChild(entry);
        }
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
