// Restoring the torrents of the last run at start-up.

#include "sessionimpl.h"

#include <chrono>
#include <memory>
#include <utility>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QMetaObject>

#include "foundation/exceptions.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "netservices/portforwarder.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/dbresumedatastorage.h"
#include "torrent/nativetorrentsnapshot.h"

using namespace BitTorrent;

namespace
{
    const int MAX_ADDS_IN_FLIGHT = 50;

    const QString DB_FILENAME = u"torrents.db"_qs;
    const QString BACKUP_FOLDERNAME = u"BT_backup"_qs;
    // Beside a store while a conversion into it is not yet settled: that
    // store may hold the later records, and the other one records it has
    // not taken yet. A start that finds it finishes the conversion.
    const QString CONVERTING_MARKER_SUFFIX = u".converting"_qs;
    // The folder store's old records, once converted into the database.
    const QString SET_ASIDE_FOLDER_SUFFIX = u".old"_qs;
    // Inside the folder: records a conversion from the database found there
    // but could not take from it.
    const QString KEPT_FOLDERNAME = u"kept"_qs;
    const QString BAD_FILE_SUFFIX = u".bad"_qs;

    // Moves a file into folder under an unused name, without copying it.
    nonstd::expected<Path, QString> moveInto(const Path &file, const Path &folder)
    {
        if (!folder.exists() && !Utils::FileSystem::makeFolderPath(folder))
            return nonstd::make_unexpected(QObject::tr("Cannot create folder \"%1\"").arg(folder.toString()));
        const Path target = Utils::FileSystem::unusedPath(folder / Path(file.fileName()), {});
        if (!Utils::FileSystem::moveFile(file, target))
            return nonstd::make_unexpected(QObject::tr("Cannot move the file"));
        return target;
    }
}

// What a finished conversion still has to make sure of before the old store
// may go.
struct SessionImpl::ConversionCheck
{
    // every record written into the new store
    QList<TorrentID> converted;
    // folder records that the database converted from does not have, by name
    QList<std::pair<TorrentID, QString>> strayRecords;
    PathList strayFiles;
    Path dbPath;
    Path backupFolder;
    Path markerPath;
    bool intoDatabase = false;
    // some record did not come over whole: the database is kept aside
    bool recordsKept = false;
};

class SessionImpl::ResumeSessionContext final : public QObject
{
public:
    using QObject::QObject;

    ResumeDataStorage *loadingStore = nullptr;
    ResumeDataStorageType configuredStoreType = ResumeDataStorageType::Legacy;
    QList<ResumeDataEntry> takenEntries;
    int addsInFlight = 0;
    qint64 totalCount = 0;
    qint64 doneCount = 0;
    bool storeFinished = false;
    bool batchQueued = false;
    QSet<QString> recreatedCategories;
    QSet<TorrentID> announcedIds;
    QSet<TorrentID> idsToSkip;
    QSet<TorrentID> storedIds;
    // converted records that did not come over whole, or not at all
    QSet<TorrentID> keptIds;
    // the records of the new store that are later than the loading store's
    QSet<TorrentID> newerInNewStore;
    Path dbPath;
    Path backupFolder;
    // the marker of this run's conversion
    Path markerPath;
    // an earlier conversion is being finished
    bool markerFound = false;
    bool leftoversTaken = false;
};

void SessionImpl::startRestoring()
{
    const Path dataFolder = profileFolderPath(ProfileFolder::Data);

    auto *context = new ResumeSessionContext(this);
    context->configuredStoreType = resumeDataStorageType();
    context->dbPath = dataFolder / Path(DB_FILENAME);
    context->backupFolder = dataFolder / Path(BACKUP_FOLDERNAME);
    m_restoreContext = context;

    try
    {
        openResumeStores(context);
    }
    catch (const RuntimeError &err)
    {
        const QString message = tr("Couldn't open the resume data storage. Error: %1").arg(err.message());
        logMessage(message, Log::CRITICAL);
        // the destructor does not run for a constructor that throws
        delete Net::PortForwarder::instance();
        delete m_engineSession;
        m_engineSession = nullptr;
        throw RuntimeError(message);
    }

    connect(context->loadingStore, &ResumeDataStorage::loadStarted, context
        , [this, context](const QList<TorrentID> &torrents)
    {
        context->totalCount = torrents.size();
        context->announcedIds = QSet<TorrentID>(torrents.cbegin(), torrents.cend());
        restoreResumeDataBatch(context);
    });

    // the loading thread signals each time entries arrive while none waited
    connect(context->loadingStore, &ResumeDataStorage::resumeDataEntriesAvailable, context, [this, context]()
    {
        if (!context->batchQueued)
            restoreResumeDataBatch(context);
    });

    connect(context->loadingStore, &ResumeDataStorage::loadFinished, context, [this, context]()
    {
        context->storeFinished = true;
        // every entry was delivered before this; an empty store ends here
        if (!context->batchQueued)
            restoreResumeDataBatch(context);
    });

    connect(this, &SessionImpl::torrentsLoaded, context, [this, context](const QList<Torrent *> &torrents)
    {
        restoreAddsEnded(context, static_cast<int>(torrents.size()));
    });

    context->loadingStore->loadAll();
}

