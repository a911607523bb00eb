#pragma once

// A small session for driving TorrentImpl objects over a real loopback
// engine session: it routes alerts and status updates, runs storage moves,
// answers the metadata file search at once and records every event.

#include <functional>
#include <memory>
#include <utility>

#include <libtorrent/fwd.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/session.hpp>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "torrent/storedtorrentparams.h"
#include "torrent/torrentimpl.h"
#include "torrent/torrentimplsession.h"

class TorrentImplTestSession final : public QObject, public BitTorrent::TorrentImplSession
{
    Q_DISABLE_COPY_MOVE(TorrentImplTestSession)

public:
    explicit TorrentImplTestSession(QObject *parent = nullptr);
    ~TorrentImplTestSession() override;

    lt::session *nativeSession() const;
    int listenPort() const;

    // Adds the torrent to the engine and returns its object once the engine
    // confirmed it (null on failure or timeout).
    BitTorrent::TorrentImpl *addTorrent(StoredTorrentParams params, int timeoutMs = 10000);
    void removeTorrent(BitTorrent::TorrentImpl *torrent);

    // Serves alerts and status updates until the condition holds.
    bool waitFor(const std::function<bool ()> &condition, int timeoutMs = 20000);
    // Status updates are not delivered while held (alerts still are).
    void holdStatusUpdates(bool hold);

    int eventCount(const QString &event) const;

    // settings the torrents read
    Path defaultSavePathValue;
    Path tempPathValue;
    QStringList categoryNames;
    QHash<QString, Path> categorySavePaths;
    QHash<QString, Path> categoryDownloadPaths;
    bool subcategoriesEnabled = false;
    bool categoryPathsInManualMode = false;
    bool disableAutoTMMWhenCategoryChanged = false;
    bool addExtensionToIncompleteFiles = false;
    bool queueingSystemEnabled = false;
    // runs storage moves in the engine, one per torrent at a time, instead
    // of refusing them
    bool runStorageMoves = false;
    // sees every alert before it is routed; true keeps it from its torrent,
    // as if the engine had not sent it
    std::function<bool (lt::alert *)> alertObserver;
    qreal globalMaxRatioValue = -1;
    int globalMaxSeedingMinutesValue = -1;
    QSet<QString> knownTags;
    QStringList excludedFileNames;

    // what the torrents reported
    QStringList events;
    QList<StoredTorrentParams> resumeData;
    int outstandingResumeRequests = 0;
    int resumeSaveRequests = 0;
    QList<QList<BitTorrent::TrackerEntry>> addedTrackers;
    QList<QStringList> removedTrackers;
    QList<QList<QUrl>> addedUrlSeeds;
    QList<QList<QUrl>> removedUrlSeeds;
    // the torrents' file paths, as the session keeps them
    BitTorrent::FilePathIndex pathIndex;

    // TorrentImplSession
    Path defaultSavePath() const override;
    Path tempPath() const override;
    QStringList categories() const override;
    Path categorySavePath(const QString &categoryName) const override;
    Path categoryDownloadPath(const QString &categoryName) const override;
    bool isSubcategoriesEnabled() const override;
    bool useCategoryPathsInManualMode() const override;
    bool hasTag(const QString &tag) const override;
    bool addTag(const QString &tag) override;
    bool isDisableAutoTMMWhenCategoryChanged() const override;
    qreal globalMaxRatio() const override;
    int globalMaxSeedingMinutes() const override;
    bool isAddExtensionToIncompleteFiles() const override;
    bool isQueueingSystemEnabled() const override;
    bool isFilenameExcluded(const QString &fileName) const override;

    void requestResumeDataSave(const BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentResumeDataRequested(const BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentResumeDataReady(BitTorrent::TorrentImpl *torrent, const StoredTorrentParams &data) override;
    void handleTorrentResumeDataFailed(const BitTorrent::TorrentImpl *torrent) override;

    void rekeyTorrent(BitTorrent::TorrentImpl *torrent, const InfoHash &previousInfoHash) override;
    void searchForExistingFiles(const BitTorrent::TorrentInfo &torrentInfo, const Path &savePath
            , const Path &downloadPath, const PathList &filePaths) override;
    bool enqueueStorageMove(BitTorrent::TorrentImpl *torrent, const Path &newPath, int mode) override;
    BitTorrent::FilePathIndex &filePathIndex() override;

    void handleTorrentPaused(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentResumed(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentChecked(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentFinished(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentMetadataReceived(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentSavePathChanged(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentSavingModeChanged(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentUpdated(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentCategoryChanged(BitTorrent::TorrentImpl *torrent, const QString &previousCategory) override;
    void handleTorrentTagAdded(BitTorrent::TorrentImpl *torrent, const QString &tag) override;
    void handleTorrentTagRemoved(BitTorrent::TorrentImpl *torrent, const QString &tag) override;
    void onTorrentLimitsChanged(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentTrackersAdded(BitTorrent::TorrentImpl *torrent, const QList<BitTorrent::TrackerEntry> &newTrackers) override;
    void handleTorrentTrackersRemoved(BitTorrent::TorrentImpl *torrent, const QStringList &deletedTrackers) override;
    void handleTorrentTrackersChanged(BitTorrent::TorrentImpl *torrent) override;
    void handleTorrentUrlSeedsAdded(BitTorrent::TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds) override;
    void handleTorrentUrlSeedsRemoved(BitTorrent::TorrentImpl *torrent, const QList<QUrl> &urlSeeds) override;

private:
    void processAlerts();
    void handleAlert(lt::alert *alert);
    BitTorrent::TorrentImpl *findTorrent(const lt::torrent_handle &handle) const;
    BitTorrent::TorrentImpl *findTorrent(const InfoHash &infoHash) const;

    std::unique_ptr<lt::session> m_session;
    QTimer m_pumpTimer;
    bool m_holdStatusUpdates = false;
    QList<BitTorrent::TorrentImpl *> m_torrents;
    QList<std::pair<lt::info_hash_t, StoredTorrentParams>> m_pendingAdds;
    QSet<const BitTorrent::TorrentImpl *> m_saveRequests;
    QSet<BitTorrent::TorrentImpl *> m_movingTorrents;
};
