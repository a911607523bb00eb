/*
 * Keeps the list of watched folders, saves it as JSON and has a worker on a separate thread look
 * for torrents in them. Folder changes go to the worker as queued calls; what it finds comes back
 * by signal, is offered to the session here, and the outcome is queued back to the worker. The
 * worker starts only once the session is restored; until then changes are held in m_watchedFolders
 * alone, and starting it replays them. Each change through the public setters also rewrites the
 * file.
 */
#include "torrentfileswatcher.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMetaObject>
#include <QThread>
#include <QVariant>
#include <QVariantMap>

#include "foundation/exceptions.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "addtorrentparamsjson.h"
#include "torrentfileswatcherworker.h"

namespace
{
    // The file name and the two option names make up the saved format; the last key belongs to the
    // old settings entry that is imported once and removed.
    const QString CONF_FILE_NAME = u"watched_folders.json"_qs;
    const QString OPTION_ADDTORRENTPARAMS = u"add_torrent_params"_qs;
    const QString OPTION_RECURSIVE = u"recursive"_qs;
    const QString KEY_OLD_SCAN_FOLDERS = u"Preferences/Downloads/ScanDirsV2"_qs;

    Path configFilePath()
    {
        return profileFolderPath(ProfileFolder::Config) / Path(CONF_FILE_NAME);
    }

    // An entry that is not an object reads as an empty one, so the folder is kept with default
    // options.
    TorrentFilesWatcher::WatchedFolderOptions parseOptions(const QJsonObject &jsonObj)
    {
        TorrentFilesWatcher::WatchedFolderOptions options;
        options.addTorrentParams = BitTorrent::parseAddTorrentParams(jsonObj.value(OPTION_ADDTORRENTPARAMS).toObject());
        options.recursive = jsonObj.value(OPTION_RECURSIVE).toBool(false);
        return options;
    }

    QJsonObject serializeOptions(const TorrentFilesWatcher::WatchedFolderOptions &options)
    {
        return {
            {OPTION_ADDTORRENTPARAMS, BitTorrent::serializeAddTorrentParams(options.addTorrentParams)},
            {OPTION_RECURSIVE, options.recursive}
        };
    }

    // Goes by the type stored in the variant, not by whether it could be converted: the text "0"
    // is no integer here and is treated as a path.
    bool isInteger(const QVariant &value)
    {
        switch (value.userType())
        {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    }
}

TorrentFilesWatcher *TorrentFilesWatcher::m_instance = nullptr;

void TorrentFilesWatcher::createInstance()
{
    createInstance(Timings());
}

void TorrentFilesWatcher::createInstance(const Timings &timings)
{
    // A second call keeps the existing object and ignores the timings passed to it.
    if (!m_instance)
        m_instance = new TorrentFilesWatcher(timings);
}

void TorrentFilesWatcher::destroyInstance()
{
    // The pointer is cleared before the destructor runs, so instance() already returns null during
    // the teardown.
    delete std::exchange(m_instance, nullptr);
}

TorrentFilesWatcher *TorrentFilesWatcher::instance()
{
    return m_instance;
}

TorrentFilesWatcher::TorrentFilesWatcher(const Timings &timings)
    : m_timings {timings}
    , m_ioThread {new QThread}
{
    // Needed for passing the options through queued signal connections.
    qRegisterMetaType<WatchedFolderOptions>("TorrentFilesWatcher::WatchedFolderOptions");

    // The session must have been created before this object, as it is used here without a test for
    // null.
    BitTorrent::Session *session = BitTorrent::Session::instance();
    if (session->isRestored())
        startWorker();
    else
        connect(session, &BitTorrent::Session::restored, this, &TorrentFilesWatcher::startWorker);

    // Works in either order with the worker: if it runs already, each loaded folder is sent to it
    // at once, otherwise startWorker() sends them all later.
    load();
}

TorrentFilesWatcher::~TorrentFilesWatcher()
{
    // Deleted on its own thread, where its timers and the file-system
    // watcher live; what it had not delivered goes with it.
    if (m_worker)
    {
        // Waits until the deletion has run on the worker's thread. That thread must still be
        // processing events and must not be the calling one, or the wait would never end.
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_worker = nullptr;
    }
    // Comes last because the deletion above needs the thread's event loop.
    m_ioThread.reset();
}

QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> TorrentFilesWatcher::folders() const
{
    return m_watchedFolders;
}

// An invalid path throws out of applyWatchedFolder() before store(), so neither the list nor the
// file changes.
void TorrentFilesWatcher::setWatchedFolder(const Path &path, const WatchedFolderOptions &options)
{
    applyWatchedFolder(path, options);
    store();
}

void TorrentFilesWatcher::removeWatchedFolder(const Path &path)
{
    // An unknown path ends here, with no signal and no rewriting of the file.
    if (!m_watchedFolders.remove(path))
        return;

    if (m_worker)
    {
        // The lambda runs later on the worker's thread, so it captures copies and nothing that
        // belongs to this object. With the worker as context, the call is dropped if the worker is
        // deleted first.
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, path]
        {
            worker->removeWatchedFolder(path);
        }, Qt::QueuedConnection);
    }

    emit watchedFolderRemoved(path);
    store();
}