void SessionImpl::openResumeStores(ResumeSessionContext *context)
{
    const Path &dbPath = context->dbPath;
    const Path &backupFolder = context->backupFolder;
    const Path intoDatabaseMarker = dbPath + CONVERTING_MARKER_SUFFIX;
    const Path intoFolderMarker = backupFolder + CONVERTING_MARKER_SUFFIX;
    const bool dbFileExists = dbPath.exists();
    QString dbError;
    const auto dbContent = DBResumeDataStorage::probeFile(dbPath, &dbError);
    const bool folderExists = backupFolder.exists();

    // Which store took the later writes of a conversion cut short: the one
    // its marker stands beside.
    if (intoDatabaseMarker.exists())
        context->markerPath = intoDatabaseMarker;
    else if (intoFolderMarker.exists())
        context->markerPath = intoFolderMarker;
    context->markerFound = !context->markerPath.isEmpty();

    const auto createMarker = [context](const Path &marker)
    {
        QFile file {marker.data()};
        if (!file.open(QIODevice::WriteOnly))
            throw RuntimeError(tr("Cannot create file \"%1\": %2").arg(marker.toString(), file.errorString()));
        context->markerPath = marker;
    };
    const auto dropMarker = [context]()
    {
        // nothing is left to convert
        Utils::FileSystem::deleteFile(context->markerPath);
        context->markerPath = {};
        context->markerFound = false;
    };

    bool newStoreIsLater = false;
    if (context->configuredStoreType == ResumeDataStorageType::SQLite)
    {
        m_resumeStore = new DBResumeDataStorage(dbPath, this);
        if (context->markerFound)
        {
            if (folderExists)
            {
                newStoreIsLater = (context->markerPath == intoDatabaseMarker);
                context->loadingStore = new BencodeResumeDataStorage(backupFolder, this);
            }
            else
            {
                dropMarker();
            }
        }
        else if (((dbContent == DBResumeDataStorage::FileContent::Nothing) || (dbContent == DBResumeDataStorage::FileContent::NoRecords))
            && folderExists)
        {
            // a database without a row would hide the folder's torrents
            if (dbFileExists)
            {
                logMessage(tr("The resume database holds no data; the torrents of the folder are converted into it."
                        " Database: \"%1\". Folder: \"%2\"").arg(dbPath.toString(), backupFolder.toString()), Log::WARNING);
            }
            createMarker(intoDatabaseMarker);
            context->loadingStore = new BencodeResumeDataStorage(backupFolder, this);
        }
    }
    else
    {
        m_resumeStore = new BencodeResumeDataStorage(backupFolder, this);
        const bool dbReadable = (dbContent == DBResumeDataStorage::FileContent::Records)
            || (dbContent == DBResumeDataStorage::FileContent::NoRecords);
        const bool convert = context->markerFound ? dbReadable : (dbContent == DBResumeDataStorage::FileContent::Records);
        if (convert)
        {
            try
            {
                context->loadingStore = new DBResumeDataStorage(dbPath, this);
            }
            catch (const RuntimeError &err)
            {
                dbError = err.message();
            }
            if (context->loadingStore)
            {
                if (context->markerFound)
                    newStoreIsLater = (context->markerPath == intoFolderMarker);
                else
                    createMarker(intoFolderMarker);
            }
        }

        if (!context->loadingStore)
        {
            if (dbFileExists && ((dbContent == DBResumeDataStorage::FileContent::Unreadable) || convert))
            {
                // The folder is the store: a database it cannot use must not
                // keep its torrents from loading, nor be lost.
                setAsideDatabase(dbPath, dbError);
            }
            else if (dbFileExists && !context->markerFound)
            {
                logMessage(tr("The resume database holds no data and is left as it is; the torrents are restored from the folder."
                        " Database: \"%1\". Folder: \"%2\"").arg(dbPath.toString(), backupFolder.toString()), Log::WARNING);
            }
            if (context->markerFound)
                dropMarker();
        }
    }

    if (!context->loadingStore)
    {
        context->loadingStore = m_resumeStore;
        return;
    }

    if (newStoreIsLater)
    {
        try
        {
            const QList<TorrentID> ids = m_resumeStore->storedTorrents();
            context->newerInNewStore = QSet<TorrentID>(ids.cbegin(), ids.cend());
        }
        catch (const RuntimeError &err)
        {
            logMessage(tr("Couldn't list the resume data of \"%1\". Error: %2").arg(m_resumeStore->path().toString(), err.message()), Log::CRITICAL);
        }
    }
}

