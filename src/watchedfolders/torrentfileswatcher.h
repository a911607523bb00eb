#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#include "foundation/expected.h"
#include "foundation/path.h"
#include "foundation/quitanddeletethread.h"
#include "session/addtorrentparams.h"
#include "torrent/magneturi.h"
#include "torrent/torrentinfo.h"

class QThread;

// The folders watched for torrent and magnet files, each with its own add
// options; kept in "watched_folders.json". A worker on a thread of its own
// does the file work, and what it finds is added to the session here.
class TorrentFilesWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentFilesWatcher)

public:
    struct WatchedFolderOptions
    {
        BitTorrent::AddTorrentParams addTorrentParams;
        bool recursive = false;
    };

    // How soon and how often the worker looks; tests shorten them.
    struct Timings
    {
        int scanDelay = 2000;  // ms after a change notice
        int pollInterval = 10000;
        int retryInterval = 10000;
        int maxRetryCount = 5;  // a file that failed this many retries is set aside at the next
    };

    class Worker;

    using FolderList = QList<QPair<Path, WatchedFolderOptions>>;

    static void createInstance();
    static void createInstance(const Timings &timings);
    static void destroyInstance();
    static TorrentFilesWatcher *instance();

    QHash<Path, WatchedFolderOptions> folders() const;
    // Throws InvalidArgument for an empty or relative path; then nothing changes.
    void setWatchedFolder(const Path &path, const WatchedFolderOptions &options);
    void removeWatchedFolder(const Path &path);

    // The folders of "watched_folders.json" in key order, or the warning
    // that the whole document is unusable; fileName only names it there.
    static nonstd::expected<FolderList, QString> parseFolders(const QByteArray &data, const QString &fileName);
    static QByteArray serializeFolders(const QHash<Path, WatchedFolderOptions> &folders);

signals:
    void watchedFolderSet(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options);
    void watchedFolderRemoved(const Path &path);

private slots:
    void onMagnetFound(const Path &filePath, const QList<BitTorrent::MagnetUri> &magnetURIs
        , const BitTorrent::AddTorrentParams &addTorrentParams);
    void onTorrentFound(const Path &filePath, const BitTorrent::TorrentInfo &torrentInfo
        , const BitTorrent::AddTorrentParams &addTorrentParams);

private:
    explicit TorrentFilesWatcher(const Timings &timings);
    ~TorrentFilesWatcher() override;

    void applyWatchedFolder(const Path &path, const WatchedFolderOptions &options);
    void load();
    void importOldScanFolders();
    void store();
    bool keepUnreadableFile(const Path &filePath);
    void startWorker();
    void sendAutoTMMDefault();
    void answerWorker(const Path &filePath, bool accepted);

    static TorrentFilesWatcher *m_instance;

    const Timings m_timings;
    QHash<Path, WatchedFolderOptions> m_watchedFolders;
    std::unique_ptr<QThread, Utils::QuitAndDeleteThread> m_ioThread;
    Worker *m_worker = nullptr;
    // the file on disk could not be read: it is kept aside before the first store
    bool m_keepFileBeforeStore = false;
};

Q_DECLARE_METATYPE(TorrentFilesWatcher::WatchedFolderOptions)
