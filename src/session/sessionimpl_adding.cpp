// Adding torrents: from a source text, a magnet link or metadata; the engine's
// add alerts that create the torrent objects; lookups and re-keying.

#include "sessionimpl.h"

#include <algorithm>
#include <ctime>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QMetaObject>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "netservices/downloadmanager.h"
#include "torrent/nativetorrentsnapshot.h"
#include "filesearcher.h"
#include "torrentfileguard.h"

using namespace BitTorrent;

namespace
{
    // A hybrid torrent can turn up under two ids: the one from its full info hash and this one,
    // made from the v1 digest alone. A lookup that ignored it would take a hybrid torrent and a v1
    // link to it for two torrents.
    TorrentID alternativeID(const InfoHash &infoHash)
    {
        return TorrentID::fromSHA1Digest(infoHash.v1());
    }

    // Rewrites the paths in place. With NoSubfolder, "Show/a.mkv" and "Show/b.mkv" become "a.mkv"
    // and "b.mkv"; with Subfolder, a lone "film.mkv" becomes "film/film.mkv", the folder being the
    // first path without its extension.
    void adaptContentLayout(PathList &filePaths, const TorrentContentLayout wantedLayout)
    {
        if (wantedLayout == TorrentContentLayout::Original)
            return;

        // An empty list has no common folder and counts as NoSubfolder, so the last branch has to
        // test isEmpty() before it calls constFirst().
        const bool hasRootFolder = !Path::commonTopFolder(filePaths).isEmpty();
        const TorrentContentLayout originalLayout = hasRootFolder ? TorrentContentLayout::Subfolder : TorrentContentLayout::NoSubfolder;
        if (wantedLayout == originalLayout)
            return;

        if (wantedLayout == TorrentContentLayout::NoSubfolder)
            Path::removeCommonTopFolder(filePaths);
        else if (!filePaths.isEmpty())
            Path::prependFolder(filePaths, filePaths.constFirst().removedExtension());
    }

    // Metadata comes first: addTorrentImpl sets ti for such adds without filling info_hashes,
    // while a magnet link carries its hashes directly.
    InfoHash infoHashOfParams(const lt::add_torrent_params &params)
    {
        return (params.ti && params.ti->is_valid()) ? InfoHash(params.ti->info_hashes()) : InfoHash(params.info_hashes);
    }
}

// Covers an add not yet reported by the engine, a metadata fetch and a torrent already in the
// session. The first two tables are tried with both ids of a hybrid hash; findTorrent takes the
// whole hash.
bool SessionImpl::isTorrentKnown(const InfoHash &infoHash) const
{
    const auto id = TorrentID::fromInfoHash(infoHash);
    if (m_pendingAdds.contains(id) || m_metadataDownloads.contains(id))
        return true;
    if (infoHash.isHybrid())
    {
        const auto altID = alternativeID(infoHash);
        if (m_pendingAdds.contains(altID) || m_metadataDownloads.contains(altID))
            return true;
    }
    return findTorrent(infoHash);
}

// Tries the source as a URL, then as a magnet link, then as a local path. Nothing is accepted
// until the stored torrents are restored. For a link or file, true means the add was accepted; the
// torrent object comes later, with the engine's alert.
bool SessionImpl::addTorrent(const QString &source, const AddTorrentParams &params)
{
    if (!isRestored())
        return false;

    if (Net::DownloadManager::hasSupportedScheme(source))
        return downloadTorrentFromUrl(source, params);

    const MagnetUri magnetUri {source};
    if (magnetUri.isValid())
        return addTorrent(magnetUri, params);

    // a local torrent file: the guard deletes it afterwards as the user chose
    TorrentFileGuard guard {Path(source)};
    const auto loaded = TorrentInfo::loadFromFile(Path(source));
    if (!loaded)
    {
        logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"").arg(source, loaded.error()), Log::WARNING);
        return false;
    }

    guard.setAddedToSession();
    return addTorrent(loaded.value(), params);
}

bool SessionImpl::addTorrent(const MagnetUri &magnetUri, const AddTorrentParams &params)
{
    if (!isRestored() || !magnetUri.isValid())
        return false;

    return addTorrentImpl(magnetUri, params);
}

bool SessionImpl::addTorrent(const TorrentInfo &torrentInfo, const AddTorrentParams &params)
{
    if (!isRestored() || !torrentInfo.isValid())
        return false;

    return addTorrentImpl(torrentInfo, params);
}