void SessionImpl::setAsideDatabase(const Path &dbPath, const QString &reason)
{
    const Path target = Utils::FileSystem::unusedPath(dbPath, BAD_FILE_SUFFIX);
    if (!Utils::FileSystem::moveFile(dbPath, target))
    {
        logMessage(tr("The resume database cannot be read and cannot be moved aside; the torrents are restored from the folder."
                " Database: \"%1\". Reason: \"%2\"").arg(dbPath.toString(), reason), Log::WARNING);
        return;
    }
    // a journal belongs to its file
    const Path journal = dbPath + u"-journal"_qs;
    if (journal.exists())
        Utils::FileSystem::moveFile(journal, target + u"-journal"_qs);
    logMessage(tr("The resume database cannot be read; it was moved aside and the torrents are restored from the folder."
            " Database: \"%1\". Moved to: \"%2\". Reason: \"%3\"").arg(dbPath.toString(), target.toString(), reason), Log::WARNING);
}

void SessionImpl::restoreAddsEnded(ResumeSessionContext *context, const int count)
{
    context->addsInFlight -= count;
    context->doneCount += count;

    if (!context->batchQueued)
    {
        QMetaObject::invokeMethod(this, [this, context]() { restoreResumeDataBatch(context); }, Qt::QueuedConnection);
        context->batchQueued = true;
    }

    if (!m_refreshScheduled)
    {
        m_engineSession->post_torrent_updates();
        m_refreshScheduled = true;
    }

    if (context->totalCount > 0)
        emit startupProgressUpdated(static_cast<int>((context->doneCount * 100.0) / context->totalCount));
}

void SessionImpl::restoreResumeDataBatch(ResumeSessionContext *context)
{
    if (m_restoreContext != context)
        return;  // start-up already ended

    context->batchQueued = false;
    int processed = context->addsInFlight;

    while (context->addsInFlight < MAX_ADDS_IN_FLIGHT)
    {
        if (context->takenEntries.isEmpty())
            context->takenEntries = context->loadingStore->takeResumeDataEntries();

        if (context->takenEntries.isEmpty() && context->storeFinished && !context->leftoversTaken)
            takeUnconvertedLeftovers(context);

        if (context->takenEntries.isEmpty())
        {
            // more entries or the end of loading are announced by a signal
            if ((context->addsInFlight == 0) && context->storeFinished)
            {
                context->doneCount += processed - context->addsInFlight;
                completeStartup(context);
                return;
            }
            break;
        }

        restoreResumeDataEntry(context);
        ++processed;
    }

    context->doneCount += processed - context->addsInFlight;
}

// A conversion cut short (the marker tells) left records in the new store
// that the old one lacks: torrents added since, or the rest of an unfinished
// copy. They are this run's torrents too.
void SessionImpl::takeUnconvertedLeftovers(ResumeSessionContext *context)
{
    context->leftoversTaken = true;
    if (!context->markerFound || (m_resumeStore == context->loadingStore))
        return;

    QList<TorrentID> storedIds;
    try
    {
        storedIds = m_resumeStore->storedTorrents();
    }
    catch (const RuntimeError &err)
    {
        logMessage(tr("Couldn't list the resume data of \"%1\". Error: %2").arg(m_resumeStore->path().toString(), err.message()), Log::CRITICAL);
        return;
    }

    for (const TorrentID &id : std::as_const(storedIds))
    {
        if (context->announcedIds.contains(id))
            continue;
        context->announcedIds.insert(id);
        context->takenEntries.append({id, m_resumeStore->load(id)});
        ++context->totalCount;
    }
}