// Checks only the shape of the document; whether a path is acceptable is left to
// applyWatchedFolder(), so one bad path does not reject the whole file.
nonstd::expected<TorrentFilesWatcher::FolderList, QString> TorrentFilesWatcher::parseFolders(const QByteArray &data
    , const QString &fileName)
{
    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        return nonstd::make_unexpected(tr("Couldn't parse Watched Folders configuration from %1. Error: %2")
            .arg(fileName, jsonError.errorString()));
    }

    if (!jsonDoc.isObject())
    {
        return nonstd::make_unexpected(tr("Couldn't load Watched Folders configuration from %1. Invalid data format.")
            .arg(fileName));
    }

    FolderList folders;
    const QJsonObject jsonObj = jsonDoc.object();
    for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
        folders.append({Path(it.key()), parseOptions(it.value().toObject())});
    return folders;
}

QByteArray TorrentFilesWatcher::serializeFolders(const QHash<Path, WatchedFolderOptions> &folders)
{
    QJsonObject jsonObj;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        jsonObj[it.key().data()] = serializeOptions(it.value());
    return QJsonDocument(jsonObj).toJson(QJsonDocument::Indented);
}

// One file can hold several links, but gets a single answer: accepted only if every link was added
// or was known already. The loop goes on after a refusal, so the remaining links still get their
// chance. If the file is reported again, those added earlier count as known.
void TorrentFilesWatcher::onMagnetFound(const Path &filePath, const QList<BitTorrent::MagnetUri> &magnetURIs
    , const BitTorrent::AddTorrentParams &addTorrentParams)
{
    BitTorrent::Session *session = BitTorrent::Session::instance();
    bool accepted = true;
    for (const BitTorrent::MagnetUri &magnetURI : magnetURIs)
    {
        // a torrent the session has already counts as taken
        if (!session->addTorrent(magnetURI, addTorrentParams) && !session->isTorrentKnown(magnetURI.infoHash()))
            accepted = false;
    }
    answerWorker(filePath, accepted);
}

void TorrentFilesWatcher::onTorrentFound(const Path &filePath, const BitTorrent::TorrentInfo &torrentInfo
    , const BitTorrent::AddTorrentParams &addTorrentParams)
{
    BitTorrent::Session *session = BitTorrent::Session::instance();
    // The session is asked whether it knows the torrent only when adding failed, which makes a
    // duplicate count as success.
    const bool accepted = session->addTorrent(torrentInfo, addTorrentParams)
        || session->isTorrentKnown(torrentInfo.infoHash());
    answerWorker(filePath, accepted);
}

// The common path for user changes, loading and import. Both checks come before the first change,
// so a throw leaves the list, the worker and the listeners untouched. It does not save, which is
// the caller's task.
void TorrentFilesWatcher::applyWatchedFolder(const Path &path, const WatchedFolderOptions &options)
{
    if (path.isEmpty())
        throw InvalidArgument(tr("Watched folder Path cannot be empty."));
    if (path.isRelative())
        throw InvalidArgument(tr("Watched folder Path cannot be relative."));

    // Replaces the options if the folder is watched already.
    m_watchedFolders[path] = options;

    if (m_worker)
    {
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, path, options]
        {
            worker->setWatchedFolder(path, options);
        }, Qt::QueuedConnection);
    }

    emit watchedFolderSet(path, options);
}

void TorrentFilesWatcher::load()
{
    const Path filePath = configFilePath();
    // No file yet means that the folders may still sit in the old settings.
    if (!filePath.exists())
    {
        importOldScanFolders();
        return;
    }

    QFile file {filePath.data()};
    if (!file.open(QIODevice::ReadOnly))
    {
        logMessage(tr("Couldn't load Watched Folders configuration from %1. Error: %2")
            .arg(filePath.toString(), file.errorString()), Log::WARNING);
        // The folders in the file are unknown now, so the next store() would wipe them out; the
        // flag makes it keep the old file first.
        m_keepFileBeforeStore = true;
        return;
    }

    const auto folders = parseFolders(file.readAll(), filePath.toString());
    file.close();
    if (!folders)
    {
        logMessage(folders.error(), Log::WARNING);
        m_keepFileBeforeStore = true;
        return;
    }

    for (const auto &[path, options] : folders.value())
    {
        // Caught for each folder, so an invalid entry is logged and the others are still loaded.
        try
        {
            applyWatchedFolder(path, options);
        }
        catch (const InvalidArgument &err)
        {
            logMessage(err.message(), Log::WARNING);
        }
    }
}

