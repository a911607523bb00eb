'use strict';

// ?hash=...: adds trackers, one URL a line (an empty line starts a new
// tier), to the torrent.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const field = document.getElementById('trackersUrls');
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            if (field.value.trim() === '')
                throw new Error('FWH_TR(No tracker entered)FWH_TR[CONTEXT=TrackersAdditionDialog]');
            return dialog.post('torrents/addTrackers', {hash: dialog.args.get('hash') || '', urls: field.value});
        });
    });
})();