void SessionImpl::restoreResumeDataEntry(ResumeSessionContext *context)
{
    ResumeDataEntry entry = context->takenEntries.takeFirst();
    TorrentID id = entry.torrentID;

    if (context->idsToSkip.contains(id))
        return;

    // what the configured store took after a conversion began is not undone
    if (context->newerInNewStore.remove(id))
    {
        if (ResumeDataReadResult newer = m_resumeStore->load(id); newer)
        {
            lt::add_torrent_params &p = newer.value().ltAddTorrentParams;
            if (!p.ti && entry.result)
                p.ti = entry.result.value().ltAddTorrentParams.ti;
            entry.result = std::move(newer);
            entry.damage.clear();
        }
    }

    const bool converting = (m_resumeStore != context->loadingStore);
    // A record that cannot come over stays where it is, and is named.
    const auto keepUnconverted = [this, context, converting, &entry](const TorrentID &torrentID, const QString &reason)
    {
        if (!converting)
            return;
        context->keptIds.insert(torrentID);
        logMessage(tr("Torrent not converted into the new resume data storage; its record stays in the old one."
                " Torrent: \"%1\". Name: \"%2\". Reason: \"%3\"").arg(torrentID.toString(), entry.name, reason), Log::WARNING);
    };

    if (!entry.result)
    {
        logMessage(tr("Failed to resume torrent. Torrent: \"%1\". Reason: \"%2\"")
            .arg(id.toString(), entry.result.error()), Log::CRITICAL);
        keepUnconverted(id, entry.result.error());
        return;
    }

    if (!entry.damage.isEmpty())
    {
        logMessage(tr("Torrent restored without its metadata, which it will fetch from peers. Torrent: \"%1\". Name: \"%2\". Reason: \"%3\"")
            .arg(id.toString(), entry.name, entry.damage), Log::WARNING);
        if (converting)
            context->keptIds.insert(id);
    }

    StoredTorrentParams params = entry.result.value();
    lt::add_torrent_params &p = params.ltAddTorrentParams;

    const InfoHash infoHash = (p.ti && p.ti->is_valid()) ? InfoHash(p.ti->info_hashes()) : InfoHash(p.info_hashes);
    const auto idV2 = TorrentID::fromInfoHash(infoHash);
    const auto idV1 = TorrentID::fromSHA1Digest(infoHash.v1());
    const bool isHybrid = infoHash.isHybrid();
    bool needStore = false;
    TorrentID obsoleteID;

    if (id == idV2)
    {
        if (isHybrid && context->announcedIds.contains(idV1))
        {
            // the same torrent was also saved under its v1-based id
            if (!p.ti)
            {
                if (const auto other = context->loadingStore->load(idV1); other)
                    p.ti = other.value().ltAddTorrentParams.ti;
            }
            m_resumeStore->remove(idV1);
            context->idsToSkip.insert(idV1);
        }
    }
    else if (id == idV1)
    {
        // saved under the v1-based id of a torrent whose id is now v2-based
        id = idV2;
        needStore = true;
        obsoleteID = idV1;
        if (context->announcedIds.contains(idV2))
        {
            context->idsToSkip.insert(idV2);
            if (const auto other = context->loadingStore->load(idV2); other)
            {
                const std::shared_ptr<lt::torrent_info> metadata = p.ti;
                params = other.value();
                if (!params.ltAddTorrentParams.ti)
                    params.ltAddTorrentParams.ti = metadata;
            }
        }
    }
    else
    {
        logMessage(tr("Failed to resume torrent: inconsistent torrent ID is detected. Torrent: \"%1\"")
            .arg(id.toString()), Log::WARNING);
        keepUnconverted(id, tr("inconsistent torrent ID"));
        return;
    }

    if (converting)
        needStore = true;
    if (!needStore && m_upgradeDownloadPaths && isTempPathEnabled() && !params.useAutoTMM)
    {
        params.downloadPath = tempPath();
        needStore = true;
    }

    if (needStore)
    {
        m_resumeStore->store(id, params);
        context->storedIds.insert(id);
    }
    // only once the new record is queued does the old one go
    if (obsoleteID.isValid())
        m_resumeStore->remove(obsoleteID);

    const QString category = params.category;
    if (!category.isEmpty() && (context->recreatedCategories.contains(category) || !m_categoryTable.contains(category)))
    {
        if (!context->recreatedCategories.contains(category))
        {
            if (addCategory(category))
            {
                context->recreatedCategories.insert(category);
                logMessage(tr("Detected inconsistent data: category is missing from the configuration file."
                        " Category will be recovered but its settings will be reset to default."
                        " Torrent: \"%1\". Category: \"%2\"").arg(id.toString(), category), Log::WARNING);
            }
            else
            {
                params.category.clear();
                logMessage(tr("Detected inconsistent data: invalid category. Torrent: \"%1\". Category: \"%2\"")
                    .arg(id.toString(), category), Log::WARNING);
            }
        }

        if (context->recreatedCategories.contains(category) && params.useAutoTMM)
        {
            const Path storedSavePath = Path(p.save_path);
            if ((storedSavePath != categorySavePath(category)) && (storedSavePath != categoryDownloadPath(category)))
            {
                params.useAutoTMM = false;
                params.savePath = storedSavePath;
                params.downloadPath = {};
                logMessage(tr("Detected mismatch between the save paths of the recovered category and the current save path"
                        " of the torrent. Torrent is now switched to Manual mode. Torrent: \"%1\". Category: \"%2\"")
                    .arg(id.toString(), category), Log::WARNING);
            }
        }
    }

    const TagSet tags = params.tags;
    for (const QString &tag : tags)
    {
        if (hasTag(tag))
            continue;

        if (addTag(tag))
        {
            logMessage(tr("Detected inconsistent data: tag is missing from the configuration file. Tag will be recovered."
                    " Torrent: \"%1\". Tag: \"%2\"").arg(id.toString(), tag), Log::WARNING);
        }
        else
        {
            params.tags.remove(tag);
            logMessage(tr("Detected inconsistent data: invalid tag. Torrent: \"%1\". Tag: \"%2\"")
                .arg(id.toString(), tag), Log::WARNING);
        }
    }

    params.ltAddTorrentParams.userdata = lt::client_data_t(new NativeTorrentSnapshot);

    m_pendingAdds.insert(id, params);
    if (isHybrid)
        m_hybridAltIds.insert(idV1, nullptr);

    m_engineSession->async_add_torrent(params.ltAddTorrentParams);
    ++context->addsInFlight;
}

