/*
 * Finds torrent and magnet files in the watched folders, sends what they hold out by signal, and
 * deletes each file or moves it aside once the answer is in. A folder is either followed through
 * QFileSystemWatcher or polled by a timer, and both ways end in scanWatchedFolder. A file that was
 * sent waits in m_pendingFiles until onFileProcessed is called for it; scans and retries pass over
 * it meanwhile. A torrent file that does not load is counted in m_failedTorrents and tried again
 * by a second timer until it loads, vanishes or runs out of retries.
 */
#include "torrentfileswatcherworker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"

namespace
{
    const QStringList NAME_FILTERS = {u"*.torrent"_qs, u"*.magnet"_qs};
    // A name with this ending matches neither name filter, which is what takes the file out of
    // later scans.
    const QString REJECTED_SUFFIX = u".fwh_rejected"_qs;

    // False for a missing path as well as for a plain file, so callers also use it to notice that
    // a folder has gone.
    bool isFolder(const Path &path)
    {
        return QFileInfo(path.data()).isDir();
    }
}

// The watcher and both timers are children of the worker, so they follow it when it is moved to
// another thread. Neither timer runs until a folder needs polling or a torrent file fails to load.
TorrentFilesWatcher::Worker::Worker(const TorrentFilesWatcher::Timings &timings)
    : m_timings {timings}
    , m_watcher {new QFileSystemWatcher(this)}
    , m_pollingTimer {new QTimer(this)}
    , m_retryTimer {new QTimer(this)}
{
    // Queued signals and slots copy their arguments through the meta-type system, which has to
    // know these types.
    qRegisterMetaType<BitTorrent::MagnetUri>("BitTorrent::MagnetUri");
    qRegisterMetaType<QList<BitTorrent::MagnetUri>>("QList<BitTorrent::MagnetUri>");
    qRegisterMetaType<BitTorrent::AddTorrentParams>("BitTorrent::AddTorrentParams");
    qRegisterMetaType<TorrentFilesWatcher::WatchedFolderOptions>("TorrentFilesWatcher::WatchedFolderOptions");

    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &Worker::onDirectoryChanged);
    connect(m_pollingTimer, &QTimer::timeout, this, &Worker::onPollingTimeout);
    connect(m_retryTimer, &QTimer::timeout, this, &Worker::retryFailedTorrents);
}

// A known folder must not go through addWatchedFolder again: that would start the new way of
// watching without ending the old one.
void TorrentFilesWatcher::Worker::setWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    if (m_watchedFolders.contains(path))
        updateWatchedFolder(path, options);
    else
        addWatchedFolder(path, options);
}

// Only the failed files directly in this folder are forgotten here; groups of its subfolders are
// dropped by the next retryFailedTorrents, which no longer finds their watched folder. Files
// already sent stay pending, so a late answer still deletes them or sets them aside.
void TorrentFilesWatcher::Worker::removeWatchedFolder(const Path &path)
{
    m_watchedFolders.remove(path);

    if (m_watcher->directories().contains(path.data()))
        m_watcher->removePath(path.data());
    stopPolling(path);

    m_failedTorrents.remove(path);
    if (!hasFailedTorrents())
        m_retryTimer->stop();
}

// Read by addParams when a file is sent, so a change affects later files only, not those already
// pending.
void TorrentFilesWatcher::Worker::setAutoTMMDisabledByDefault(const bool disabled)
{
    m_autoTMMDisabledByDefault = disabled;
}

void TorrentFilesWatcher::Worker::onFileProcessed(const Path &filePath, const bool accepted)
{
    const auto pending = m_pendingFiles.constFind(filePath);
    if (pending == m_pendingFiles.cend())
        return;

    // Copied out first, because erasing the entry invalidates the iterator.
    const bool hadInvalidLines = pending.value();
    m_pendingFiles.erase(pending);

    // a failed deletion leaves the file to later scans, which find it known
    if (accepted && !hadInvalidLines)
    {
        Utils::FileSystem::deleteFile(filePath);
        return;
    }

    logMessage(tr("Watched folder: the session refused %1, the file is set aside.").arg(filePath.toString()));
    setAside(filePath);
}

