'use strict';

// Pages that live inside the main window (the views of the Search and RSS
// tabs and their dialogs) reach it through here: its modal windows, the web
// API, and the arguments of their own URL. Dialog pages close through
// dialog.js.
window.fwh = window.fwh || {};

fwh.host = (() => {
    // The main window is the nearest frame above that has the modal windows.
    const main = () => {
        let candidate = window;
        for (;;) {
            try {
                if (candidate.fwh && candidate.fwh.Window)
                    return candidate;
            }
            catch (e) {
                return null;    // a foreign frame: not ours
            }
            if (candidate.parent === candidate)
                return null;
            candidate = candidate.parent;
        }
    };

    // The root of the web UI, one folder above this script's own address,
    // whichever folder the page comes from.
    const ROOT = new URL('../', document.currentScript.src);

    const apiUrl = (action) => new URL('api/v2/' + action, ROOT).href;

    const failed = (response) => response.text().then((text) => {
        throw new Error(text || response.statusText || String(response.status));
    });

    const get = (action, fields) => {
        const query = fields ? ('?' + new URLSearchParams(fields)) : '';
        return fetch(apiUrl(action) + query).then((response) => (response.ok ? response : failed(response)));
    };

    const getJson = (action, fields) => get(action, fields).then((response) => response.json());

    const post = (action, fields) => fetch(apiUrl(action), {method: 'POST', body: new URLSearchParams(fields || {})})
        .then((response) => (response.ok ? response : failed(response)));

    const param = (name) => new URLSearchParams(location.search).get(name);

    // A JSON argument of the URL; a damaged one gives the fallback.
    const jsonParam = (name, fallback) => {
        try {
            const value = JSON.parse(param(name));
            return (value === null) ? fallback : value;
        }
        catch (e) {
            return fallback;
        }
    };

    // Opens a dialog page in a modal window of the main window; its window
    // id is the page's name and "Page", as its body says. onAccept gets the
    // result of the dialog's work once it succeeded, not on cancel.
    const openDialog = (options, onAccept) => {
        const top = main();
        if (!top)
            return null;
        const page = options.url.replace(/[?#].*$/, '').replace(/^.*\//, '').replace(/\.html$/, '');
        const frame = top.fwh.Window.show(Object.assign({id: page + 'Page'}, options));
        frame.fwhAccept = onAccept || null;
        return frame;
    };

    const isWebLink = (text) => /^https?:\/\//i.test(String(text || '').trim());
    const isMagnet = (text) => /^magnet:\?/i.test(String(text || '').trim());

    // The add-links dialog with one link in its list.
    const openAddLinks = (link) => openDialog({
        title: 'FWH_TR(Download from URLs)FWH_TR[CONTEXT=downloadFromURL]',
        url: 'download.html?urls=' + encodeURIComponent(link),
        width: 560,
        height: 620,
    });

    // Torrents from outside data: web addresses and magnet links go to the
    // add-links dialog (the daemon fetches the file), nothing else does.
    const downloadTorrent = (link) => {
        if (isWebLink(link) || isMagnet(link)) {
            openAddLinks(String(link).trim());
            return true;
        }
        return false;
    };

    // A page of outside data opens only when it is a web address.
    const openWebPage = (link) => {
        if (!isWebLink(link))
            return false;
        window.open(String(link).trim(), '_blank', 'noopener,noreferrer');
        return true;
    };

    // A link element for outside data, or plain text when it is not a web
    // address.
    const linkOrText = (doc, text, link) => {
        if (!isWebLink(link)) {
            const span = doc.createElement('span');
            span.textContent = text;
            return span;
        }
        const anchor = doc.createElement('a');
        anchor.href = String(link).trim();
        anchor.target = '_blank';
        anchor.rel = 'noopener noreferrer';
        anchor.textContent = text;
        return anchor;
    };

    // A page shown inside a panel of this page; made on first use and kept.
    // Gives the frame and whether it was made now.
    const embeddedFrame = (panel, id, title, src) => {
        let frame = panel.querySelector('iframe');
        if (frame)
            return {frame, created: false};
        frame = document.createElement('iframe');
        frame.className = 'embeddedFrame';
        frame.id = id;
        frame.title = title;
        frame.src = src;
        panel.appendChild(frame);
        return {frame, created: true};
    };

    // Fills the dialog's list (#itemList) with names, as text.
    const listNames = (names) => {
        const list = document.getElementById('itemList');
        list.replaceChildren(...names.map((name) => {
            const entry = document.createElement('li');
            entry.textContent = name;
            return entry;
        }));
    };

    // One request per name, in order; the first failure ends the run.
    const postEach = (names, action, fields) => names.reduce(
        (previous, name) => previous.then(() => post(action, fields(name))), Promise.resolve());

    return {main, apiUrl, get, getJson, post, param, jsonParam, openDialog, openAddLinks, downloadTorrent, openWebPage
        , linkOrText, embeddedFrame, isWebLink, isMagnet, listNames, postEach};
})();
