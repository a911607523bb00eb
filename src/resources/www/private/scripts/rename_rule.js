'use strict';

// Renames the rule "rule"; a name in "existing" (a JSON list) is taken.
document.addEventListener('DOMContentLoaded', () => {
    const dialog = fwh.dialog;
    const oldName = dialog.args.get('rule') || '';
    const existing = new Set(fwh.host.jsonParam('existing', []));
    const input = document.getElementById('rename');
    input.value = oldName;
    input.select();
    dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const name = input.value.trim();
        if (name === '')
            throw new Error('FWH_TR(Please type the new rule name)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        if (name === oldName)
            return name;
        if (existing.has(name))
            throw new Error('FWH_TR(A rule with this name already exists, please choose another name.)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        return dialog.post('rss/renameRule', {ruleName: oldName, newRuleName: name}).then(() => name);
    });
});
