// Restoring the torrents of the last run at start-up.

#include "sessionimpl.h"

#include <chrono>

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
    // Beside the database while a conversion from the folder is not yet
    // committed; a start that finds it converts again.
    const QString CONVERTING_MARKER_SUFFIX = u".converting"_qs;
}

// What a finished conversion still has to make sure of before the old store
// may go.
struct SessionImpl::ConversionCheck
{
    // every record written into the new store
    QList<TorrentID> converted;
    // the old store's files of records that could not be converted whole
    PathList keptFiles;
    Path dbPath;
    Path markerPath;
    bool intoDatabase = false;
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
    Path dbPath;
    Path convertingMarkerPath;
    bool convertingMarkerFound = false;
    bool leftoversTaken = false;
};

void SessionImpl::startRestoring()
{
    const Path dataFolder = profileFolderPath(ProfileFolder::Data);

    auto *context = new ResumeSessionContext(this);
    context->configuredStoreType = resumeDataStorageType();
    context->dbPath = dataFolder / Path(DB_FILENAME);
    context->convertingMarkerPath = context->dbPath + CONVERTING_MARKER_SUFFIX;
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
    const Path backupFolder = profileFolderPath(ProfileFolder::Data) / Path(BACKUP_FOLDERNAME);
    // An empty file (opening the path once with the sqlite3 shell leaves
    // one) holds nothing to convert from: it must not stand for a store
    // whose records are all gone.
    const bool dbFileExists = context->dbPath.exists();
    const bool dbIsEmpty = dbFileExists && DBResumeDataStorage::isEmptyDatabase(context->dbPath);
    const bool dbExists = dbFileExists && !dbIsEmpty;
    context->convertingMarkerFound = context->convertingMarkerPath.exists();

    if (context->configuredStoreType == ResumeDataStorageType::SQLite)
    {
        // The database is an unfinished copy of the folder while the marker
        // exists: the folder is read into it again, over what it holds.
        if (!dbExists || context->convertingMarkerFound)
        {
            if (dbIsEmpty && !context->convertingMarkerFound)
            {
                logMessage(tr("The resume database holds no data; the torrents of the folder are converted into it."
                        " Database: \"%1\". Folder: \"%2\"").arg(context->dbPath.toString(), backupFolder.toString()), Log::WARNING);
            }
            if (!context->convertingMarkerFound)
            {
                QFile marker {context->convertingMarkerPath.data()};
                if (!marker.open(QIODevice::WriteOnly))
                    throw RuntimeError(tr("Cannot create file \"%1\": %2").arg(context->convertingMarkerPath.toString(), marker.errorString()));
            }
            context->loadingStore = new BencodeResumeDataStorage(backupFolder, this);
        }
        m_resumeStore = new DBResumeDataStorage(context->dbPath, this);
    }
    else
    {
        m_resumeStore = new BencodeResumeDataStorage(backupFolder, this);
        if (dbExists)
        {
            context->loadingStore = new DBResumeDataStorage(context->dbPath, this);
        }
        else
        {
            if (dbIsEmpty)
            {
                logMessage(tr("The resume database holds no data and is left as it is; the torrents are restored from the folder."
                        " Database: \"%1\". Folder: \"%2\"").arg(context->dbPath.toString(), backupFolder.toString()), Log::WARNING);
            }
            if (context->convertingMarkerFound)
                Utils::FileSystem::deleteFile(context->convertingMarkerPath);  // nothing was converted
        }
    }

    if (!context->loadingStore)
        context->loadingStore = m_resumeStore;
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
// that the old one lacks: the rest of an unfinished copy, or torrents added
// since. They are this run's torrents too.
void SessionImpl::takeUnconvertedLeftovers(ResumeSessionContext *context)
{
    context->leftoversTaken = true;
    if (!context->convertingMarkerFound || (m_resumeStore == context->loadingStore))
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
    const ResumeDataEntry entry = context->takenEntries.takeFirst();
    TorrentID id = entry.torrentID;

    if (context->idsToSkip.contains(id))
        return;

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
        ResumeDataStorage *loadingStore = context->loadingStore;
        // A load that stopped on an error delivered only part of the old
        // store: it stays, and the next start converts it again.
        if (!loadingStore->hasLoadFailed())
            finishConversion(context);
        loadingStore->deleteLater();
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
    check->markerPath = context->convertingMarkerPath;
    check->intoDatabase = (context->configuredStoreType == ResumeDataStorageType::SQLite);
    for (const TorrentID &id : std::as_const(context->keptIds))
    {
        for (const Path &file : context->loadingStore->recordFiles(id))
        {
            if (!check->keptFiles.contains(file))
                check->keptFiles.append(file);
        }
    }

    // Records the folder kept from before the database was used belong to
    // torrents that may have been removed since; they must not come back.
    // A database that was itself an unfinished copy may lack some of them.
    if (!check->intoDatabase && !context->convertingMarkerFound)
    {
        for (const TorrentID &id : m_resumeStore->storedTorrents())
        {
            if (!context->announcedIds.contains(id) && !context->storedIds.contains(id))
                m_resumeStore->remove(id);
        }
    }

    // The old store is touched only once its object is closed and the new
    // one has carried out every write of the conversion. Queued behind those
    // writes, the check runs before any later change and also when the
    // program ends right after start-up.
    ResumeDataStorage *newStore = m_resumeStore;
    connect(context->loadingStore, &QObject::destroyed, this, [newStore, check]()
    {
        newStore->afterQueuedWrites([newStore, check](const bool allWritten)
        {
            // what failed to be written stays in the old store for the next start
            if (allWritten)
                checkConversion(*newStore, *check);
        });
    });
}

// On the new store's worker thread: every converted record must read back
// before the old store's records may go.
void SessionImpl::checkConversion(const ResumeDataStorage &newStore, const ConversionCheck &check)
{
    for (const TorrentID &id : check.converted)
    {
        if (const ResumeDataReadResult result = newStore.readBack(id); !result)
        {
            logMessage(tr("The converted resume data does not read back; the old resume data storage is kept. Torrent: \"%1\". Reason: \"%2\"")
                .arg(id.toString(), result.error()), Log::CRITICAL);
            return;
        }
    }

    bool allKept = true;
    for (const Path &file : check.keptFiles)
    {
        const nonstd::expected<Path, QString> copy = Utils::FileSystem::keepDamagedFile(file);
        if (copy)
        {
            logMessage(tr("Kept a copy of resume data that could not be converted. File: \"%1\". Copy: \"%2\"")
                .arg(file.toString(), copy.value().toString()), Log::WARNING);
        }
        else
        {
            allKept = false;
            logMessage(tr("Could not keep a copy of resume data that could not be converted; the file stays as it is. File: \"%1\". Error: \"%2\"")
                .arg(file.toString(), copy.error()), Log::CRITICAL);
        }
    }

    if (check.intoDatabase)
    {
        // the folder stays on disk: the marker alone says the database is whole
        Utils::FileSystem::deleteFile(check.markerPath);
        return;
    }

    // a database with records that did not come over goes only once a copy exists
    if (!allKept)
        return;
    Utils::FileSystem::deleteFile(check.dbPath);
    Utils::FileSystem::deleteFile(check.markerPath);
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
