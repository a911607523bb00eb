// Session statistics from the engine's counters, and the all-time totals
// kept in "Fernwhistle-data".

#include "sessionimpl.h"

#include <array>
#include <chrono>
#include <utility>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session_stats.hpp>

#include <QSettings>
#include <QVariant>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"

using namespace BitTorrent;

namespace
{
    const QString STATS_FILE_NAME = u"Fernwhistle-data"_qs;
    const QString STATS_KEY = u"Stats/AllStats"_qs;
    const QString ALLTIME_DL_KEY = u"AlltimeDL"_qs;
    const QString ALLTIME_UL_KEY = u"AlltimeUL"_qs;

    // Shared by the whole process and read anew at each statistics alert, so a changed value
    // counts from the next alert on.
    qint64 allTimeStatsSaveIntervalMs = 15 * 60 * 1000;

    // The values index both METRIC_NAMES and m_metricIndices, so a new metric must go at the same
    // position here and in METRIC_NAMES. MetricCount has to stay last, as it gives the size of
    // both.
    enum Metric
    {
        HasIncomingConnections,
        SentPayloadBytes,
        RecvPayloadBytes,
        SentBytes,
        RecvBytes,
        SentIPOverheadBytes,
        RecvIPOverheadBytes,
        SentTrackerBytes,
        RecvTrackerBytes,
        RecvRedundantBytes,
        RecvFailedBytes,
        NumPeersConnected,
        NumPeersDownDisk,
        NumPeersUpDisk,
        DHTBytesIn,
        DHTBytesOut,
        DHTNodes,
        DiskBlocksInUse,
        NumBlocksHashed,
        NumReadOps,
        NumWriteOps,
        QueuedDiskJobs,
        DiskJobTime,

        MetricCount
    };

    const std::array<const char *, MetricCount> METRIC_NAMES {
        "net.has_incoming_connections",
        "net.sent_payload_bytes",
        "net.recv_payload_bytes",
        "net.sent_bytes",
        "net.recv_bytes",
        "net.sent_ip_overhead_bytes",
        "net.recv_ip_overhead_bytes",
        "net.sent_tracker_bytes",
        "net.recv_tracker_bytes",
        "net.recv_redundant_bytes",
        "net.recv_failed_bytes",
        "peer.num_peers_connected",
        "peer.num_peers_down_disk",
        "peer.num_peers_up_disk",
        "dht.dht_bytes_in",
        "dht.dht_bytes_out",
        "dht.dht_nodes",
        "disk.disk_blocks_in_use",
        "disk.num_blocks_hashed",
        "disk.num_read_ops",
        "disk.num_write_ops",
        "disk.queued_disk_jobs",
        "disk.disk_job_time"
    };

    // Bytes per second from two readings of a growing counter: 3000 bytes more in 1500000
    // microseconds give 2000. The multiplication comes first to keep precision in the integer
    // division. intervalUs must not be 0, which handleSessionStatsAlert() ensures by returning
    // early.
    qint64 rate(const qint64 current, const qint64 previous, const qint64 intervalUs)
    {
        return (current - previous) * 1000000 / intervalUs;
    }
}

void SessionImpl::setAllTimeStatsSaveInterval(const qint64 ms)
{
    allTimeStatsSaveIntervalMs = ms;
}

// The reference is to the live object, which the next statistics alert changes in place; copy it
// to keep a snapshot.
const SessionStatus &SessionImpl::status() const
{
    return m_status;
}

const CacheStatus &SessionImpl::cacheStatus() const
{
    return m_cacheStatus;
}

// Looks the names up once, so that each alert needs only an index. It must run before the first
// statistics alert is handled, because the handler reads m_metricIndices without checking its
// size. A name the engine does not know stays at -1.
void SessionImpl::initMetrics()
{
    m_metricIndices.assign(MetricCount, -1);
    for (int i = 0; i < MetricCount; ++i)
        m_metricIndices[i] = lt::find_metric_idx(METRIC_NAMES[i]);
}

