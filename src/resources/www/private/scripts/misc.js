'use strict';

// Formatting of the figures the web API sends. Every function takes the
// raw value and gives text; unknown or negative times give ''.
window.fwh = window.fwh || {};

fwh.misc = (() => {
    const UNITS = ['FWH_TR(B)FWH_TR[CONTEXT=misc]', 'FWH_TR(KiB)FWH_TR[CONTEXT=misc]', 'FWH_TR(MiB)FWH_TR[CONTEXT=misc]'
        , 'FWH_TR(GiB)FWH_TR[CONTEXT=misc]', 'FWH_TR(TiB)FWH_TR[CONTEXT=misc]', 'FWH_TR(PiB)FWH_TR[CONTEXT=misc]'
        , 'FWH_TR(EiB)FWH_TR[CONTEXT=misc]'];
    const MAX_ETA = 8640000;

    const friendlyUnit = (value, isSpeed) => {
        if ((typeof value !== 'number') || (value < 0))
            return 'FWH_TR(Unknown)FWH_TR[CONTEXT=misc]';
        let i = 0;
        while ((value >= 1024) && (i < (UNITS.length - 1))) {
            value /= 1024;
            ++i;
        }
        // rounded down, never up: 1023.99 KiB is not 1 MiB
        const precision = (i === 0) ? 0 : ((value < 100) ? 2 : 1);
        const factor = 10 ** precision;
        const text = (Math.floor(value * factor) / factor).toFixed(precision);
        return text + ' ' + UNITS[i] + (isSpeed ? 'FWH_TR(/s)FWH_TR[CONTEXT=misc]' : '');
    };

    const friendlyDuration = (seconds) => {
        if ((typeof seconds !== 'number') || (seconds < 0) || (seconds >= MAX_ETA))
            return '∞';
        if (seconds === 0)
            return '0';
        if (seconds < 60)
            return 'FWH_TR(< 1m)FWH_TR[CONTEXT=misc]';
        let minutes = Math.floor(seconds / 60);
        if (minutes < 60)
            return 'FWH_TR(%1m)FWH_TR[CONTEXT=misc]'.replace('%1', minutes);
        let hours = Math.floor(minutes / 60);
        minutes %= 60;
        if (hours < 24)
            return 'FWH_TR(%1h %2m)FWH_TR[CONTEXT=misc]'.replace('%1', hours).replace('%2', minutes);
        const days = Math.floor(hours / 24);
        hours %= 24;
        if (days < 100)
            return 'FWH_TR(%1d %2h)FWH_TR[CONTEXT=misc]'.replace('%1', days).replace('%2', hours);
        return '∞';
    };

    // Seconds since the epoch; 0 and negative values mean never or unknown.
    const friendlyDate = (seconds) => {
        if ((typeof seconds !== 'number') || (seconds <= 0))
            return '';
        return new Date(seconds * 1000).toLocaleString();
    };

    const friendlyPercentage = (value) => {
        if ((typeof value !== 'number') || (value < 0))
            return '';
        const percent = Math.min(100, Math.floor(value * 1000) / 10);
        return percent.toFixed(1) + '%';
    };

    const friendlyRatio = (value) => {
        if ((typeof value !== 'number') || (value < 0))
            return '';
        if (value > 9999)
            return '∞';
        return (Math.floor(value * 100) / 100).toFixed(2);
    };

    const speedLimit = (value) => ((typeof value === 'number') && (value > 0)) ? friendlyUnit(value, true) : '∞';

    // Only web addresses become links; anything else stays text.
    const isWebLink = (text) => /^https?:\/\//i.test(text);

    // The row a list's arrow, page, Home and End keys move to from index
    // (-1: none yet) among count rows, page rows at a time; null for other keys.
    const keyMoveTarget = (key, index, count, page) => {
        const last = count - 1;
        switch (key) {
        case 'ArrowDown': return (index < 0) ? 0 : Math.min(last, index + 1);
        case 'ArrowUp': return (index < 0) ? 0 : Math.max(0, index - 1);
        case 'PageDown': return (index < 0) ? 0 : Math.min(last, index + page);
        case 'PageUp': return (index < 0) ? 0 : Math.max(0, index - page);
        case 'Home': return 0;
        case 'End': return last;
        default: return null;
        }
    };

    return {friendlyUnit, friendlyDuration, friendlyDate, friendlyPercentage, friendlyRatio, speedLimit, isWebLink, keyMoveTarget};
})();