// Fills options the caller left unset from the session's defaults. This has side effects: an
// unknown category or tag is created on the way. With automatic management the paths stay unset
// here, and addTorrentImpl derives them from the category.
StoredTorrentParams SessionImpl::initLoadTorrentParams(const AddTorrentParams &addTorrentParams)
{
    StoredTorrentParams loadTorrentParams;

    loadTorrentParams.name = addTorrentParams.name;
    loadTorrentParams.useAutoTMM = addTorrentParams.useAutoTMM.value_or(!isAutoTMMDisabledByDefault());
    loadTorrentParams.firstLastPiecePriority = addTorrentParams.firstLastPiecePriority;
    loadTorrentParams.hasSeedStatus = addTorrentParams.skipChecking;
    loadTorrentParams.contentLayout = addTorrentParams.contentLayout.value_or(torrentContentLayout());
    loadTorrentParams.operatingMode = addTorrentParams.addForced ? TorrentOperatingMode::Forced : TorrentOperatingMode::AutoManaged;
    // Kept apart from the operating mode, so a torrent added both forced and paused starts out
    // stopped, with Forced in its record.
    loadTorrentParams.stopped = addTorrentParams.addPaused.value_or(isAddTorrentPaused());
    loadTorrentParams.stopCondition = addTorrentParams.stopCondition.value_or(torrentStopCondition());
    loadTorrentParams.ratioLimit = addTorrentParams.ratioLimit;
    loadTorrentParams.seedingTimeLimit = addTorrentParams.seedingTimeLimit;

    const QString category = addTorrentParams.category;
    // addCategory runs only for a non-empty name that the table lacks. If it refuses the name, the
    // torrent is added without a category, and the path lookups below use that empty one.
    if (!category.isEmpty() && !m_categoryTable.contains(category) && !addCategory(category))
        loadTorrentParams.category = u""_qs;
    else
        loadTorrentParams.category = category;

    if (!loadTorrentParams.useAutoTMM)
    {
        if (addTorrentParams.savePath.isAbsolute())
        {
            loadTorrentParams.savePath = addTorrentParams.savePath;
        }
        else
        {
            // A relative path goes under a base folder: "films" with a base of "/data" gives
            // "/data/films". The base follows the category settled above, not the one requested.
            const Path basePath = useCategoryPathsInManualMode() ? categorySavePath(loadTorrentParams.category) : defaultSavePath();
            loadTorrentParams.savePath = basePath / addTorrentParams.savePath;
        }

        const bool useDownloadPath = addTorrentParams.useDownloadPath.value_or(isTempPathEnabled());
        if (useDownloadPath)
        {
            if (addTorrentParams.downloadPath.isAbsolute())
            {
                loadTorrentParams.downloadPath = addTorrentParams.downloadPath;
            }
            else
            {
                const Path basePath = useCategoryPathsInManualMode() ? categoryDownloadPath(loadTorrentParams.category) : tempPath();
                loadTorrentParams.downloadPath = basePath / addTorrentParams.downloadPath;
            }
        }
    }

    for (const QString &tag : addTorrentParams.tags)
    {
        if (hasTag(tag) || addTag(tag))
            loadTorrentParams.tags.insert(tag);
    }

    return loadTorrentParams;
}

// Tracker i belongs to tier i, so the tiers are first brought to the length of the trackers. With
// three trackers and tiers {0}, resize gives {0, 0, 0}, and an extra tracker of tier 2 is fourth
// in both. Unpadded, its tier would land on the second tracker.
void SessionImpl::addExtraTrackers(lt::add_torrent_params &params) const
{
    params.tracker_tiers.resize(params.trackers.size(), 0);
    for (const TrackerEntry &tracker : m_extraTrackers)
    {
        params.trackers.push_back(tracker.url.toStdString());
        params.tracker_tiers.push_back(tracker.tier);
    }
}

