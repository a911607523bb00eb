'use strict';

// ?action=create: new tags; ?action=addToTorrents&hashes=a|b: tags (new or
// not) added to those torrents. Several tags are separated by commas.
(() => {
    const dialog = fwh.dialog;

    document.addEventListener('DOMContentLoaded', () => {
        const action = dialog.args.get('action') || 'create';
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const tags = document.getElementById('tagName').value.split(',').map((tag) => tag.trim())
                .filter((tag) => tag.length > 0);
            if (tags.length === 0)
                throw new Error('FWH_TR(Tag name cannot be empty)FWH_TR[CONTEXT=HttpServer]');
            if (action === 'addToTorrents')
                return dialog.post('torrents/addTags', {hashes: dialog.hashes().join('|'), tags: tags.join(',')});
            return dialog.post('torrents/createTags', {tags: tags.join(',')});
        });
    });
})();
