'use strict';

// Tabbed windows (options, about): the tab strip is a page of its own under
// views/ (served and translated like any page), put into the element
// `holderId`; each entry's data-tab names the .prefTab section it shows.
window.fwh = window.fwh || {};

fwh.viewTabs = (toolbarUrl, holderId, listId, firstTab) => fetch(toolbarUrl).then((response) => {
    if (!response.ok)
        throw new Error(response.statusText);
    return response.text();
}).then((text) => {
    const source = new DOMParser().parseFromString(text, 'text/html').getElementById(listId);
    const list = document.importNode(source, true);
    document.getElementById(holderId).appendChild(list);
    const strip = fwh.tabList(list, (link) => document.getElementById(link.dataset.tab));

    const showTab = (tabId) => {
        for (const tab of document.querySelectorAll('.prefTab'))
            tab.hidden = (tab.id !== tabId);
        for (const link of list.querySelectorAll('[data-tab]'))
            link.classList.toggle('selected', link.dataset.tab === tabId);
        strip.select((link) => link.dataset.tab === tabId);
    };

    for (const link of list.querySelectorAll('[data-tab]'))
        link.addEventListener('click', () => showTab(link.dataset.tab));
    showTab(firstTab);
    // the window put the focus on the page's first control before the
    // strip was there: the strip comes first
    const frame = window.frameElement;
    if (frame && frame.fwhInitialFocus && (frame.fwhInitialFocus === document.activeElement))
        list.querySelector('[role="tab"][tabindex="0"]').focus();
});