// Old values are either a number or a path. For a folder /w, 0 saves into /w, the text /d saves
// into /d, and 1 leaves the options at their defaults.
void TorrentFilesWatcher::importOldScanFolders()
{
    const QVariantMap oldFolders = SettingsStorage::instance()->value(KEY_OLD_SCAN_FOLDERS).toMap();
    for (auto it = oldFolders.cbegin(); it != oldFolders.cend(); ++it)
    {
        const Path path {it.key()};
        WatchedFolderOptions options;
        const QVariant &value = it.value();
        if (isInteger(value))
        {
            // 0: into the watched folder itself; any other number: the default location
            if (value.toLongLong() == 0)
            {
                options.addTorrentParams.savePath = path;
                // Set outright instead of being left open, so that the mode does not depend on the
                // session's default.
                options.addTorrentParams.useAutoTMM = false;
            }
        }
        else
        {
            options.addTorrentParams.savePath = Path(value.toString());
            options.addTorrentParams.useAutoTMM = false;
        }

        try
        {
            applyWatchedFolder(path, options);
        }
        catch (const InvalidArgument &err)
        {
            logMessage(err.message(), Log::WARNING);
        }
    }

    // Written even if there was nothing to import: once the file exists, load() reads it and no
    // longer comes here.
    store();
    SettingsStorage::instance()->remove(KEY_OLD_SCAN_FOLDERS);
}

void TorrentFilesWatcher::store()
{
    const Path filePath = configFilePath();
    // Only the first store after a failed load has to keep the old file. If that fails, nothing is
    // written, and the folders stay in memory.
    if (m_keepFileBeforeStore && !keepUnreadableFile(filePath))
        return;

    const auto result = Utils::FileSystem::writeWholeFile(filePath, serializeFolders(m_watchedFolders));
    if (!result)
    {
        logMessage(tr("Couldn't store Watched Folders configuration to %1. Error: %2")
            .arg(filePath.toString(), result.error()), Log::WARNING);
    }
}

// The file that could not be read is kept beside, never replacing an earlier
// copy, before a store replaces it; without that copy nothing is stored.
bool TorrentFilesWatcher::keepUnreadableFile(const Path &filePath)
{
    // exists() follows links, so a link with a missing target looks absent; the second test finds
    // it. Only when neither is there is nothing left to keep.
    if (!filePath.exists() && !QFileInfo(filePath.data()).isSymLink())
    {
        m_keepFileBeforeStore = false;
        return true;
    }

    const Path backupPath = Utils::FileSystem::unusedPath(filePath, u".bad"_qs);
    // an unreadable file cannot be copied, but it can be renamed
    if (!Utils::FileSystem::copyFileTo(filePath, backupPath) && !Utils::FileSystem::moveFile(filePath, backupPath))
    {
        logMessage(tr("Couldn't store Watched Folders configuration to %1. Error: %2")
            .arg(filePath.toString(), tr("the unreadable file could not be kept as %1").arg(backupPath.toString()))
            , Log::WARNING);
        // The flag stays set, so the next store tries again to keep the file.
        return false;
    }

    logMessage(tr("Watched Folders configuration %1 could not be read and is kept as %2")
        .arg(filePath.toString(), backupPath.toString()), Log::WARNING);
    // From here on the file may be replaced, and later stores make no further copies.
    m_keepFileBeforeStore = false;
    return true;
}

void TorrentFilesWatcher::startWorker()
{
    if (m_worker)
        return;

    m_worker = new Worker(m_timings);
    // Both connections can be made before the move: Qt picks direct or queued delivery at the time
    // of the signal, so the slots run on this object's thread.
    connect(m_worker, &Worker::magnetFound, this, &TorrentFilesWatcher::onMagnetFound);
    connect(m_worker, &Worker::torrentFound, this, &TorrentFilesWatcher::onTorrentFound);

    // Must happen on the thread that created the worker, and the worker must have no parent, or Qt
    // refuses the move.
    m_worker->moveToThread(m_ioThread.get());
    m_ioThread->setObjectName(u"TorrentFilesWatcher m_ioThread"_qs);
    m_ioThread->start();

    // the default reaches the worker before the folders its scans add from
    sendAutoTMMDefault();
    if (Preferences *pref = Preferences::instance())
        connect(pref, &Preferences::changed, this, &TorrentFilesWatcher::sendAutoTMMDefault);

    // Hands over the folders collected before the worker existed. Queued calls to one object run
    // in the order they were posted, so the default sent above is in place first.
    for (auto it = m_watchedFolders.cbegin(); it != m_watchedFolders.cend(); ++it)
    {
        // Key and value are copied into the lambda, because the iterator is no longer valid when
        // it runs.
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, path = it.key(), options = it.value()]
        {
            worker->setWatchedFolder(path, options);
        }, Qt::QueuedConnection);
    }
}

void TorrentFilesWatcher::sendAutoTMMDefault()
{
    if (!m_worker)
        return;

    // The session is read here, on this object's thread, and only the resulting bool crosses to
    // the worker.
    const bool disabled = BitTorrent::Session::instance()->isAutoTMMDisabledByDefault();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, disabled]
    {
        worker->setAutoTMMDisabledByDefault(disabled);
    }, Qt::QueuedConnection);
}

// Closes the round that a find started: the worker learns by file path whether the session took
// the content.
void TorrentFilesWatcher::answerWorker(const Path &filePath, const bool accepted)
{
    if (!m_worker)
        return;

    QMetaObject::invokeMethod(m_worker, [worker = m_worker, filePath, accepted]
    {
        worker->onFileProcessed(filePath, accepted);
    }, Qt::QueuedConnection);
}
