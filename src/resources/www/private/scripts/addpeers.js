'use strict';

// ?hash=...: adds peers, one address a line, to the torrent.
(() => {
    const dialog = fwh.dialog;
    document.addEventListener('DOMContentLoaded', () => {
        const field = document.getElementById('peers');
        dialog.onSubmit(document.getElementById('dialogForm'), () => {
            const peers = field.value.split('\n').map((line) => line.trim()).filter((line) => line.length > 0);
            if (peers.length === 0)
                throw new Error('FWH_TR(No peer entered)FWH_TR[CONTEXT=PeersAdditionDialog]');
            return dialog.post('torrents/addPeers', {hashes: dialog.args.get('hash') || '', peers: peers.join('|')});
        });
    });
})();