// Builds the engine's parameters and records the add in m_pendingAdds. The engine is asked at once
// for a magnet link or with skipChecking, otherwise by fileSearchFinished after the search for
// existing files. handleAddTorrentAlerts then matches the alert to the record and calls
// createTorrent. Returns false for a torrent that is pending or already in the session.
bool SessionImpl::addTorrentImpl(const std::variant<MagnetUri, TorrentInfo> &source, const AddTorrentParams &addTorrentParams)
{
    const bool hasMetadata = std::holds_alternative<TorrentInfo>(source);
    const InfoHash infoHash = hasMetadata ? std::get<TorrentInfo>(source).infoHash() : std::get<MagnetUri>(source).infoHash();
    const auto id = TorrentID::fromInfoHash(infoHash);
    const bool isHybrid = infoHash.isHybrid();
    const auto altID = alternativeID(infoHash);

    if (m_pendingAdds.contains(id) || (isHybrid && m_pendingAdds.contains(altID)))
        return false;

    if (Torrent *torrent = findTorrent(infoHash))
    {
        // Metadata can still serve a known torrent, such as one added by magnet link that has none
        // yet. The answer stays false, as nothing was added.
        if (hasMetadata)
            torrent->setMetadata(std::get<TorrentInfo>(source));
        return false;
    }

    // A metadata fetch of the same torrent has to leave the engine first, or the add below, which
    // sets duplicate_is_error, would be refused.
    cancelMetadataDownload(id);
    if (isHybrid)
        cancelMetadataDownload(altID);

    StoredTorrentParams loadTorrentParams = initLoadTorrentParams(addTorrentParams);
    // p refers into loadTorrentParams, so it must be complete before the record is copied into
    // m_pendingAdds near the end.
    lt::add_torrent_params &p = loadTorrentParams.ltAddTorrentParams;

    const Path actualSavePath = loadTorrentParams.useAutoTMM ? categorySavePath(loadTorrentParams.category) : loadTorrentParams.savePath;

    bool isFindingIncompleteFiles = false;
    bool isPrivate = false;
    if (hasMetadata)
    {
        const TorrentInfo &torrentInfo = std::get<TorrentInfo>(source);
        isPrivate = torrentInfo.isPrivate();

        PathList filePaths = addTorrentParams.filePaths;
        if (filePaths.isEmpty())
        {
            filePaths = torrentInfo.filePaths();
            adaptContentLayout(filePaths, loadTorrentParams.contentLayout);
        }

        // The name comes from the final paths and is stored only if it differs from the torrent's
        // own: a single "a.iso" renamed to "b.iso" gives "b.iso". Several files without a common
        // folder leave it empty.
        if (loadTorrentParams.name.isEmpty())
        {
            QString contentName = Path::commonTopFolder(filePaths).toString();
            if (contentName.isEmpty() && (filePaths.size() == 1))
                contentName = filePaths.at(0).fileName();
            if (!contentName.isEmpty() && (contentName != torrentInfo.name()))
                loadTorrentParams.name = contentName;
        }

        // Maps a position in the path list to the engine's file index. With indexes {0, 2}, the
        // second path belongs to engine file 2, and that is the index renamed_files and
        // file_priorities expect.
        const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();
        if (!addTorrentParams.skipChecking)
        {
            const Path actualDownloadPath = loadTorrentParams.useAutoTMM
                    ? categoryDownloadPath(loadTorrentParams.category) : loadTorrentParams.downloadPath;
            // The answer must not reach fileSearchFinished before the record is inserted below: it
            // would find no pending add, and the engine would not be asked.
            searchForExistingFiles(torrentInfo, actualSavePath, actualDownloadPath, filePaths);
            isFindingIncompleteFiles = true;
        }
        else
        {
            for (int i = 0; i < filePaths.size(); ++i)
                p.renamed_files[nativeIndexes.at(i)] = filePaths.at(i).toString().toStdString();
        }

        const std::shared_ptr<lt::torrent_info> nativeInfo = torrentInfo.nativeInfo();
        const auto normal = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(DownloadPriority::Normal));
        // Filled with Normal first, so that files the loops below do not reach keep a priority. A
        // caller's list that is too short leaves the rest at Normal; surplus entries are ignored.
        p.file_priorities = std::vector<lt::download_priority_t>(static_cast<std::size_t>(nativeInfo->num_files()), normal);
        if (!addTorrentParams.filePriorities.isEmpty())
        {
            for (int i = 0; (i < addTorrentParams.filePriorities.size()) && (i < nativeIndexes.size()); ++i)
            {
                const auto priority = static_cast<std::uint8_t>(addTorrentParams.filePriorities.at(i));
                p.file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)))] = lt::download_priority_t(priority);
            }
        }
        else if (isExcludedFileNamesEnabled())
        {
            // Reached only when the caller gave no priorities, so an explicit choice wins over the
            // excluded names.
            for (int i = 0; (i < filePaths.size()) && (i < nativeIndexes.size()); ++i)
            {
                if (isFilenameExcluded(filePaths.at(i).fileName()))
                    p.file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)))] = lt::dont_download;
            }
        }

        p.ti = nativeInfo;
    }
    else
    {
        const MagnetUri &magnetUri = std::get<MagnetUri>(source);
        // This replaces the whole of p, so it has to come before the save path, limits and flags
        // set below.
        p = magnetUri.addTorrentParams();
        if (loadTorrentParams.name.isEmpty() && !p.name.empty())
            loadTorrentParams.name = QString::fromStdString(p.name);
    }

    p.save_path = actualSavePath.toString().toStdString();

    if (isAddTrackersEnabled() && !isPrivate)
        addExtraTrackers(p);

    p.upload_limit = addTorrentParams.uploadLimit;
    p.download_limit = addTorrentParams.downloadLimit;
    p.storage_mode = isPreallocationEnabled() ? lt::storage_mode_allocate : lt::storage_mode_sparse;
    p.max_connections = maxConnectionsPerTorrent();
    p.max_uploads = maxUploadsPerTorrent();
    p.added_time = std::time(nullptr);

    if (addTorrentParams.sequential)
        p.flags |= lt::torrent_flags::sequential_download;
    else
        p.flags &= ~lt::torrent_flags::sequential_download;

    if (addTorrentParams.skipChecking)
        p.flags |= lt::torrent_flags::seed_mode;
    else
        p.flags &= ~lt::torrent_flags::seed_mode;

    // The engine reads both flags together: paused alone keeps the torrent stopped, both leave it
    // to the engine's queue, and neither runs it outside the queue. stopped is tested first and so
    // overrides a forced add.
    if (loadTorrentParams.stopped)
    {
        p.flags |= lt::torrent_flags::paused;
        p.flags &= ~lt::torrent_flags::auto_managed;
    }
    else if (loadTorrentParams.operatingMode == TorrentOperatingMode::AutoManaged)
    {
        p.flags |= (lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }
    else
    {
        p.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }

    // Without this flag the engine answers a duplicate add with the existing torrent's handle;
    // with it, the add comes back as an error.
    p.flags |= lt::torrent_flags::duplicate_is_error;

    // The pointer comes back in the add alert, where it tells this add from another of the same
    // torrent. Set it before the record is stored, so that record and engine hold the same
    // pointer. The failure branch of handleAddTorrentAlerts deletes it.
    p.userdata = lt::client_data_t(new NativeTorrentSnapshot);

    m_pendingAdds.insert(id, loadTorrentParams);
    // Reserves the v1 id with a null entry; createTorrent puts the torrent in its place and a
    // failed add removes it.
    if (isHybrid)
        m_hybridAltIds.insert(altID, nullptr);

    // While a search is under way this is left to fileSearchFinished; a second submission would
    // fail as a duplicate.
    if (!isFindingIncompleteFiles)
        m_engineSession->async_add_torrent(p);

    return true;
}

