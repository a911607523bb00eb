'use strict';

// Tabbed windows (options, about): the tab strip is a page of its own under
// views/ (served and translated like any page), put into the element
// `holderId`; each entry's data-tab names the .prefTab section it shows.
window.fwh = window.fwh || {};

fwh.viewTabs = (toolbarUrl, holderId, listId, firstTab) => {
    const showTab = (tabId) => {
        for (const tab of document.querySelectorAll('.prefTab'))
            tab.hidden = (tab.id !== tabId);
        for (const link of document.querySelectorAll('#' + listId + ' [data-tab]')) {
            const selected = (link.dataset.tab === tabId);
            link.classList.toggle('selected', selected);
            link.setAttribute('aria-selected', String(selected));
        }
    };

    return fetch(toolbarUrl).then((response) => {
        if (!response.ok)
            throw new Error(response.statusText);
        return response.text();
    }).then((text) => {
        const list = new DOMParser().parseFromString(text, 'text/html').getElementById(listId);
        document.getElementById(holderId).appendChild(document.importNode(list, true));
        for (const link of document.querySelectorAll('#' + listId + ' [data-tab]'))
            link.addEventListener('click', () => showTab(link.dataset.tab));
        showTab(firstTab);
    });
};
