'use strict';

// Renames the rule "rule"; a name in "existing" (a JSON list) is taken.
document.addEventListener('DOMContentLoaded', () => {
    const host = fwh.host;
    const oldName = host.param('rule') || '';
    const existing = new Set(host.jsonParam('existing', []));
    const input = document.getElementById('rename');
    input.value = oldName;
    host.dialogForm(() => {
        const name = input.value.trim();
        if (name === '')
            return host.refuse('FWH_TR(Please type the new rule name)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        if (name === oldName)
            return name;
        if (existing.has(name))
            return host.refuse('FWH_TR(A rule with this name already exists, please choose another name.)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        return host.post('rss/renameRule', {ruleName: oldName, newRuleName: name}).then(() => name);
    });
    input.select();
});
