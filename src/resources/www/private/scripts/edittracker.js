'use strict';

// ?hash=...&url=...: changes the URL of one tracker of the torrent.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const origUrl = dialog.args.get('url') || '';
        const field = document.getElementById('trackerUrl');
        field.value = origUrl;
        field.focus();
        field.select();
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const newUrl = field.value.trim();
            if (newUrl === '')
                throw new Error('FWH_TR(The tracker URL cannot be empty)FWH_TR[CONTEXT=TrackerListWidget]');
            return dialog.post('torrents/editTracker', {hash: dialog.args.get('hash') || '', origUrl, newUrl});
        });
    });
})();