void SessionImpl::completeStartup(ResumeSessionContext *context)
{
    if (m_resumeStore != context->loadingStore)
    {
        // A load that stopped on an error delivered only part of the old
        // store: it stays with the marker, and the next start finishes.
        if (!context->loadingStore->hasLoadFailed())
            finishConversion(context);
        m_convertedStore = std::exchange(context->loadingStore, nullptr);
    }

    m_restoreContext = nullptr;
    connect(context, &QObject::destroyed, this, [this]() { endStartup(); });
    context->deleteLater();
}

void SessionImpl::finishConversion(ResumeSessionContext *context)
{
    if (isQueueingSystemEnabled())
        saveQueueOrder();

    auto check = std::make_shared<ConversionCheck>();
    check->converted = context->storedIds.values();
    check->dbPath = context->dbPath;
    check->backupFolder = context->backupFolder;
    check->markerPath = context->markerPath;
    check->intoDatabase = (context->configuredStoreType == ResumeDataStorageType::SQLite);
    check->recordsKept = !context->keptIds.isEmpty();

    // Folder records that the database lacks: torrents removed while the
    // database was used, or records the folder got from elsewhere. They do
    // not come back, and they are not lost either.
    if (!check->intoDatabase)
    {
        for (const TorrentID &id : m_resumeStore->storedTorrents())
        {
            if (context->announcedIds.contains(id) || context->storedIds.contains(id))
                continue;
            QString name;
            if (const ResumeDataReadResult record = m_resumeStore->load(id); record)
            {
                const StoredTorrentParams &params = record.value();
                name = params.name;
                if (name.isEmpty() && params.ltAddTorrentParams.ti)
                    name = QString::fromStdString(params.ltAddTorrentParams.ti->name());
            }
            check->strayRecords.append({id, name});
            check->strayFiles.append(m_resumeStore->recordFiles(id));
        }
    }

    // Queued behind every write of the conversion and before any later one.
    // Until it has settled the old store, removals go there too.
    ResumeDataStorage *newStore = m_resumeStore;
    newStore->afterQueuedWrites([this, newStore, check](const bool allWritten)
    {
        if (checkConversion(*newStore, *check, allWritten))
            QMetaObject::invokeMethod(this, [this] { delete std::exchange(m_convertedStore, nullptr); }, Qt::QueuedConnection);
    });
}

