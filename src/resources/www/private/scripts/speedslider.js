'use strict';

// The slider of the speed limit dialogs: a range and a number field in
// KiB/s kept in step, started from the current limit (0: unlimited) of
// the torrents or, with hashes "global", of the whole session.
window.fwh = window.fwh || {};

fwh.SpeedSlider = (() => {
    const MIN_RANGE = 10000;   // KiB/s

    // direction: "download" or "upload"
    const currentLimit = (direction, hashes) => {
        const action = (direction === 'upload') ? 'uploadLimit' : 'downloadLimit';
        if ((hashes.length === 1) && (hashes[0] === 'global'))
            return fwh.dialog.get('transfer/' + action).then((value) => Number(value));
        return fwh.dialog.get('torrents/' + action, {hashes: hashes.join('|')}).then((limits) => {
            // several torrents with different limits start from unlimited
            const values = [...new Set(Object.values(limits).map(Number))];
            return (values.length === 1) ? values[0] : 0;
        });
    };

    const init = (direction, hashes) => {
        const slider = document.getElementById('limitSlider');
        const field = document.getElementById('limitValue');
        const set = (kib) => {
            const value = Math.max(0, Math.round(kib));
            if (value > Number(slider.max))
                slider.max = value;
            slider.value = value;
            field.value = value;
        };
        slider.addEventListener('input', () => { field.value = slider.value; });
        field.addEventListener('input', () => {
            const value = Number(field.value);
            if (Number.isFinite(value) && (value >= 0)) {
                if (value > Number(slider.max))
                    slider.max = value;
                slider.value = value;
            }
        });
        return currentLimit(direction, hashes).then((bytes) => {
            const kib = (bytes > 0) ? (bytes / 1024) : 0;
            slider.max = Math.max(MIN_RANGE, Math.ceil(kib * 2));
            set(kib);
        });
    };

    // The chosen limit in bytes/s, 0 for unlimited.
    const value = () => {
        const kib = Number(document.getElementById('limitValue').value);
        if (!Number.isFinite(kib) || (kib < 0))
            throw new Error('FWH_TR(Invalid speed limit)FWH_TR[CONTEXT=HttpServer]');
        return Math.round(kib * 1024);
    };

    return {init, value};
})();
