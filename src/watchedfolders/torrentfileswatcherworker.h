#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "foundation/path.h"
#include "session/addtorrentparams.h"
#include "torrent/magneturi.h"
#include "torrent/torrentinfo.h"
#include "torrentfileswatcher.h"

class QFileSystemWatcher;
class QTimer;

// The file work of the watched folders, on the service's thread: local
// folders follow change notices, recursive ones and those on network file
// systems are polled. A found file stays until the service says whether the
// session took its torrent: then it is deleted, otherwise set aside.
class TorrentFilesWatcher::Worker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Worker)

public:
    explicit Worker(const TorrentFilesWatcher::Timings &timings = {});

public slots:
    void setWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void removeWatchedFolder(const Path &path);
    // a copy of the session's default, so that no setting is read here
    void setAutoTMMDisabledByDefault(bool disabled);
    // The service's answer for a file sent with magnetFound or torrentFound:
    // accepted when the session took every torrent of it or had it already.
    void onFileProcessed(const Path &filePath, bool accepted);

signals:
    void magnetFound(const Path &filePath, const QList<BitTorrent::MagnetUri> &magnetURIs
        , const BitTorrent::AddTorrentParams &addTorrentParams);
    void torrentFound(const Path &filePath, const BitTorrent::TorrentInfo &torrentInfo
        , const BitTorrent::AddTorrentParams &addTorrentParams);

private:
    struct FailedGroup
    {
        Path watchedFolder;  // the folder whose options apply
        QHash<Path, int> retryCounts;
    };

    void addWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void updateWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void watchByNotices(const Path &path);
    void startPolling(const Path &path);
    void stopPolling(const Path &path);
    void onDirectoryChanged(const QString &pathText);
    void onPollingTimeout();
    void scheduleFolderScan(const Path &path);
    void scanWatchedFolder(const Path &path);
    void scanFolder(const Path &folder, const Path &watchedFolder, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void processMagnetFile(const Path &filePath, const BitTorrent::AddTorrentParams &params);
    void retryFailedTorrents();
    bool hasFailedTorrents() const;
    BitTorrent::AddTorrentParams addParams(const Path &folder, const Path &watchedFolder
        , const TorrentFilesWatcher::WatchedFolderOptions &options) const;
    void setAside(const Path &filePath);

    const TorrentFilesWatcher::Timings m_timings;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_pollingTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> m_watchedFolders;
    QSet<Path> m_polledFolders;
    // Polled for now: they want change notices but do not exist yet or were
    // refused by the file-system watcher.
    QSet<Path> m_unavailableFolders;
    QHash<Path, FailedGroup> m_failedTorrents;
    // Sent to the service and not answered yet, left out of scans; the value
    // tells whether the file also held lines that are no magnet link.
    QHash<Path, bool> m_pendingFiles;
    bool m_autoTMMDisabledByDefault = false;
};