void SessionImpl::handleSessionStatsAlert(const lt::session_stats_alert *alert)
{
    // Done before the early return below, so an alert that is dropped for its timestamp consumes
    // the flag too.
    consumeRefreshFlag();

    const qint64 intervalUs = std::chrono::duration_cast<std::chrono::microseconds>(alert->timestamp() - m_statsUpdateTime).count();
    // Nothing is stored for such an alert, not even its time, so the next one measures its rates
    // from the last alert that was accepted.
    if (intervalUs <= 0)
        return;
    m_statsUpdateTime = alert->timestamp();

    const auto counters = alert->counters();
    // a metric the engine does not know reads as 0
    const auto value = [this, &counters](const int metric) -> qint64
    {
        const int index = m_metricIndices[metric];
        return ((index >= 0) && (index < counters.size())) ? counters[index] : 0;
    };

    m_status.hasIncomingConnections = (value(HasIncomingConnections) != 0);

    const qint64 totalDownload = value(RecvBytes) + value(RecvIPOverheadBytes);
    const qint64 totalUpload = value(SentBytes) + value(SentIPOverheadBytes);
    const qint64 payloadDownload = value(RecvPayloadBytes);
    const qint64 payloadUpload = value(SentPayloadBytes);
    const qint64 ipOverheadDownload = value(RecvIPOverheadBytes);
    const qint64 ipOverheadUpload = value(SentIPOverheadBytes);
    const qint64 trackerDownload = value(RecvTrackerBytes);
    const qint64 trackerUpload = value(SentTrackerBytes);
    const qint64 dhtDownload = value(DHTBytesIn);
    const qint64 dhtUpload = value(DHTBytesOut);

    // Until the assignments further down, m_status still holds the readings of the previous alert.
    // All rates must be worked out before those are overwritten, or the differences would come out
    // as 0.
    m_status.payloadDownloadRate = rate(payloadDownload, m_status.totalPayloadDownload, intervalUs);
    m_status.payloadUploadRate = rate(payloadUpload, m_status.totalPayloadUpload, intervalUs);
    m_status.downloadRate = rate(totalDownload, m_status.totalDownload, intervalUs);
    m_status.uploadRate = rate(totalUpload, m_status.totalUpload, intervalUs);
    m_status.ipOverheadDownloadRate = rate(ipOverheadDownload, m_status.ipOverheadDownload, intervalUs);
    m_status.ipOverheadUploadRate = rate(ipOverheadUpload, m_status.ipOverheadUpload, intervalUs);
    m_status.dhtDownloadRate = rate(dhtDownload, m_status.dhtDownload, intervalUs);
    m_status.dhtUploadRate = rate(dhtUpload, m_status.dhtUpload, intervalUs);
    m_status.trackerDownloadRate = rate(trackerDownload, m_status.trackerDownload, intervalUs);
    m_status.trackerUploadRate = rate(trackerUpload, m_status.trackerUpload, intervalUs);

    m_status.totalPayloadDownload = payloadDownload;
    m_status.totalPayloadUpload = payloadUpload;
    m_status.ipOverheadDownload = ipOverheadDownload;
    m_status.ipOverheadUpload = ipOverheadUpload;
    m_status.dhtDownload = dhtDownload;
    m_status.dhtUpload = dhtUpload;
    m_status.trackerDownload = trackerDownload;
    m_status.trackerUpload = trackerUpload;
    m_status.totalWasted = value(RecvRedundantBytes) + value(RecvFailedBytes);
    // Uploading reads from the disk and downloading writes to it, hence the pairing of up with
    // read and down with write. Both figures count waiting peers, not jobs.
    m_status.diskReadQueue = value(NumPeersUpDisk);
    m_status.diskWriteQueue = value(NumPeersDownDisk);
    m_status.dhtNodes = value(DHTNodes);
    m_status.peersCount = value(NumPeersConnected);

    // the totals never go back, so the all-time figures never shrink
    if (totalDownload > m_status.totalDownload)
    {
        m_status.totalDownload = totalDownload;
        m_statsDirty = true;
    }
    if (totalUpload > m_status.totalUpload)
    {
        m_status.totalUpload = totalUpload;
        m_statsDirty = true;
    }

    // The stored part is what was loaded from the file, and saving leaves it alone. With 1000
    // stored and 200 in this session the file gets 1200; if the stored part were then raised to
    // 1200, the same 200 would be counted twice.
    m_status.allTimeDownload = m_storedAllTimeDownload + m_status.totalDownload;
    m_status.allTimeUpload = m_storedAllTimeUpload + m_status.totalUpload;

    // A clock that was never started counts as due, so the first alert with traffic saves at once.
    if (!m_statsClock.isValid() || m_statsClock.hasExpired(allTimeStatsSaveIntervalMs))
        saveAllTimeStats();

    m_cacheStatus.totalUsedBuffers = value(DiskBlocksInUse);
    m_cacheStatus.jobQueueLength = value(QueuedDiskJobs);
    // The average covers all jobs counted so far, not just those since the last alert: a job time
    // of 10000 over 4 jobs gives 2500. Before the first job it is 0, which avoids a division by
    // zero.
    const qint64 totalJobs = value(NumBlocksHashed) + value(NumReadOps) + value(NumWriteOps);
    m_cacheStatus.averageJobTime = (totalJobs > 0) ? (value(DiskJobTime) / totalJobs) : 0;

    // Emitted last, so that receivers find status() and cacheStatus() both filled from the same
    // alert.
    emit statsUpdated();
}

void SessionImpl::loadAllTimeStats()
{
    // Has to come before the file is opened, so that the values read below are the ones this call
    // leaves in place.
    SettingsStorage::discardInterruptedWrite(STATS_FILE_NAME);
    const std::unique_ptr<QSettings> settings = Profile::instance()->openSettings(STATS_FILE_NAME);
    const QVariant stored = settings->value(STATS_KEY);
    // written as a hash; a map holds the same
    QVariantHash totals = stored.toHash();
    if (stored.userType() == QMetaType::QVariantMap)
    {
        const QVariantMap map = stored.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            totals.insert(it.key(), it.value());
    }

    // A missing key or an unreadable number gives 0, so without a stored record the all-time
    // totals start from nothing.
    m_storedAllTimeDownload = totals.value(ALLTIME_DL_KEY).toLongLong();
    m_storedAllTimeUpload = totals.value(ALLTIME_UL_KEY).toLongLong();
}

void SessionImpl::saveAllTimeStats()
{
    // Returning here leaves the clock as it is. Once the interval has run out, the first alert
    // that brings new traffic is saved without a further wait.
    if (!m_statsDirty)
        return;

    const QVariantHash totals {
        {ALLTIME_DL_KEY, m_status.allTimeDownload},
        {ALLTIME_UL_KEY, m_status.allTimeUpload}};
    QString errorMessage;
    const bool written = SettingsStorage::writeSettingsFile(STATS_FILE_NAME, {{STATS_KEY, totals}}, &errorMessage);
    // Restarted whether or not the write succeeded, so a failing write is tried again after a full
    // interval and not at every alert.
    m_statsClock.start();
    if (!written)
    {
        // kept dirty: the next save tries again; one line per run of failures
        if (!std::exchange(m_statsWriteFailing, true))
            logMessage(tr("Couldn't save the all-time statistics. Error: %1").arg(errorMessage), Log::CRITICAL);
        return;
    }

    // Lets the next failure be logged again, as the start of a new run.
    m_statsWriteFailing = false;
    m_statsDirty = false;
}
