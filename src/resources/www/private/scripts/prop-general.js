'use strict';

// The General tab: the torrent's figures and its pieces.
(() => {
    const INTERVAL = 5000;
    const FAILED_INTERVAL = 10000;
    const misc = fwh.misc;
    let progressBar = null;
    let piecesBar = null;

    const set = (id, text) => {
        const element = document.getElementById(id);
        if (element)
            element.textContent = text;
    };

    const withTotal = (value, total) => value + ' (' + 'FWH_TR(%1 total)FWH_TR[CONTEXT=PropertiesWidget]'.replace('%1', total) + ')';

    const unitWithSession = (total, session) => misc.friendlyUnit(total) + ' ('
        + 'FWH_TR(%1 this session)FWH_TR[CONTEXT=PropertiesWidget]'.replace('%1', misc.friendlyUnit(session)) + ')';

    const speedWithAverage = (speed, average) => misc.friendlyUnit(speed, true) + ' ('
        + 'FWH_TR(%1 avg.)FWH_TR[CONTEXT=PropertiesWidget]'.replace('%1', misc.friendlyUnit(average, true)) + ')';

    // Web addresses in the comment become links; everything else is text.
    const setComment = (text) => {
        const element = document.getElementById('comment');
        element.replaceChildren();
        for (const part of String(text || '').split(/(\bhttps?:\/\/[^\s<>"']+)/i)) {
            if (part === '')
                continue;
            if (misc.isWebLink(part)) {
                const link = document.createElement('a');
                link.href = part;
                link.target = '_blank';
                link.rel = 'noopener noreferrer';
                link.textContent = part;
                element.appendChild(link);
            }
            else {
                element.appendChild(document.createTextNode(part));
            }
        }
    };

    const show = (p) => {
        const seeded = (p.seeding_time > 0)
            ? ' (' + 'FWH_TR(seeded for %1)FWH_TR[CONTEXT=PropertiesWidget]'.replace('%1', misc.friendlyDuration(p.seeding_time)) + ')'
            : '';
        set('time_elapsed', misc.friendlyDuration(p.time_elapsed) + seeded);
        set('eta', misc.friendlyDuration(p.eta));
        set('nb_connections', p.nb_connections + ' ('
            + 'FWH_TR(%1 max)FWH_TR[CONTEXT=PropertiesWidget]'.replace('%1', (p.nb_connections_limit < 0) ? '∞' : p.nb_connections_limit) + ')');
        set('total_downloaded', unitWithSession(p.total_downloaded, p.total_downloaded_session));
        set('total_uploaded', unitWithSession(p.total_uploaded, p.total_uploaded_session));
        set('seeds', withTotal(p.seeds, p.seeds_total));
        set('peers', withTotal(p.peers, p.peers_total));
        set('dl_speed', speedWithAverage(p.dl_speed, p.dl_speed_avg));
        set('up_speed', speedWithAverage(p.up_speed, p.up_speed_avg));
        set('dl_limit', misc.speedLimit(p.dl_limit));
        set('up_limit', misc.speedLimit(p.up_limit));
        set('total_wasted', misc.friendlyUnit(p.total_wasted));
        set('share_ratio', misc.friendlyRatio(p.share_ratio));
        set('reannounce', (p.reannounce >= 0) ? misc.friendlyDuration(p.reannounce) : '');
        set('last_seen', misc.friendlyDate(p.last_seen));

        set('torrent_name', p.name || '');
        set('total_size', (p.total_size >= 0) ? misc.friendlyUnit(p.total_size) : '');
        if (p.pieces_num > 0) {
            set('pieces', 'FWH_TR(%1 x %2 (have %3))FWH_TR[CONTEXT=PropertiesWidget]'
                .replace('%1', p.pieces_num).replace('%2', misc.friendlyUnit(p.piece_size)).replace('%3', p.pieces_have));
        }
        else {
            set('pieces', '');
        }
        set('created_by', p.created_by || '');
        set('addition_date', misc.friendlyDate(p.addition_date));
        set('completion_date', misc.friendlyDate(p.completion_date));
        set('creation_date', misc.friendlyDate(p.creation_date));
        set('is_private', p.is_private ? 'FWH_TR(Yes)FWH_TR[CONTEXT=PropertiesWidget]' : 'FWH_TR(No)FWH_TR[CONTEXT=PropertiesWidget]');
        set('infohash_v1', p.infohash_v1 || 'FWH_TR(N/A)FWH_TR[CONTEXT=PropertiesWidget]');
        set('infohash_v2', p.infohash_v2 || 'FWH_TR(N/A)FWH_TR[CONTEXT=PropertiesWidget]');
        set('save_path', p.save_path || '');
        setComment(p.comment);
        // the list's progress counts bytes of the wanted files; pieces are only a fallback
        const row = fwh.client.table().rows.get(p.hash);
        if (row && (typeof row.progress === 'number'))
            progressBar.setValue(row.progress);
        else
            progressBar.setValue((p.pieces_num > 0) ? (p.pieces_have / p.pieces_num) : 0);
    };

    const clear = () => {
        for (const element of document.querySelectorAll('#prop_general dd'))
            element.replaceChildren();
        set('propGeneralError', '');
        if (progressBar)
            progressBar.setValue(0);
        if (piecesBar)
            piecesBar.clear();
    };

    const load = (hash, isCurrent) => Promise.all([
        fwh.properties.getJson('torrents/properties', {hash}),
        fwh.properties.getJson('torrents/pieceStates', {hash}),
    ]).then(([properties, pieces]) => {
        if (!isCurrent())
            return;
        set('propGeneralError', '');
        show(properties);
        piecesBar.setPieces(pieces);
    }, (error) => {
        if (isCurrent())
            set('propGeneralError', 'FWH_TR(Unable to load the torrent properties.)FWH_TR[CONTEXT=PropertiesWidget]');
        throw error;
    });

    const poller = new fwh.properties.Poller(load, () => INTERVAL, () => FAILED_INTERVAL);

    fwh.properties.register('general', {
        init: () => {
            progressBar = new fwh.ProgressBar();
            document.getElementById('progress').appendChild(progressBar.element);
            piecesBar = new fwh.PiecesBar();
            document.getElementById('piecesBar').appendChild(piecesBar.element);
        },
        show: (hash) => poller.start(hash),
        hide: () => poller.stop(),
        clear,
    });
})();
