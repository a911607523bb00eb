'use strict';

// Shared by the dialog pages: their arguments from the query string, API
// calls, error text and closing the modal window that holds the page.
window.fwh = window.fwh || {};

fwh.dialog = (() => {
    const args = new URLSearchParams(location.search);

    const main = () => {
        try {
            return ((window.parent !== window) && window.parent.fwh) || null;
        }
        catch (e) {
            return null;
        }
    };

    const close = () => {
        const parent = main();
        if (parent && parent.Window)
            parent.Window.close(document.body.dataset.windowId);
    };

    // The main window polls soon after a change.
    const changed = () => {
        const parent = main();
        if (parent && parent.client)
            parent.client.pollSoon();
    };

    // An opener that waits for the dialog's answer (fwh.host.openDialog)
    // gets the result of its work.
    const accepted = (result) => {
        const frame = window.frameElement;
        if (frame && (typeof frame.fwhAccept === 'function'))
            frame.fwhAccept(result);
    };

    const showError = (text) => {
        document.getElementById('dialogError').textContent = text || '';
    };

    const check = (response) => response.text().then((text) => {
        if (!response.ok)
            throw new Error(text || response.statusText);
        return text;
    });

    // fields: an object, URLSearchParams or FormData (multipart)
    const post = (action, fields) => {
        const body = ((fields instanceof FormData) || (fields instanceof URLSearchParams))
            ? fields : new URLSearchParams(fields || {});
        return fetch('api/v2/' + action, {method: 'POST', body}).then(check);
    };

    const get = (action, fields) => {
        const query = new URLSearchParams(fields || {}).toString();
        return fetch('api/v2/' + action + (query ? ('?' + query) : '')).then(check).then((text) => JSON.parse(text));
    };

    const hashes = () => (args.get('hashes') || '').split('|').filter((hash) => hash.length > 0);

    // The form's submission runs work (a promise); success closes the
    // window and asks for a poll, a failure shows its text and keeps the
    // dialog open.
    const onSubmit = (form, work) => {
        form.addEventListener('submit', (event) => {
            event.preventDefault();
            const buttons = form.querySelectorAll('button[type="submit"]');
            for (const button of buttons)
                button.disabled = true;
            showError('');
            Promise.resolve().then(work).then((result) => {
                accepted(result);
                changed();
                close();
            }, (error) => {
                showError(error.message);
                for (const button of buttons)
                    button.disabled = false;
            });
        });
    };

    // The focus and Escape are the modal window's (fwh.Window).
    document.addEventListener('DOMContentLoaded', () => {
        for (const button of document.querySelectorAll('[data-dialog="cancel"]'))
            button.addEventListener('click', close);
    });

    return {args, hashes, close, changed, showError, post, get, onSubmit};
})();
