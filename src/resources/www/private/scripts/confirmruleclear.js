'use strict';

// Asks before the downloaded episodes of the rules in "rules" (a JSON list)
// are forgotten; the rule editor that opened it does the clearing.
document.addEventListener('DOMContentLoaded', () => {
    fwh.host.listNames(fwh.host.jsonParam('rules', []).filter((r) => typeof r === 'string'));
    fwh.dialog.onSubmit(document.getElementById('dialogForm'), () => true);
});
