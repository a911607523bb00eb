'use strict';

// "downloadlimit.html" and "uploadlimit.html": ?hashes=a|b sets the limit
// of those torrents, ?hashes=global the session's global limit.
(() => {
    const dialog = fwh.dialog;

    document.addEventListener('DOMContentLoaded', () => {
        const direction = document.body.dataset.direction;
        const hashes = dialog.hashes();
        const global = (hashes.length === 1) && (hashes[0] === 'global');
        const action = (direction === 'upload') ? 'setUploadLimit' : 'setDownloadLimit';
        fwh.SpeedSlider.init(direction, hashes).catch((error) => dialog.showError(error.message));
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const limit = String(fwh.SpeedSlider.value());
            if (global)
                return dialog.post('transfer/' + action, {limit});
            return dialog.post('torrents/' + action, {hashes: hashes.join('|'), limit});
        });
    });
})();