// Runs the search in the thread the searcher lives in and returns without a result. The lambda
// holds copies, since the caller's references may be gone by then; the id ties the answer to its
// torrent.
void SessionImpl::searchForExistingFiles(const TorrentInfo &torrentInfo, const Path &savePath
        , const Path &downloadPath, const PathList &filePaths)
{
    const auto id = TorrentID::fromInfoHash(torrentInfo.infoHash());
    const PathList originalFileNames = filePaths.isEmpty() ? torrentInfo.filePaths() : filePaths;
    const bool forceAppendExt = isAddExtensionToIncompleteFiles();
    QMetaObject::invokeMethod(m_fileSearcher, [=, searcher = m_fileSearcher]()
    {
        searcher->search(id, originalFileNames, savePath, downloadPath, forceAppendExt);
    });
}

// Serves two kinds of search: for a torrent in the table that is still taking in its metadata, and
// for a pending add, which is completed and sent to the engine here. If neither exists any more,
// the answer is dropped.
void SessionImpl::fileSearchFinished(const TorrentID &id, const Path &savePath, const PathList &fileNames)
{
    if (TorrentImpl *torrent = m_torrentTable.value(id))
    {
        torrent->completeMetadataHandling(savePath, fileNames);
        return;
    }

    const auto it = m_pendingAdds.find(id);
    if (it == m_pendingAdds.end())
        return;

    // The stored record itself is changed, so the torrent built from it later gets the same path
    // and names as the engine. Adds that wait for a search have metadata, so p.ti is set.
    lt::add_torrent_params &p = it->ltAddTorrentParams;
    p.save_path = savePath.toString().toStdString();
    const TorrentInfo torrentInfo {*p.ti};
    const QList<lt::file_index_t> nativeIndexes = torrentInfo.nativeIndexes();
    for (int i = 0; (i < fileNames.size()) && (i < nativeIndexes.size()); ++i)
        p.renamed_files[nativeIndexes.at(i)] = fileNames.at(i).toString().toStdString();

    m_engineSession->async_add_torrent(p);
}

