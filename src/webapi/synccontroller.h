#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "webserver/apicontroller.h"

class TorrentRecordCache;

// The "sync" scope: full and partial updates of a snapshot under a cycling
// response id, kept per web session.
class SyncController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    SyncController(IApplication *app, std::shared_ptr<TorrentRecordCache> records, QObject *parent = nullptr);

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
    // what this web session was last sent of a torrent
    struct SentRecord
    {
        QString id;
        quint64 version = 0;
        // its last activity held back: the record differs from the shared one
        bool heldBack = false;
    };

    QVariantHash torrentsSnapshot();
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
    std::shared_ptr<TorrentRecordCache> m_records;
    // keyed by the torrent object: its identifier is worked out at each rebuild
    QHash<const BitTorrent::Torrent *, SentRecord> m_sent;
    quint64 m_removals = 0;
    // of the shared records when this session last took them
    quint64 m_generation = 0;
    QVariantHash m_torrentsSnapshot;
};