// The watcher reports changes in the directory itself, not in the levels below it, so recursive
// folders are polled. A polled folder gets no scan at once: its first one comes with the next
// polling timeout, up to 10 s later by default.
void TorrentFilesWatcher::Worker::addWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    m_watchedFolders.insert(path, options);

    if (options.recursive || Utils::FileSystem::onNetworkFileSystem(path))
        startPolling(path);
    else
        watchByNotices(path);

    logMessage(tr("Watching folder: \"%1\"").arg(path.toString()));
}

void TorrentFilesWatcher::Worker::updateWatchedFolder(const Path &path, const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    // The old value has to be read before the new options overwrite it. Other option changes need
    // no further step, since each scan looks the options up afresh.
    const bool wasRecursive = m_watchedFolders.value(path).recursive;
    m_watchedFolders[path] = options;

    if ((options.recursive == wasRecursive) || Utils::FileSystem::onNetworkFileSystem(path))
        return;

    if (options.recursive)
    {
        if (m_watcher->directories().contains(path.data()))
            m_watcher->removePath(path.data());
        m_unavailableFolders.remove(path);
        startPolling(path);
    }
    else
    {
        // In this order because watchByNotices may start polling again for a missing folder, which
        // a later stopPolling would undo.
        stopPolling(path);
        watchByNotices(path);
    }
}

void TorrentFilesWatcher::Worker::watchByNotices(const Path &path)
{
    if (isFolder(path) && m_watcher->addPath(path.data()))
    {
        // Files that are already there cause no notice, so they need this first scan.
        scheduleFolderScan(path);
        return;
    }

    // missing, or refused (at the inotify watch limit, for one): polled
    // until it can be watched
    if (!m_unavailableFolders.contains(path))
    {
        m_unavailableFolders.insert(path);
        logMessage(tr("Watched folder is not available, polling it: \"%1\"").arg(path.toString()));
    }
    startPolling(path);
}

void TorrentFilesWatcher::Worker::startPolling(const Path &path)
{
    m_polledFolders.insert(path);
    // One timer serves all polled folders; starting it while it runs would begin the interval anew
    // and delay the others.
    if (!m_pollingTimer->isActive())
        m_pollingTimer->start(m_timings.pollInterval);
}

void TorrentFilesWatcher::Worker::stopPolling(const Path &path)
{
    m_polledFolders.remove(path);
    m_unavailableFolders.remove(path);
    if (m_polledFolders.isEmpty())
        m_pollingTimer->stop();
}

void TorrentFilesWatcher::Worker::onDirectoryChanged(const QString &pathText)
{
    const Path path {pathText};
    // a watched folder that went away is polled until it is back
    if (m_watchedFolders.contains(path) && !isFolder(path))
    {
        if (m_watcher->directories().contains(pathText))
            m_watcher->removePath(pathText);
        watchByNotices(path);
        return;
    }

    scheduleFolderScan(path);
}

// First hands folders that have come back over to the watcher, then scans what is still polled.
// Both loops run over copies of the sets, as the first one removes entries on its way.
void TorrentFilesWatcher::Worker::onPollingTimeout()
{
    for (const Path &path : QSet<Path>(m_unavailableFolders))
    {
        if (!isFolder(path))
            continue;

        // The options or the file system may have changed while the folder was unavailable, for
        // example when a network share is mounted there. Such a folder stays polled and only loses
        // its unavailable mark.
        const bool polledAnyway = m_watchedFolders.value(path).recursive || Utils::FileSystem::onNetworkFileSystem(path);
        if (!polledAnyway && !m_watcher->addPath(path.data()))
            continue;

        m_unavailableFolders.remove(path);
        if (!polledAnyway)
        {
            m_polledFolders.remove(path);
            scheduleFolderScan(path);
        }
    }

    for (const Path &path : QSet<Path>(m_polledFolders))
        scanWatchedFolder(path);

    if (m_polledFolders.isEmpty())
        m_pollingTimer->stop();
}

