'use strict';

// ?hash=...&name=...: renames the torrent.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const field = document.getElementById('rename');
        field.value = dialog.args.get('name') || '';
        field.select();
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const name = field.value.trim();
            if (name === '')
                throw new Error('FWH_TR(Name cannot be empty)FWH_TR[CONTEXT=HttpServer]');
            return dialog.post('torrents/rename', {hash: dialog.args.get('hash') || '', name});
        });
    });
})();
