#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QBitArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include "nativetorrentstatus.h"
#include "speedaverager.h"
#include "storedtorrentparams.h"
#include "torrent.h"
#include "torrentimplsession.h"

namespace BitTorrent
{
    // The engine's own default priority (4) is no program priority.
    inline constexpr lt::download_priority_t NormalNativePriority {static_cast<std::uint8_t>(DownloadPriority::Normal)};

    // How a storage move treats files already at the target.
    enum class MoveStorageMode
    {
        FailIfExist = 0,
        DontReplace = 1,
        AlwaysReplace = 2
    };

    // The torrent over one engine handle. It has no signals: every event is
    // reported to the session, which emits its own.
    class TorrentImpl final : public QObject, public Torrent
    {
        Q_DISABLE_COPY_MOVE(TorrentImpl)
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::TorrentImpl)

    public:
        static constexpr qlonglong MaxETA = 8640000;  // 100 days: no estimate
        static const QString IncompleteSuffix;        // ".!fW"

        TorrentImpl(TorrentImplSession *session, lt::session *nativeSession
                , const lt::torrent_handle &nativeHandle, const StoredTorrentParams &params);
        ~TorrentImpl() override;

        // AbstractFileStorage
        int filesCount() const override;
        Path filePath(int index) const override;
        qlonglong fileSize(int index) const override;
        void renameFile(int index, const Path &newPath) override;
        using AbstractFileStorage::renameFile;

    private:
        Path filesFolderOnDisk() const override;
        Path currentNameOnDisk(int index) const override;
        PathList namesOnDisk(int index, const Path &path) const override;
        PathList pendingPaths() const override;
        bool isTakenElsewhere(const Path &path) const override;

    public:

        InfoHash infoHash() const override;
        QString name() const override;
        QDateTime creationDate() const override;
        QString creator() const override;
        QString comment() const override;
        bool isPrivate() const override;
        qlonglong totalSize() const override;
        qlonglong wantedSize() const override;
        qlonglong completedSize() const override;
        qlonglong pieceLength() const override;
        qlonglong wastedSize() const override;
        QString currentTracker() const override;

        bool isAutoTMMEnabled() const override;
        void setAutoTMMEnabled(bool enabled) override;
        Path savePath() const override;
        void setSavePath(const Path &path) override;
        Path downloadPath() const override;
        void setDownloadPath(const Path &path) override;
        Path currentStorageFolder() const override;
        Path rootPath() const override;
        Path contentPath() const override;
        QString category() const override;
        bool isInCategory(const QString &category) const override;
        bool setCategory(const QString &category) override;

        TagSet tags() const override;
        bool hasTag(const QString &tag) const override;
        bool addTag(const QString &tag) override;
        bool removeTag(const QString &tag) override;
        void removeAllTags() override;

        int piecesCount() const override;
        int piecesHave() const override;
        qreal progress() const override;
        QDateTime addedTime() const override;
        qreal ratioLimit() const override;
        int seedingTimeLimit() const override;

        Path currentFilePath(int index) const override;
        PathList filePaths() const override;
        QList<DownloadPriority> filePriorities() const override;

        TorrentInfo info() const override;
        bool isFinished() const override;
        bool isPaused() const override;
        bool isQueued() const override;
        bool isForced() const override;
        bool isChecking() const override;
        bool isDownloading() const override;
        bool isMoving() const override;
        bool isUploading() const override;
        bool isCompleted() const override;
        bool isActive() const override;
        bool isInactive() const override;
        bool isErrored() const override;
        bool isSequentialDownload() const override;
        bool hasFirstLastPiecePriority() const override;
        TorrentState state() const override;
        bool hasMetadata() const override;
        bool hasMissingFiles() const override;
        bool hasError() const override;
        int queuePosition() const override;
        QList<TrackerEntry> trackers() const override;
        QList<QUrl> urlSeeds() const override;
        QString error() const override;
        qlonglong totalDownload() const override;
        qlonglong totalUpload() const override;
        qlonglong activeTime() const override;
        qlonglong finishedTime() const override;
        qlonglong eta() const override;
        QList<qreal> filesProgress() const override;
        int seedsCount() const override;
        int peersCount() const override;
        int leechsCount() const override;
        int totalSeedsCount() const override;
        int totalPeersCount() const override;
        int totalLeechersCount() const override;
        QDateTime lastSeenComplete() const override;
        QDateTime completedTime() const override;
        qlonglong timeSinceUpload() const override;
        qlonglong timeSinceDownload() const override;
        qlonglong timeSinceActivity() const override;
        int downloadLimit() const override;
        int uploadLimit() const override;
        bool superSeeding() const override;
        bool isDHTDisabled() const override;
        bool isPEXDisabled() const override;
        bool isLSDDisabled() const override;
        QList<PeerInfo> peers() const override;
        QBitArray pieces() const override;
        QBitArray downloadingPieces() const override;
        QList<int> pieceAvailability() const override;
        qreal distributedCopies() const override;
        qreal maxRatio() const override;
        int maxSeedingTime() const override;
        qreal shareRatio() const override;
        int uploadPayloadRate() const override;
        int downloadPayloadRate() const override;
        qlonglong totalPayloadUpload() const override;
        qlonglong totalPayloadDownload() const override;
        int connectionsCount() const override;
        int connectionsLimit() const override;
        qlonglong nextAnnounce() const override;
        QList<qreal> fileAvailability() const override;

