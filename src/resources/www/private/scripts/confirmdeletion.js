'use strict';

// ?hashes=a|b: removes the torrents, with their files when asked.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const hashes = dialog.hashes();
        document.getElementById('confirmText').textContent = (hashes.length === 1)
            ? 'FWH_TR(Are you sure you want to remove the selected torrent from the transfer list?)FWH_TR[CONTEXT=HttpServer]'
            : 'FWH_TR(Are you sure you want to remove the %1 selected torrents from the transfer list?)FWH_TR[CONTEXT=HttpServer]'
                .replace('%1', hashes.length);
        document.getElementById('deleteFiles').checked = dialog.args.get('deleteFiles') === 'true';
        document.getElementById('submitButton').focus();
        dialog.onSubmit(document.getElementById('dialogForm'), () => dialog.post('torrents/delete', {
            hashes: hashes.join('|'),
            deleteFiles: document.getElementById('deleteFiles').checked ? 'true' : 'false',
        }));
    });
})();