// The path is captured by value because the caller's reference may be gone when the timer fires.
// With the worker as context, a scan still due is dropped if the worker is destroyed.
void TorrentFilesWatcher::Worker::scheduleFolderScan(const Path &path)
{
    // one scan per notice: a burst of notices is not merged
    QTimer::singleShot(m_timings.scanDelay, Qt::CoarseTimer, this, [this, path]
    {
        scanWatchedFolder(path);
    });
}

void TorrentFilesWatcher::Worker::scanWatchedFolder(const Path &path)
{
    // A scan that was due when its folder stopped being watched would
    // consume files the user no longer offers.
    const auto folder = m_watchedFolders.constFind(path);
    if (folder == m_watchedFolders.cend())
        return;

    scanFolder(path, path, folder.value());

    // A running timer is left alone: with polling and retries both at 10000 ms, a restart at each
    // scan could keep putting the retry off.
    if (hasFailedTorrents() && !m_retryTimer->isActive())
        m_retryTimer->start(m_timings.retryInterval);
}

void TorrentFilesWatcher::Worker::scanFolder(const Path &folder, const Path &watchedFolder
    , const TorrentFilesWatcher::WatchedFolderOptions &options)
{
    const QDir dir {folder.data()};
    const QFileInfoList files = dir.entryInfoList(NAME_FILTERS, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &info : files)
    {
        const Path filePath {info.filePath()};
        if (m_pendingFiles.contains(filePath))
            continue;

        const BitTorrent::AddTorrentParams params = addParams(folder, watchedFolder, options);
        if (filePath.hasExtension(u".magnet"))
        {
            processMagnetFile(filePath, params);
            continue;
        }

        const auto loaded = BitTorrent::TorrentInfo::loadFromFile(filePath);
        if (loaded)
        {
            // The file loads now, so its count goes, and so does a group left empty, because
            // hasFailedTorrents takes any group as work to do.
            const auto group = m_failedTorrents.find(folder);
            if (group != m_failedTorrents.end())
            {
                group->retryCounts.remove(filePath);
                if (group->retryCounts.isEmpty())
                    m_failedTorrents.erase(group);
            }
            // Entered before the signal goes out, since onFileProcessed ignores an answer for a
            // file that is not pending.
            m_pendingFiles.insert(filePath, false);
            emit torrentFound(filePath, loaded.value(), params);
            continue;
        }

        FailedGroup &group = m_failedTorrents[folder];
        group.watchedFolder = watchedFolder;
        // Scans never count as retries and never reset them: a file at 3 stays at 3 when a scan
        // fails to load it again.
        if (!group.retryCounts.contains(filePath))
            group.retryCounts.insert(filePath, 0);
    }

    if (!options.recursive)
        return;

    const QFileInfoList subfolders = dir.entryInfoList((QDir::Dirs | QDir::NoDotAndDotDot), QDir::Unsorted);
    for (const QFileInfo &info : subfolders)
    {
        // a link may lead back up the tree
        if (info.isSymLink())
            continue;

        const Path subfolder {info.filePath()};
        // a watched subfolder is scanned with its own options
        if (m_watchedFolders.contains(subfolder))
            continue;

        scanFolder(subfolder, watchedFolder, options);
    }
}

void TorrentFilesWatcher::Worker::processMagnetFile(const Path &filePath, const BitTorrent::AddTorrentParams &params)
{
    QFile file {filePath.data()};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        logMessage(tr("Failed to open magnet file: %1").arg(file.errorString()));
        return;
    }

    QList<BitTorrent::MagnetUri> magnetURIs;
    bool hasInvalidLines = false;
    while (!file.atEnd())
    {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty())
            continue;

        const BitTorrent::MagnetUri magnetURI {line};
        if (magnetURI.isValid())
            magnetURIs.append(magnetURI);
        else
            hasInvalidLines = true;
    }
    // Closed before the file may be set aside below, as some platforms do not move an open file.
    file.close();

    if (magnetURIs.isEmpty())
    {
        // An empty file may still be being written; it is read again by the
        // scan that its next change brings.
        if (hasInvalidLines)
        {
            logMessage(tr("Watched folder: the session refused %1, the file is set aside.").arg(filePath.toString()));
            setAside(filePath);
        }
        return;
    }

    // With two valid links and one line of other text, both links are sent and the value is true;
    // even an accepted answer then sets the file aside instead of deleting it, so the odd line is
    // not lost.
    m_pendingFiles.insert(filePath, hasInvalidLines);
    emit magnetFound(filePath, magnetURIs, params);
}

