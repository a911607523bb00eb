'use strict';

// Browser-side settings: kept in the browser's local storage, never sent to
// the server.
window.fwh = window.fwh || {};

fwh.prefs = (() => {
    const PREFIX = 'fernwhistle.';

    const get = (key, defaultValue) => {
        try {
            const text = localStorage.getItem(PREFIX + key);
            return (text === null) ? defaultValue : JSON.parse(text);
        }
        catch (e) {
            return defaultValue;
        }
    };

    const set = (key, value) => {
        try {
            localStorage.setItem(PREFIX + key, JSON.stringify(value));
        }
        catch (e) {
            // storage full or disabled: the setting lasts for this page only
        }
    };

    return {get, set};
})();
