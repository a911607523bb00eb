'use strict';

// A strip of tabs for the keyboard and assistive technology. Only the
// selected tab is in the Tab order; Left, Right, Home and End move to
// another tab and show it (through its click, so the strip's owner keeps
// one way of switching), Enter and Space show the focused one. Each tab
// names the panel it shows and the panel is labelled by its tab.
window.fwh = window.fwh || {};

fwh.tabList = (list, panelOf) => {
    list.setAttribute('role', 'tablist');
    const tabs = () => [...list.querySelectorAll('[role="tab"]')].filter((tab) => !tab.hidden);
    let count = 0;

    const link = (tab) => {
        if (!tab.id)
            tab.id = list.id + '-tab' + (++count);
        const panel = panelOf ? panelOf(tab) : null;
        if (!panel)
            return;
        panel.setAttribute('role', 'tabpanel');
        panel.setAttribute('aria-labelledby', tab.id);
        tab.setAttribute('aria-controls', panel.id);
    };

    // Marks the selected tab (a tab element, or a test on one).
    const select = (selected) => {
        const isSelected = (typeof selected === 'function') ? selected : ((tab) => tab === selected);
        const shown = tabs();
        let focusable = null;
        for (const tab of list.querySelectorAll('[role="tab"]')) {
            link(tab);
            const on = isSelected(tab);
            tab.setAttribute('aria-selected', String(on));
            tab.tabIndex = -1;
            if (on && shown.includes(tab))
                focusable = tab;
        }
        // a strip with no shown tab selected still takes the focus
        if (!focusable && (shown.length > 0))
            focusable = shown[0];
        if (focusable)
            focusable.tabIndex = 0;
    };

    list.addEventListener('keydown', (event) => {
        const tab = event.target.closest('[role="tab"]');
        if (!tab || (tab.closest('[role="tablist"]') !== list) || event.altKey || event.ctrlKey || event.metaKey)
            return;
        const shown = tabs();
        const at = shown.indexOf(tab);
        let next = null;
        switch (event.key) {
        case 'ArrowRight':
            next = shown[(at + 1) % shown.length];
            break;
        case 'ArrowLeft':
            next = shown[(at - 1 + shown.length) % shown.length];
            break;
        case 'Home':
            next = shown[0];
            break;
        case 'End':
            next = shown[shown.length - 1];
            break;
        case 'Enter':
        case ' ':
            if (event.target !== tab)
                return;     // a control inside the tab (a close button) does its own
            next = tab;
            break;
        default:
            return;
        }
        event.preventDefault();
        if (!next)
            return;
        next.focus();
        next.click();
    });

    return {select, tabs};
};
