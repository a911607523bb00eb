'use strict';

// A new download rule. "existing" (a JSON list) holds the names taken: a
// rule saved under one of them would replace that rule.
document.addEventListener('DOMContentLoaded', () => {
    const dialog = fwh.dialog;
    const existing = new Set(fwh.host.jsonParam('existing', []));
    dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const name = document.getElementById('name').value.trim();
        if (name === '')
            throw new Error('FWH_TR(Please type the name of the new download rule.)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        if (existing.has(name))
            throw new Error('FWH_TR(A rule with this name already exists, please choose another name.)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        return dialog.post('rss/setRule', {ruleName: name, ruleDef: JSON.stringify({enabled: true})}).then(() => name);
    });
});
