'use strict';

// Adds peers, one address a line, to the torrent in the query.
document.addEventListener('DOMContentLoaded', () => {
    const hash = new URLSearchParams(location.search).get('hash') || '';
    const field = document.getElementById('peers');
    field.focus();
    window.parent.fwh.properties.bindDialog(document, 'addPeersPage', () => {
        const peers = field.value.split('\n').map((line) => line.trim()).filter((line) => line.length > 0);
        if (peers.length === 0)
            return 'FWH_TR(No peer entered)FWH_TR[CONTEXT=PeersAdditionDialog]';
        return {action: 'torrents/addPeers', fields: {hashes: hash, peers: peers.join('|')}};
    });
});