// Turns successful adds into torrents and clears the records of failed ones. During start-up the
// failures are counted, so that the restore can end without them.
void SessionImpl::handleAddTorrentAlerts(const std::vector<lt::alert *> &alerts)
{
    QList<Torrent *> loadedTorrents;
    int failedRestoreAdds = 0;

    for (const lt::alert *a : alerts)
    {
        if (a->type() != lt::add_torrent_alert::alert_type)
            continue;

        const auto *alert = static_cast<const lt::add_torrent_alert *>(a);
        if (alert->error)
        {
            const QString message = QString::fromStdString(alert->message());
            logMessage(tr("Failed to load torrent. Reason: \"%1\"").arg(message), Log::WARNING);
            emit loadTorrentFailed(message);

            // the engine never took the snapshot
            delete alert->params.userdata.get<NativeTorrentSnapshot>();

            // The hash comes from the request, as a failed add has no torrent to ask. remove()
            // returns 0 if there was no record, and such a failure is not counted for the restore.
            const InfoHash infoHash = infoHashOfParams(alert->params);
            if (infoHash.isHybrid())
                m_hybridAltIds.remove(alternativeID(infoHash));
            if ((m_pendingAdds.remove(TorrentID::fromInfoHash(infoHash)) > 0) && m_restoreContext)
                ++failedRestoreAdds;
            continue;
        }

        lt::info_hash_t nativeHashes;
        // info_hashes() throws once the torrent is gone. This method runs outside the try block of
        // handleAlert, so without its own catch the rest of the batch would go unhandled.
        try
        {
            nativeHashes = alert->handle.info_hashes();
        }
        catch (const lt::system_error &)
        {
            // removed before its add was reported (a cancelled metadata
            // download): a pending add of it is over as well
            const InfoHash infoHash = infoHashOfParams(alert->params);
            if ((m_pendingAdds.remove(TorrentID::fromInfoHash(infoHash)) > 0) && m_restoreContext)
                ++failedRestoreAdds;
            continue;
        }

        const auto id = TorrentID::fromInfoHash(InfoHash(nativeHashes));
        const auto it = m_pendingAdds.find(id);
        if (it == m_pendingAdds.end())
            continue;
        // Only the add that carries the pending record's snapshot is ours: a
        // hidden metadata fetch of the same torrent reports its add too, and
        // its handle may already be gone.
        if (alert->params.userdata.get<NativeTorrentSnapshot>()
                != it->ltAddTorrentParams.userdata.get<NativeTorrentSnapshot>())
            continue;

        // Copied because erase() invalidates the iterator. Erasing first also means the torrent is
        // no longer pending when createTorrent emits torrentAdded.
        const StoredTorrentParams params = it.value();
        m_pendingAdds.erase(it);
        loadedTorrents.append(createTorrent(alert->handle, params));
    }

    if (!loadedTorrents.isEmpty())
        emit torrentsLoaded(loadedTorrents);

    // a rejected restore add is done too, or start-up would never end
    if ((failedRestoreAdds > 0) && m_restoreContext)
        restoreAddsEnded(m_restoreContext, failedRestoreAdds);
}