// Goes through all groups once and erases while iterating, so each branch either takes the
// iterator that erase returns or advances it itself. Options are looked up at each pass, so a
// retry uses the current ones.
void TorrentFilesWatcher::Worker::retryFailedTorrents()
{
    for (auto group = m_failedTorrents.begin(); group != m_failedTorrents.end();)
    {
        const Path folder = group.key();
        const auto watched = m_watchedFolders.constFind(group->watchedFolder);
        // files under a folder that is no longer watched are left alone
        if (watched == m_watchedFolders.cend())
        {
            group = m_failedTorrents.erase(group);
            continue;
        }

        QHash<Path, int> &retryCounts = group->retryCounts;
        for (auto file = retryCounts.begin(); file != retryCounts.end();)
        {
            const Path filePath = file.key();
            // A scan may have sent the file since the last pass, or someone may have removed it;
            // neither needs another try.
            if (m_pendingFiles.contains(filePath) || !filePath.exists())
            {
                file = retryCounts.erase(file);
                continue;
            }

            const auto loaded = BitTorrent::TorrentInfo::loadFromFile(filePath);
            if (loaded)
            {
                m_pendingFiles.insert(filePath, false);
                emit torrentFound(filePath, loaded.value(), addParams(folder, group->watchedFolder, watched.value()));
                file = retryCounts.erase(file);
                continue;
            }

            // A count starts at 0 and grows by one per failed retry. With a maximum of 5, five
            // failed retries bring it to 5 and the sixth failure sets the file aside.
            if (file.value() >= m_timings.maxRetryCount)
            {
                logMessage(tr("Rejecting failed torrent file: %1").arg(filePath.toString()));
                setAside(filePath);
                file = retryCounts.erase(file);
                continue;
            }

            ++file.value();
            ++file;
        }

        if (retryCounts.isEmpty())
            group = m_failedTorrents.erase(group);
        else
            ++group;
    }

    // Starting the timer again counts the interval from the end of this pass, so slow loading does
    // not bring the next pass on at once.
    if (hasFailedTorrents())
        m_retryTimer->start(m_timings.retryInterval);
    else
        m_retryTimer->stop();
}

bool TorrentFilesWatcher::Worker::hasFailedTorrents() const
{
    return !m_failedTorrents.isEmpty();
}

// Works on a copy, so the folder's stored options stay as they are. For a file in "a/b" below the
// watched folder, category "tv" becomes "tv/a/b" and an empty one becomes "a/b"; without automatic
// management "a/b" is appended to the save path instead.
BitTorrent::AddTorrentParams TorrentFilesWatcher::Worker::addParams(const Path &folder, const Path &watchedFolder
    , const TorrentFilesWatcher::WatchedFolderOptions &options) const
{
    BitTorrent::AddTorrentParams params = options.addTorrentParams;
    if (folder == watchedFolder)
        return params;

    // a subfolder of a recursive folder: its place below the folder goes
    // into the category or the save path
    const Path relativePath = watchedFolder.relativeChildPath(folder);
    // An explicit choice in the folder's options wins; only an unset one falls back to the
    // session's default.
    const bool useAutoTMM = params.useAutoTMM.value_or(!m_autoTMMDisabledByDefault);
    if (useAutoTMM)
    {
        params.category = params.category.isEmpty()
            ? relativePath.data()
            : (params.category + u'/' + relativePath.data());
    }
    else
    {
        params.savePath = params.savePath / relativePath;
    }
    return params;
}

// Callers clear the pending entry or retry count themselves. If the move fails after the last
// retry, the next scan finds the file without a count and starts again at 0.
void TorrentFilesWatcher::Worker::setAside(const Path &filePath)
{
    // A name taken already by an earlier one gives the next free name, so
    // the file leaves the scans. A failed move leaves it to the next scan.
    Utils::FileSystem::moveFile(filePath, Utils::FileSystem::unusedPath(filePath, REJECTED_SUFFIX));
}
