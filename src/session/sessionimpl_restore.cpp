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
    Path dbPath;
    Path convertingMarkerPath;
    bool convertingMarkerFound = false;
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
    const bool dbExists = context->dbPath.exists();
    context->convertingMarkerFound = context->convertingMarkerPath.exists();

    if (context->configuredStoreType == ResumeDataStorageType::SQLite)
    {
        // The database is an unfinished copy of the folder while the marker
        // exists: the folder is read into it again, over what it holds.
        if (!dbExists || context->convertingMarkerFound)
        {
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
            context->loadingStore = new DBResumeDataStorage(context->dbPath, this);
        else if (context->convertingMarkerFound)
            Utils::FileSystem::deleteFile(context->convertingMarkerPath);  // nothing was converted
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

void SessionImpl::restoreResumeDataEntry(ResumeSessionContext *context)
{
    const ResumeDataEntry entry = context->takenEntries.takeFirst();
    TorrentID id = entry.torrentID;

    if (context->idsToSkip.contains(id))
        return;

    if (!entry.result)
    {
        logMessage(tr("Failed to resume torrent. Torrent: \"%1\". Reason: \"%2\"")
            .arg(id.toString(), entry.result.error()), Log::CRITICAL);
        return;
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
        return;
    }

    if (m_resumeStore != context->loadingStore)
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

    const Path dbPath = context->dbPath;
    const Path markerPath = context->convertingMarkerPath;

    if (context->configuredStoreType == ResumeDataStorageType::SQLite)
    {
        // every record and the queue are in the database once this runs
        m_resumeStore->afterQueuedWrites([markerPath](const bool allWritten)
        {
            if (allWritten)
                Utils::FileSystem::deleteFile(markerPath);
        });
        return;
    }

    // Records the folder kept from before the database was used belong to
    // torrents that may have been removed since; they must not come back.
    // A database that was itself an unfinished copy may lack some of them.
    if (!context->convertingMarkerFound)
    {
        for (const TorrentID &id : m_resumeStore->storedTorrents())
        {
            if (!context->announcedIds.contains(id) && !context->storedIds.contains(id))
                m_resumeStore->remove(id);
        }
    }

    // The database goes only once its store is closed and the folder holds
    // every record.
    ResumeDataStorage *folderStore = m_resumeStore;
    connect(context->loadingStore, &QObject::destroyed, this, [folderStore, dbPath, markerPath]()
    {
        folderStore->afterQueuedWrites([dbPath, markerPath](const bool allWritten)
        {
            if (!allWritten)
                return;
            Utils::FileSystem::deleteFile(dbPath);
            Utils::FileSystem::deleteFile(markerPath);
        });
    });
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