        void setName(const QString &name) override;
        void setSequentialDownload(bool enable) override;
        void setFirstLastPiecePriority(bool enabled) override;
        void pause() override;
        void resume(TorrentOperatingMode mode = TorrentOperatingMode::AutoManaged) override;
        void forceReannounce(int index = -1) override;
        void forceDHTAnnounce() override;
        void forceRecheck() override;
        nonstd::expected<void, QString> prioritizeFiles(const QList<DownloadPriority> &priorities) override;
        void setRatioLimit(qreal limit) override;
        void setSeedingTimeLimit(int limit) override;
        void setUploadLimit(int limit) override;
        void setDownloadLimit(int limit) override;
        void setSuperSeeding(bool enable) override;
        void setDHTDisabled(bool disable) override;
        void setPEXDisabled(bool disable) override;
        void setLSDDisabled(bool disable) override;
        void flushCache() const override;
        void addTrackers(const QList<TrackerEntry> &trackers) override;
        void removeTrackers(const QStringList &urls) override;
        void replaceTrackers(const QList<TrackerEntry> &trackers) override;
        void addUrlSeeds(const QList<QUrl> &urlSeeds) override;
        void removeUrlSeeds(const QList<QUrl> &urlSeeds) override;
        bool connectPeer(const PeerAddress &peerAddress) override;
        void clearPeers() override;
        bool setMetadata(const TorrentInfo &torrentInfo) override;

        StopCondition stopCondition() const override;
        void setStopCondition(StopCondition stopCondition) override;

        QString createMagnetURI() const override;
        nonstd::expected<QByteArray, QString> exportToBuffer() const override;
        nonstd::expected<void, QString> exportToFile(const Path &path) const override;

        // Used by the session.
        lt::torrent_handle nativeHandle() const;
        bool isValid() const;
        bool hasUnsavedResumeData() const;
        void saveResumeData(lt::resume_data_flags_t flags = {});

        void handleAlert(const lt::alert *alert);
        void handleStateUpdate(const lt::torrent_status &nativeStatus);
        void completeMetadataHandling(const Path &savePath, const PathList &fileNames);

        void recordTrackerReply(const QString &trackerURL, const lt::tcp::endpoint &localEndpoint, int numPeers);
        void markTrackerEntryUpdated(const QString &trackerURL);

        void handleManagedPathsChanged();
        void handleIncompleteSuffixChanged();
        void onStorageMoveFinished(const Path &path, bool anotherMoveQueued);
        // Takes the torrent's files and claims out of the session's index;
        // the session calls it before it deletes the torrent.
        void leavePathIndex();

    private:
        using EventTrigger = std::function<void ()>;
        using PendingTrackerReplies = QHash<QString, std::map<lt::tcp::endpoint, int>>;

        // The folders the files are in the session's index under: the one
        // they lie in and the save path, where they end.
        struct IndexedFolders
        {
            std::array<FilePathIndex::Key, 2> keys {};
            int count = 0;

            friend bool operator==(const IndexedFolders &lhs, const IndexedFolders &rhs)
            {
                return (lhs.count == rhs.count) && std::equal(lhs.keys.cbegin(), (lhs.keys.cbegin() + lhs.count), rhs.keys.cbegin());
            }
            friend bool operator!=(const IndexedFolders &lhs, const IndexedFolders &rhs) { return !(lhs == rhs); }
        };

        // A rename sent to the engine and not answered yet.
        struct PendingRename
        {
            Path nameOnDisk;
            Path path;  // the file's new name; empty when only the name on disk changes
            QList<FilePathIndex::Key> claims;
        };

        std::shared_ptr<const lt::torrent_info> nativeTorrentInfo() const;
        void initializeFileData();
        // our file index of an engine file index; -1 for padding or unknown
        int fileIndexOf(lt::file_index_t nativeIndex) const;
        void setIndexMap(const QList<lt::file_index_t> &nativeIndexes);
        void moveOutOfUnwantedFolders();

