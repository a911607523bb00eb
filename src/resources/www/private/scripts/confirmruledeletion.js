'use strict';

// Removes the download rules listed in "rules" (a JSON list).
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const rules = host.jsonParam('rules', []).filter((r) => typeof r === 'string');
    host.listNames(rules);
    fwh.dialog.onSubmit(document.getElementById('dialogForm')
        , () => host.postEach(rules, 'rss/removeRule', (ruleName) => ({ruleName})));
});
