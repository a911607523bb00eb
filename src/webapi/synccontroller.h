#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "webserver/apicontroller.h"

// The "sync" scope: full and partial updates of a snapshot under a cycling
// response id, kept per web session.
class SyncController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    explicit SyncController(IApplication *app, QObject *parent = nullptr);

    static QVariantMap buildSyncResponse(int acceptedResponseId, const QVariantMap &data
        , QVariantMap &lastAcceptedData, QVariantMap &lastData);
    static void diffMap(const QVariantMap &prevData, const QVariantMap &data, QVariantMap &syncData);
    static void diffHash(QVariantHash prevData, const QVariantHash &data
        , QVariantMap &syncData, QVariantList &removedItems);
    static void diffList(QVariantList prevData, const QVariantList &data
        , QVariantList &addedItems, QVariantList &removedItems);

    // Tests shorten the 30 s between measurements.
    void setFreeSpaceMaxAgeForTesting(qint64 msecs);

private slots:
    void maindataAction();

private:
    struct CachedRecord
    {
        QString id;
        QVariantMap record;
        // the state moves with the engine's status; a changed one rebuilds
        // the record even if its update was missed
        BitTorrent::TorrentState state {};
        // the record as JSON, written when a full update first needs it
        QByteArray json;
    };

    void watchSession();
    void markChanged(const BitTorrent::Torrent *torrent);
    void forget(const BitTorrent::Torrent *torrent);
    QVariantHash torrentsSnapshot();
    QVariantHash trackersSnapshot();
    QByteArray fullUpdateJson(const QVariantMap &syncData);

    qint64 freeDiskSpace();
    void invokeChecker();

    qint64 m_freeDiskSpace = 0;
    QElapsedTimer m_freeDiskSpaceElapsedTimer;
    bool m_isFreeDiskSpaceCheckerRunning = false;
    qint64 m_freeSpaceMaxAge = 30000;

    QVariantMap m_lastMaindataResponse;
    QVariantMap m_lastAcceptedMaindataResponse;

private slots:
    void torrentPeersAction();

private:
    // one pair for every torrent the web session asks about
    QVariantMap m_lastPeersResponse;
    QVariantMap m_lastAcceptedPeersResponse;
    // Records of torrents the session has not reported changed since they
    // were built are reused: the same answer as a rebuild, without one.
    // keyed by the torrent object: its identifier is worked out at each call
    QHash<const BitTorrent::Torrent *, CachedRecord> m_recordCache;
    QSet<const BitTorrent::Torrent *> m_changedTorrents;
    // the session-wide share limits behind every torrent's own
    qreal m_globalMaxRatio = 0;
    int m_globalMaxSeedingMinutes = 0;
    QVariantHash m_torrentsSnapshot;
    // tracker URL -> ids, rebuilt only after a change to some torrent's
    // trackers or to the set of torrents
    QVariantHash m_trackersSnapshot;
    bool m_trackersChanged = true;
};
