#pragma once

#include <QElapsedTimer>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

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
};