// On the new store's worker thread: every converted record must read back
// before the old store goes, in one step.
bool SessionImpl::checkConversion(const ResumeDataStorage &newStore, const ConversionCheck &check, const bool allWritten)
{
    const Path keptFolder = check.backupFolder / Path(KEPT_FOLDERNAME);
    for (const auto &[id, name] : check.strayRecords)
    {
        logMessage(tr("Torrent not restored: the resume database it was converted from does not have it; its record is kept."
                " Torrent: \"%1\". Name: \"%2\". Folder: \"%3\"").arg(id.toString(), name, keptFolder.toString()), Log::WARNING);
    }
    for (const Path &file : check.strayFiles)
    {
        if (const auto moved = moveInto(file, keptFolder); !moved)
        {
            logMessage(tr("Could not move a record aside; it stays as it is. File: \"%1\". Error: \"%2\"")
                .arg(file.toString(), moved.error()), Log::CRITICAL);
        }
    }

    // what failed to be written stays in the old store for the next start
    if (!allWritten)
        return false;
    for (const TorrentID &id : check.converted)
    {
        if (const ResumeDataReadResult result = newStore.readBack(id); !result)
        {
            logMessage(tr("The converted resume data does not read back; the old resume data storage is kept. Torrent: \"%1\". Reason: \"%2\"")
                .arg(id.toString(), result.error()), Log::CRITICAL);
            return false;
        }
    }

    // the old store goes aside whole, in one step; empty when it could not
    const auto renameAside = [](const Path &path, const QString &suffix)
    {
        const Path target = Utils::FileSystem::unusedPath(path, suffix);
        return Utils::FileSystem::moveFile(path, target) ? target : Path();
    };

    if (check.intoDatabase)
    {
        if (check.backupFolder.exists())
        {
            const Path target = renameAside(check.backupFolder, SET_ASIDE_FOLDER_SUFFIX);
            if (target.isEmpty())
            {
                logMessage(tr("Could not rename the converted resume folder; the next start converts it again. Folder: \"%1\"")
                    .arg(check.backupFolder.toString()), Log::CRITICAL);
                return false;
            }
            logMessage(tr("The resume folder is converted into the database and renamed. Folder: \"%1\". Renamed to: \"%2\"")
                .arg(check.backupFolder.toString(), target.toString()), Log::INFO);
        }
    }
    else if (check.recordsKept)
    {
        // the records that did not come over stay readable in it
        const Path target = renameAside(check.dbPath, BAD_FILE_SUFFIX);
        if (target.isEmpty())
        {
            logMessage(tr("Could not rename the converted resume database; the next start converts it again. Database: \"%1\"")
                .arg(check.dbPath.toString()), Log::CRITICAL);
            return false;
        }
        logMessage(tr("Kept the resume database, which holds records that could not be converted. Database: \"%1\". Renamed to: \"%2\"")
            .arg(check.dbPath.toString(), target.toString()), Log::WARNING);
    }
    else if (!Utils::FileSystem::deleteFile(check.dbPath))
    {
        logMessage(tr("Could not delete the converted resume database; the next start converts it again. Database: \"%1\"")
            .arg(check.dbPath.toString()), Log::CRITICAL);
        return false;
    }
    Utils::FileSystem::deleteFile(check.markerPath);
    return true;
}

// The store a conversion takes its records from, for as long as the next
// start may still take them from it.
ResumeDataStorage *SessionImpl::unsettledOldStore() const
{
    if (m_convertedStore)
        return m_convertedStore;
    if (m_restoreContext && (m_restoreContext->loadingStore != m_resumeStore))
        return m_restoreContext->loadingStore;
    return nullptr;
}

void SessionImpl::removeFromOldStore(const TorrentID &id)
{
    ResumeDataStorage *oldStore = unsettledOldStore();
    if (!oldStore)
        return;
    oldStore->remove(id);
    // gone from the new store too, so it cannot read back there
    if (m_restoreContext)
        m_restoreContext->storedIds.remove(id);
}

void SessionImpl::endStartup()
{
    m_engineSession->resume();

    if (m_refreshScheduled)
        m_refreshScheduled = false;
    else
        enqueueRefresh();

    m_statsClock.start();

    connect(m_resumeDataTimer, &QTimer::timeout, this, &SessionImpl::generateResumeData);
    if (saveResumeDataInterval() > 0)
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(saveResumeDataInterval()));
        m_resumeDataTimer->start();
    }

    m_startupFinished = true;
    emit startupProgressUpdated(100);
    emit restored();
}
