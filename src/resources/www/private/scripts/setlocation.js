'use strict';

// ?hashes=a|b&path=...: moves the torrents' files to another folder.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const field = document.getElementById('setlocation');
        field.value = dialog.args.get('path') || '';
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const location = field.value.trim();
            if (location === '')
                throw new Error('FWH_TR(Save path is empty)FWH_TR[CONTEXT=HttpServer]');
            return dialog.post('torrents/setLocation', {hashes: dialog.hashes().join('|'), location});
        });
    });
})();
