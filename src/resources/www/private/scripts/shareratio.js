'use strict';

// ?hashes=a|b&ratio=R&minutes=M: the torrents' own share limits; -2 means
// the global limits, -1 no limit (also the values of the current limits).
(() => {
    const dialog = fwh.dialog;
    const USE_GLOBAL = -2;
    const NO_LIMIT = -1;
    const $ = (id) => document.getElementById(id);

    const refresh = () => {
        const custom = $('customLimit').checked;
        $('customLimits').disabled = !custom;
        $('ratio').disabled = !$('setRatio').checked;
        $('minutes').disabled = !$('setMinutes').checked;
    };

    const number = (id, message) => {
        const value = Number($(id).value);
        if (($(id).value.trim() === '') || !Number.isFinite(value) || (value < 0))
            throw new Error(message);
        return value;
    };

    const limits = () => {
        if ($('defaultLimit').checked)
            return {ratioLimit: USE_GLOBAL, seedingTimeLimit: USE_GLOBAL};
        if ($('noLimit').checked)
            return {ratioLimit: NO_LIMIT, seedingTimeLimit: NO_LIMIT};
        if (!$('setRatio').checked && !$('setMinutes').checked)
            throw new Error('FWH_TR(Set a ratio or a number of minutes)FWH_TR[CONTEXT=UpDownRatioDialog]');
        return {
            ratioLimit: $('setRatio').checked ? number('ratio', 'FWH_TR(Invalid ratio)FWH_TR[CONTEXT=UpDownRatioDialog]') : NO_LIMIT,
            seedingTimeLimit: $('setMinutes').checked
                ? Math.round(number('minutes', 'FWH_TR(Invalid number of minutes)FWH_TR[CONTEXT=UpDownRatioDialog]')) : NO_LIMIT,
        };
    };

    document.addEventListener('DOMContentLoaded', () => {
        const ratio = Number(dialog.args.get('ratio') ?? USE_GLOBAL);
        const minutes = Number(dialog.args.get('minutes') ?? USE_GLOBAL);
        if ((ratio === USE_GLOBAL) && (minutes === USE_GLOBAL)) {
            $('defaultLimit').checked = true;
        }
        else if ((ratio < 0) && (minutes < 0)) {
            $('noLimit').checked = true;
        }
        else {
            $('customLimit').checked = true;
            if (ratio >= 0) {
                $('setRatio').checked = true;
                $('ratio').value = ratio;
            }
            if (minutes >= 0) {
                $('setMinutes').checked = true;
                $('minutes').value = minutes;
            }
        }
        for (const id of ['defaultLimit', 'noLimit', 'customLimit', 'setRatio', 'setMinutes'])
            $(id).addEventListener('change', refresh);
        refresh();
        dialog.onSubmit($('dialogForm'), () => dialog.post('torrents/setShareLimits'
            , Object.assign({hashes: dialog.hashes().join('|')}, limits())));
    });
})();