        // state and alerts
        void updateStatus(const lt::torrent_status &nativeStatus);
        void invalidateMagnetURI();
        void updateState();
        void handleFileCompletedAlert(const lt::file_completed_alert *alert);
        void handleFileRenamedAlert(const lt::file_renamed_alert *alert);
        void handleFileRenameFailedAlert(const lt::file_rename_failed_alert *alert);
        void handlePerformanceAlert(const lt::performance_alert *alert) const;
        void handleTorrentFinishedAlert();
        void handleSaveResumeDataAlert(const lt::save_resume_data_alert *alert);
        void handleSaveResumeDataFailedAlert(const lt::save_resume_data_failed_alert *alert);
        void handleTorrentCheckedAlert();
        void handleFileErrorAlert(const lt::file_error_alert *alert);
        void handleMetadataReceivedAlert();
        void handleFastResumeRejectedAlert(const lt::fastresume_rejected_alert *alert);
        void handleFilePriorityAlert();
        void adoptMetadata(const lt::add_torrent_params &params);

        // resume data
        void assembleResumeData(const lt::add_torrent_params &params);

        // paths
        void relocateStorageIfNeeded();
        void moveStorage(const Path &newPath, MoveStorageMode mode);
        Path fileNameOnDisk(int index, const Path &path) const;
        void updateIncompleteFileNames();
        void runMoveFinishedActions();

        // control
        static int normalizedRateLimit(int limit);
        void reload();
        // the record above; one rebuilt from the torrent itself if let go
        lt::add_torrent_params &addTorrentParams();
        // the engine's torrent holds all the record says: files found, metadata known
        bool engineHoldsRecord() const;
        void releaseAddTorrentParams();
        void setAutoManaged(bool enable);

        // files
        void applyFirstLastPiecePriority(bool enabled);
        void renameNativeFile(int index, const Path &path, const Path &newFilePath = {});
        PendingRename takePendingRename(int index, const Path &nameOnDisk);
        void releaseClaims(const PendingRename &rename);

        // the session's index of file paths
        IndexedFolders currentIndexFolders() const;
        void indexFile(int index, bool present);
        void setIndexedFolders(const IndexedFolders &folders);
        // after the save path or the folder the files lie in may have changed
        void updatePathIndex();

        // trackers
        void refreshTrackers() const;

        // flags
        void setNativeFlag(lt::torrent_flags_t flag, bool enable, bool currentValue);

        nonstd::expected<lt::entry, QString> exportTorrentEntry() const;
        void warnUnexpectedData() const;

        TorrentImplSession *const m_session;
        lt::session *m_nativeSession = nullptr;
        lt::torrent_handle m_nativeHandle;
        mutable NativeTorrentStatus m_nativeStatus;
        TorrentState m_state = TorrentState::unknown;
        TorrentInfo m_torrentInfo;
        PathList m_filePaths;
        // engine file index -> ours; a plain array, as most torrents are idle and small
        std::vector<int> m_indexMap;
        QList<DownloadPriority> m_filePriorities;
        QBitArray m_completedFiles;
        SpeedAverager m_payloadRateMonitor;
        InfoHash m_infoHash;

        QQueue<EventTrigger> m_moveFinishedTriggers;
        int m_renameCount = 0;
        // by file index, in the order sent: the engine answers a torrent's renames in turn
        QHash<int, QList<PendingRename>> m_pendingRenames;
        IndexedFolders m_indexedFolders;
        bool m_storageIsMoving = false;
        QQueue<EventTrigger> m_statusUpdatedTriggers;
        bool m_maintenanceJob = false;  // adopting newly arrived metadata

        mutable std::unique_ptr<PendingTrackerReplies> m_updatedTrackers;
        mutable QList<TrackerEntry> m_trackerEntries;
        // the engine's magnet link needs several blocking calls into its
        // thread: kept until its trackers, web seeds, name or hashes change
        mutable QString m_magnetURI;

        lt::error_code m_lastFileError;
        lt::operation_t m_lastFileErrorOperation = lt::operation_t::unknown;

        QString m_name;
        Path m_savePath;
        Path m_downloadPath;
        QString m_category;
        TagSet m_tags;
        qreal m_ratioLimit = UseGlobalRatio;
        int m_seedingTimeLimit = UseGlobalSeedingTime;
        TorrentOperatingMode m_operatingMode = TorrentOperatingMode::AutoManaged;
        TorrentContentLayout m_contentLayout = TorrentContentLayout::Original;
        bool m_hasSeedStatus = false;
        bool m_hasMissingFiles = false;
        // a v1/v2 hash disagreement was checked again once already
        bool m_inconsistentHashesRechecked = false;
        bool m_hasFirstLastPiecePriority = false;
        bool m_useAutoTMM = false;
        bool m_isStopped = false;
        StopCondition m_stopCondition = StopCondition::None;
        bool m_unchecked = false;

        // The last resume record, for what the engine cannot give back: the
        // pieces known before files went missing, a re-add, a torrent the
        // engine refused or that waits for its metadata. Let go once a check
        // finds the files, as the engine then holds all of it.
        std::unique_ptr<lt::add_torrent_params> m_ltAddTorrentParams;

        int m_downloadLimit = 0;
        int m_uploadLimit = 0;

        mutable QBitArray m_pieces;

        // the "Unexpected data detected" warning is given once per condition
        mutable bool m_unexpectedDataWarned = false;    };
}