// The torrent enters the table before it is announced, so a receiver of torrentAdded can look it
// up. A new torrent is saved, exported and announced; one restored at start-up is logged here and
// reported through torrentsLoaded.
TorrentImpl *SessionImpl::createTorrent(const lt::torrent_handle &nativeHandle, const StoredTorrentParams &params)
{
    auto *const torrent = new TorrentImpl(this, m_engineSession, nativeHandle, params);
    m_torrentTable.insert(torrent->id(), torrent);
    if (const InfoHash infoHash = torrent->infoHash(); infoHash.isHybrid())
        m_hybridAltIds.insert(alternativeID(infoHash), torrent);

    if (isRestored())
    {
        // a new torrent's record includes its metadata
        torrent->saveResumeData(lt::torrent_handle::save_info_dict);

        // A torrent from a magnet link has no metadata to export yet;
        // handleTorrentMetadataReceived exports it later.
        if (torrent->hasMetadata() && !torrentExportDirectory().isEmpty())
            exportTorrentFile(torrent, torrentExportDirectory());
    }

    // A limit of 0 counts as set, a negative one does not. The isActive() test keeps a running
    // timer from being restarted.
    if (((torrent->ratioLimit() >= 0) || (torrent->seedingTimeLimit() >= 0)) && !m_shareLimitTimer->isActive())
        m_shareLimitTimer->start();

    if (isRestored())
    {
        logMessage(tr("Added new torrent. Torrent: \"%1\"").arg(torrent->name()));
        emit torrentAdded(torrent);
    }
    else
    {
        logMessage(tr("Restored torrent. Torrent: \"%1\"").arg(torrent->name()));
    }

    if (torrent->hasError())
        logMessage(tr("Torrent errored. Torrent: \"%1\". Error: \"%2\"").arg(torrent->name(), torrent->error()), Log::WARNING);

    return torrent;
}

// Expects the torrent to have its new info hash already. Example: a torrent added by its v1 hash
// is filed under A, and metadata with a v2 hash gives it id B; the entry moves from A to B and
// m_changedIds[B] holds A. The alternative id is entered first, so this happens even if the main
// id stays the same.
void SessionImpl::rekeyTorrent(TorrentImpl *torrent, const InfoHash &previousInfoHash)
{
    m_hybridAltIds.insert(alternativeID(torrent->infoHash()), torrent);

    const auto previousID = TorrentID::fromInfoHash(previousInfoHash);
    const TorrentID currentID = torrent->id();
    if (previousID == currentID)
        return;

    m_torrentTable.remove(previousID);
    m_torrentTable.insert(currentID, torrent);
    m_changedIds.insert(currentID, previousID);
}

void SessionImpl::handleTorrentMetadataReceived(TorrentImpl *torrent)
{
    if (!torrentExportDirectory().isEmpty())
        exportTorrentFile(torrent, torrentExportDirectory());

    emit torrentMetadataReceived(torrent);
}

void SessionImpl::handleTorrentFinished(TorrentImpl *torrent)
{
    logMessage(tr("Torrent download finished. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentFinished(torrent);

    if (!finishedTorrentExportDirectory().isEmpty())
        exportTorrentFile(torrent, finishedTorrentExportDirectory());

    const PathList filePaths = torrent->filePaths();
    const bool hasTorrentFile = std::any_of(filePaths.cbegin(), filePaths.cend(), [](const Path &path)
    {
        return path.hasExtension(u".torrent");
    });
    if (hasTorrentFile)
        emit recursiveTorrentDownloadPossible(torrent);

    // Paused and errored torrents do not count as unfinished: with one torrent done and another
    // paused at 40%, allTorrentsFinished is emitted.
    const bool hasUnfinished = std::any_of(m_torrentTable.cbegin(), m_torrentTable.cend(), [](const TorrentImpl *t)
    {
        return !t->isFinished() && !t->isPaused() && !t->isErrored();
    });
    if (!hasUnfinished)
        emit allTorrentsFinished();
}

// A folder that cannot be created ends the export without a log entry, while a failed write is
// logged.
void SessionImpl::exportTorrentFile(const TorrentImpl *torrent, const Path &folderPath)
{
    if (!folderPath.exists() && !Utils::FileSystem::makeFolderPath(folderPath))
        return;

    const QString validName = Utils::FileSystem::sanitizeFileName(torrent->name(), u" "_qs);
    Path newTorrentPath = folderPath / Path(validName + u".torrent"_qs);
    // The first candidate has no number: "Show.torrent", then "Show 1.torrent", "Show 2.torrent",
    // until a free name is found.
    int counter = 0;
    while (newTorrentPath.exists())
    {
        // an existing file is never overwritten
        ++counter;
        newTorrentPath = folderPath / Path(validName + u' ' + QString::number(counter) + u".torrent"_qs);
    }

    const auto result = torrent->exportToFile(newTorrentPath);
    if (!result)
    {
        logMessage(tr("Failed to export torrent. Torrent: \"%1\". Destination: \"%2\". Reason: \"%3\"")
            .arg(torrent->name(), newTorrentPath.toString(), result.error()), Log::WARNING);
    }
}
