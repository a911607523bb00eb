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
struct TorrentRecord;

// The "sync" scope: full and partial updates of a snapshot under a cycling
// response id, kept per web session.
class SyncController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncController)

public:
    SyncController(IApplication *app, std::shared_ptr<TorrentRecordCache> records, QObject *parent = nullptr);
    ~SyncController() override;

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
    // what a snapshot of this web session holds of a torrent
    struct SentTorrent
    {
        // null: not in the snapshot
        std::shared_ptr<const TorrentRecord> record;
        // may be held back from the record's
        qint64 lastActivity = 0;
    };

    QByteArray fullUpdateJson(const QVariantMap &syncData);
    void writeFullTorrents(QByteArray &text);
    void addTorrentChanges(const QSet<quint32> &changed, QVariantMap &syncData);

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
    int m_subscription = 0;
    // the torrents of the last sent main-data snapshot, by cache serial
    QHash<quint32, SentTorrent> m_sentTorrents;
    // where the last accepted snapshot held something else
    QHash<quint32, SentTorrent> m_acceptedTorrents;
};
