'use strict';

// Changes the URL of one tracker of the torrent in the query.
document.addEventListener('DOMContentLoaded', () => {
    const query = new URLSearchParams(location.search);
    const hash = query.get('hash') || '';
    const origUrl = query.get('url') || '';
    const field = document.getElementById('trackerUrl');
    field.value = origUrl;
    field.select();
    window.parent.fwh.properties.bindDialog(document, 'trackersEditPage', () => {
        const newUrl = field.value.trim();
        if (newUrl.length === 0)
            return 'FWH_TR(Tracker URL:)FWH_TR[CONTEXT=TrackerListWidget]';
        return {action: 'torrents/editTracker', fields: {hash, origUrl, newUrl}};
    });
});
