'use strict';

// ?action=create: a new category; ?action=createAndSet&hashes=a|b: a new
// category set on those torrents; ?action=edit&categoryName=N&savePath=P:
// the save path of an existing category.
(() => {
    const dialog = fwh.dialog;
    const $ = (id) => document.getElementById(id);

    document.addEventListener('DOMContentLoaded', () => {
        const action = dialog.args.get('action') || 'create';
        if (action === 'edit') {
            $('categoryName').value = dialog.args.get('categoryName') || '';
            $('categoryName').disabled = true;
            $('savePath').value = dialog.args.get('savePath') || '';
            $('savePath').focus();
        }
        dialog.onSubmit($('dialogForm'), () => {
            const category = $('categoryName').value.trim();
            const savePath = $('savePath').value.trim();
            if (category === '')
                throw new Error('FWH_TR(Category name cannot be empty)FWH_TR[CONTEXT=HttpServer]');
            if (action === 'edit')
                return dialog.post('torrents/editCategory', {category, savePath});
            const created = dialog.post('torrents/createCategory', {category, savePath});
            if (action !== 'createAndSet')
                return created;
            return created.then(() => dialog.post('torrents/setCategory', {hashes: dialog.hashes().join('|'), category}));
        });
    });
})();
