'use strict';

// Adds trackers, one URL a line (an empty line starts a new tier), to the
// torrent in the query.
document.addEventListener('DOMContentLoaded', () => {
    const hash = new URLSearchParams(location.search).get('hash') || '';
    const field = document.getElementById('trackersUrls');
    field.focus();
    window.parent.fwh.properties.bindDialog(document, 'trackersPage', () => {
        if (field.value.trim().length === 0)
            return 'FWH_TR(List of trackers to add (one per line):)FWH_TR[CONTEXT=TrackersAdditionDialog]';
        return {action: 'torrents/addTrackers', fields: {hash, urls: field.value}};
    });
});
