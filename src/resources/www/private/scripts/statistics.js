'use strict';

// The statistics window (views/statistics.html): figures from the server
// state the main window keeps from sync/maindata; it asks the server nothing.
(() => {
    const REFRESH_MS = 1000;
    const misc = fwh.misc;

    const text = (id, value) => {
        document.getElementById(id).textContent = value;
    };
    const percent = (value) => ((typeof value === 'number') ? value + '%' : '');
    const plain = (value) => ((value === undefined) || (value === null) ? '' : String(value));

    const refresh = () => {
        const state = window.parent.fwh.client.serverState();
        text('AlltimeUL', misc.friendlyUnit(state.alltime_ul));
        text('AlltimeDL', misc.friendlyUnit(state.alltime_dl));
        text('GlobalRatio', plain(state.global_ratio));
        text('TotalWastedSession', misc.friendlyUnit(state.total_wasted_session));
        text('TotalPeerConnections', plain(state.total_peer_connections));
        text('ReadCacheHits', percent(state.read_cache_hits === undefined ? undefined : Number(state.read_cache_hits)));
        text('TotalBuffersSize', misc.friendlyUnit(state.total_buffers_size));
        text('WriteCacheOverload', percent(state.write_cache_overload === undefined ? undefined : Number(state.write_cache_overload)));
        text('ReadCacheOverload', percent(state.read_cache_overload === undefined ? undefined : Number(state.read_cache_overload)));
        text('QueuedIOJobs', plain(state.queued_io_jobs));
        text('AverageTimeInQueue', (state.average_time_queue === undefined) ? ''
            : 'FWH_TR(%1 ms)FWH_TR[CONTEXT=StatsDialog]'.replace('%1', state.average_time_queue));
        text('TotalQueuedSize', misc.friendlyUnit(state.total_queued_size));
    };

    refresh();
    setInterval(refresh, REFRESH_MS);
})();
