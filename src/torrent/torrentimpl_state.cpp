// State computation, status updates and the handling of engine alerts.

#include "torrentimpl.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"

using namespace BitTorrent;

namespace
{
    bool recheckOnCompletion()
    {
        // Without a Preferences instance the option counts as off, and a finished download is
        // accepted without another check.
        const Preferences *preferences = Preferences::instance();
        return preferences && preferences->recheckTorrentsOnCompletion();
    }
}

void TorrentImpl::handleStateUpdate(const lt::torrent_status &nativeStatus)
{
    updateStatus(nativeStatus);
}

// The first matching test wins, so the order is a ranking: a stopped torrent whose storage is
// moving shows as moving, not as paused. It works from the cached status and the flags, which
// callers must bring up to date first.
void TorrentImpl::updateState()
{
    const bool queueing = m_session->isQueueingSystemEnabled();

    if (m_nativeStatus.state == lt::torrent_status::checking_resume_data)
        m_state = TorrentState::checkingResumeData;
    else if (m_storageIsMoving)
        m_state = TorrentState::moving;
    else if (m_hasMissingFiles)
        m_state = TorrentState::missingFiles;
    else if (hasError())
        m_state = TorrentState::error;
    else if (!hasMetadata())
    {
        // Being stopped outranks being queued, and being queued outranks being forced; the queue
        // counts just while the session's queueing is on.
        if (m_isStopped)
            m_state = TorrentState::pausedDL;
        else if (queueing && isQueued())
            m_state = TorrentState::queuedDL;
        else
            m_state = isForced() ? TorrentState::forcedMetaDL : TorrentState::metaDL;
    }
    else if ((m_nativeStatus.state == lt::torrent_status::checking_files) && !m_isStopped)
        m_state = m_hasSeedStatus ? TorrentState::checkingUP : TorrentState::checkingDL;
    else if (isFinished())
    {
        // Forced is tested before the rate, so a forced torrent that sends nothing shows forcedUP,
        // while an ordinary one at rate 0 shows stalledUP.
        if (m_isStopped)
            m_state = TorrentState::pausedUP;
        else if (queueing && isQueued())
            m_state = TorrentState::queuedUP;
        else if (isForced())
            m_state = TorrentState::forcedUP;
        else if (m_nativeStatus.upload_payload_rate > 0)
            m_state = TorrentState::uploading;
        else
            m_state = TorrentState::stalledUP;
    }
    else
    {
        if (m_isStopped)
            m_state = TorrentState::pausedDL;
        else if (queueing && isQueued())
            m_state = TorrentState::queuedDL;
        else if (isForced())
            m_state = TorrentState::forcedDL;
        else if (m_nativeStatus.download_payload_rate > 0)
            m_state = TorrentState::downloading;
        else
            m_state = TorrentState::stalledDL;
    }
}

// Takes over a new status in a fixed order: differences are found against the old one, the new one
// is stored, the state is computed from it, and then the waiting triggers run.
void TorrentImpl::updateStatus(const lt::torrent_status &nativeStatus)
{
    // The cached pieces belong to the old status and have to be read again.
    m_pieces.clear();
    // keep the metadata reference the engine may leave out of the update
    const std::weak_ptr<const lt::torrent_info> torrentFile = m_nativeStatus.torrent_file;
    // the engine replaces a redirected web seed on its own, without telling
    if ((nativeStatus.name != m_nativeStatus.name) || m_magnetURI.contains(u"&ws="_qs))
        invalidateMagnetURI();
    // Compared before the next line overwrites the old folder; the index update waits until the
    // new one is in place.
    const bool folderChanged = (nativeStatus.save_path != m_nativeStatus.save_path);
    m_nativeStatus = nativeStatus;
    if (m_nativeStatus.torrent_file.expired())
        m_nativeStatus.torrent_file = torrentFile;
    if (folderChanged)
        updatePathIndex();

    // A hybrid torrent that gets its v2 piece hashes from peers (one added by
    // its v1 link) can have a piece pass the v1 check before the hashes of
    // its file arrive; when they do, the engine (2.0.8) may take the good
    // piece for inconsistent data and stop the torrent. Checking the data
    // again, with all hashes known, tells; a second such error stays. The
    // stop dropped every peer, and the engine would hold each back for a
    // while: they are forgotten, and come back from the trackers, DHT, PeX
    // or the user as for a fresh start.
    if ((m_nativeStatus.errc == lt::errors::torrent_inconsistent_hashes) && hasMetadata()
            && !m_inconsistentHashesRechecked)
    {
        // Set before the check starts, so that a second such error skips this branch and reaches
        // updateState() as it is.
        m_inconsistentHashesRechecked = true;
        logMessage(tr("Checking torrent again after its v1 and v2 hashes disagreed. Torrent: \"%1\"").arg(name()), Log::WARNING);
        m_nativeHandle.clear_error();
        m_nativeHandle.clear_peers();
        m_nativeHandle.force_recheck();
        // The copy of the status still holds the error just cleared in the engine. It is adjusted
        // by hand so that updateState() below shows the coming check at once instead of an error.
        m_nativeStatus.errc.clear();
        m_nativeStatus.state = lt::torrent_status::checking_resume_data;
    }

    updateState();

    m_payloadRateMonitor.addSample({nativeStatus.download_payload_rate, nativeStatus.upload_payload_rate});

    if (hasMetadata())
    {
        // m_unchecked tells whether data was downloaded since the last check. States other than
        // checking and downloading leave it alone, so a pause in between loses nothing.
        if (isChecking())
            m_unchecked = false;
        else if (isDownloading())
            m_unchecked = true;
    }

    // Each trigger is taken out before it runs, and one that is added meanwhile still runs in this
    // loop. They come last so that they see the new status and state.
    while (!m_statusUpdatedTriggers.isEmpty())
        std::invoke(m_statusUpdatedTriggers.dequeue());
}

void TorrentImpl::handleTorrentFinishedAlert()
{
    m_hasMissingFiles = false;
    // A torrent that already counts as complete is not announced a second time.
    if (m_hasSeedStatus)
        return;

    // The work waits for the next status update: m_hasSeedStatus is still false, so
    // relocateStorageIfNeeded() depends on isFinished() to choose the save path.
    m_statusUpdatedTriggers.enqueue([this]()
    {
        relocateStorageIfNeeded();
        updateIncompleteFileNames();
        m_session->requestResumeDataSave(this);

        if (recheckOnCompletion() && m_unchecked)
        {
            forceRecheck();
            // Leaves m_hasSeedStatus unset, so completion is not announced on data that is about
            // to be checked. The check clears m_unchecked, which keeps this branch from repeating
            // endlessly.
            return;
        }

        m_hasSeedStatus = true;
        // The relocation and the renames above may have just begun. The announcement then waits
        // for runMoveFinishedActions(), so that receivers find the files in their final place
        // under their final names.
        if (m_storageIsMoving || (m_renameCount > 0))
            m_moveFinishedTriggers.enqueue([this]() { m_session->handleTorrentFinished(this); });
        else
            m_session->handleTorrentFinished(this);
    });
}

void TorrentImpl::handleTorrentCheckedAlert()
{
    if (!hasMetadata())
        return;

    // Pausing comes before the queued work, because that work starts the engine again for a
    // torrent that is not stopped.
    if (m_stopCondition == StopCondition::FilesChecked)
        pause();

    // The check may have been the engine's own (after a move onto other
    // data, say): what was complete before need not be now.
    std::vector<std::int64_t> fileProgress;
    // Piece granularity counts just the pieces that passed their check, so a file reaches its full
    // size here once all its data is verified.
    m_nativeHandle.file_progress(fileProgress, lt::torrent_handle::piece_granularity);
    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    m_completedFiles.fill(false, filesCount());
    for (int i = 0; i < filesCount(); ++i)
    {
        // The engine's list can hold files that the torrent's own list leaves out. If the native
        // indexes are 0 and 2, file 1 here reads entry 2.
        const auto nativeIndex = static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)));
        const qlonglong done = (nativeIndex < fileProgress.size()) ? fileProgress[nativeIndex] : 0;
        const qlonglong size = fileSize(i);
        // A missing progress entry counts as 0 bytes, so a file of 100 bytes stays incomplete,
        // while an empty file is complete regardless.
        if ((size <= 0) || (done == size))
            m_completedFiles.setBit(i);
    }

    m_statusUpdatedTriggers.enqueue([this]()
    {
        if (!m_hasMissingFiles)
        {
            const qreal currentProgress = progress();
            // With no file wanted, a progress below 1 says nothing about completeness, so the flag
            // keeps its value; otherwise 0.8 clears it and exactly 1 sets it.
            if ((currentProgress < 1) && (wantedSize() > 0))
                m_hasSeedStatus = false;
            else if (currentProgress == 1)
                m_hasSeedStatus = true;

            // The seed status has to be settled first, since it decides between save and download
            // path. The renames use the bits filled above.
            relocateStorageIfNeeded();
            updateIncompleteFileNames();
            // The files were found, so the kept record can go, provided that engineHoldsRecord()
            // agrees.
            releaseAddTorrentParams();

            if (!m_isStopped)
            {
                // A forced torrent is taken out of the engine's own management, so nothing would
                // start it without the explicit resume.
                setAutoManaged(m_operatingMode == TorrentOperatingMode::AutoManaged);
                if (m_operatingMode == TorrentOperatingMode::Forced)
                    m_nativeHandle.resume();
            }
        }

        if (m_nativeStatus.need_save_resume)
            m_session->requestResumeDataSave(this);

        m_session->handleTorrentChecked(this);
    });
}

void TorrentImpl::handleFileErrorAlert(const lt::file_error_alert *alert)
{
    // Just remembered here; the visible state changes with a later status update.
    m_lastFileError = alert->error;
    m_lastFileErrorOperation = alert->op;
}

void TorrentImpl::handlePerformanceAlert(const lt::performance_alert *alert) const
{
    logMessage(tr("Performance alert: %1. More info: %2")
            .arg(QString::fromStdString(alert->message())
                , u"https://libtorrent.org/reference-Alerts.html#enum-performance-warning-t"_qs)
            , Log::INFO);
}

void TorrentImpl::handleFastResumeRejectedAlert(const lt::fastresume_rejected_alert *alert)
{
    // While this is set, the kept record is not released and assembleResumeData() preserves its
    // piece lists. A finished alert or a finished storage move clears it.
    m_hasMissingFiles = true;
    logMessage(tr("Failed to restore torrent. Files were probably moved or storage isn't accessible. Torrent: \"%1\". Reason: \"%2\"")
            .arg(name(), QString::fromStdString(alert->message())), Log::WARNING);
}

void TorrentImpl::handleFilePriorityAlert()
{
    // the engine recomputes every piece priority from the new file
    // priorities once it has applied them, dropping the first/last pieces'
    if (m_hasFirstLastPiecePriority && hasMetadata() && !m_maintenanceJob)
        applyFirstLastPiecePriority(true);

    m_session->requestResumeDataSave(this);
}

void TorrentImpl::handleMetadataReceivedAlert()
{
    const InfoHash previousInfoHash = m_infoHash;
    // A hybrid torrent added by its v1 link gains its v2 hash here, so the old value is saved
    // first and the session can find the torrent under it to change the key.
    m_infoHash = InfoHash(m_nativeHandle.info_hashes());
    invalidateMagnetURI();
    if (m_infoHash != previousInfoHash)
        m_session->rekeyTorrent(this, previousInfoHash);

    // Set before the request, because the flag makes the answer go to adoptMetadata() instead of
    // being stored as an ordinary resume record.
    m_maintenanceJob = true;
    m_session->requestResumeDataSave(this);
}

// Second step of the metadata hand-over: merges the engine's answer into the kept record, works
// out the file names and starts the search for existing files. After a failed save it gets a copy
// of the kept record instead.
void TorrentImpl::adoptMetadata(const lt::add_torrent_params &params)
{
    lt::add_torrent_params &record = addTorrentParams();
    // Read before the assignment below replaces the flags, so that a wish to start in seed mode
    // survives the engine's answer.
    const bool seedMode = static_cast<bool>(record.flags & lt::torrent_flags::seed_mode);
    record = params;
    record.userdata = {};
    if (seedMode)
        record.flags |= lt::torrent_flags::seed_mode;
    // The record must claim no pieces, as the files the search may find have not been matched to
    // any yet.
    record.have_pieces.clear();
    record.verified_pieces.clear();

    const std::shared_ptr<const lt::torrent_info> nativeInfo = nativeTorrentInfo();
    if (!nativeInfo || !nativeInfo->is_valid())
    {
        // The engine lost the metadata again: the torrent goes on without,
        // and the engine gets the pause or start it was spared meanwhile.
        m_maintenanceJob = false;
        if (m_isStopped)
            pause();
        else
            resume(m_operatingMode);
        return;
    }

    const TorrentInfo metadata(*nativeInfo);
    PathList filePaths = metadata.filePaths();
    // Names already present in the record take precedence, so the content layout is applied just
    // when there are none.
    if (record.renamed_files.empty() && (m_contentLayout != TorrentContentLayout::Original))
    {
        const Path originalRootFolder = Path::commonTopFolder(filePaths);
        const bool hasRoot = !originalRootFolder.isEmpty();
        if (m_contentLayout == TorrentContentLayout::NoSubfolder)
        {
            // The files Show/a.mkv and Show/b.mkv become a.mkv and b.mkv; without a common folder
            // the names stay as they are.
            if (hasRoot)
                Path::removeCommonTopFolder(filePaths);
        }
        else if (!hasRoot && !filePaths.isEmpty())
        {
            // The folder is named after the first file: film.mkv becomes film/film.mkv.
            Path::prependFolder(filePaths, filePaths.constFirst().removedExtension());
        }
    }

    const QList<lt::file_index_t> nativeIndexes = metadata.nativeIndexes();
    setIndexMap(nativeIndexes);
    for (int i = 0; i < metadata.filesCount(); ++i)
    {
        const lt::file_index_t nativeIndex = nativeIndexes.at(i);

        const auto renamed = record.renamed_files.find(nativeIndex);
        if (renamed != record.renamed_files.end())
            filePaths[i] = Path(renamed->second);
    }

    // The hand-over stays open, with m_maintenanceJob set, until the result reaches
    // completeMetadataHandling().
    m_session->searchForExistingFiles(metadata, savePath(), downloadPath(), filePaths);
}

void TorrentImpl::completeMetadataHandling(const Path &savePath, const PathList &fileNames)
{
    const std::shared_ptr<const lt::torrent_info> nativeInfo = nativeTorrentInfo();
    // Tested again because the metadata may have gone during the search. Without an open hand-over
    // the call changes nothing.
    if (!nativeInfo || !nativeInfo->is_valid() || !m_maintenanceJob)
    {
        // as in adoptMetadata
        if (m_maintenanceJob)
        {
            m_maintenanceJob = false;
            if (m_isStopped)
                pause();
            else
                resume(m_operatingMode);
        }
        return;
    }

    setIndexedFolders({});
    m_torrentInfo = TorrentInfo(*nativeInfo);
    const int count = m_torrentInfo.filesCount();
    m_filePaths.clear();
    m_filePriorities.clear();
    m_filePaths.reserve(count);
    m_filePriorities.reserve(count);

    lt::add_torrent_params &record = addTorrentParams();
    std::vector<lt::download_priority_t> &nativePriorities = record.file_priorities;
    // An empty list means that no choice was made, so all files get the normal priority. A list
    // that covers 2 of 3 files leaves the third undownloaded.
    const lt::download_priority_t fill = nativePriorities.empty() ? NormalNativePriority : lt::dont_download;
    nativePriorities.resize(static_cast<std::size_t>(nativeInfo->num_files()), fill);

    const bool seedMode = static_cast<bool>(record.flags & lt::torrent_flags::seed_mode);
    // In seed mode the files are taken as complete from the start, so none gets the incomplete
    // suffix.
    m_completedFiles.fill(seedMode, count);

    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    setIndexMap(nativeIndexes);
    for (int i = 0; i < count; ++i)
    {
        const lt::file_index_t nativeIndex = nativeIndexes.at(i);

        // the search gives one name per file; keep the metadata's otherwise
        const Path fileName = (i < fileNames.size()) ? fileNames.at(i) : m_torrentInfo.filePath(i);
        // The record keeps the name as found on disk, suffix included, so that the engine opens
        // the right file; m_filePaths gets the name without it.
        record.renamed_files[nativeIndex] = fileName.toString().toStdString();

        const Path filePath = fileName.removedExtension(IncompleteSuffix);
        m_filePaths.append(filePath);

        lt::download_priority_t &priority = nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndex))];
        // Tested on the name without the suffix, so an exclusion pattern matches an unfinished
        // file too. The reference changes the record's priority, and the next line copies the same
        // value to the torrent's list.
        if ((priority != lt::dont_download) && m_session->isFilenameExcluded(filePath.fileName()))
            priority = lt::dont_download;
        m_filePriorities.append(static_cast<DownloadPriority>(static_cast<std::uint8_t>(priority)));
    }

    record.save_path = savePath.toString().toStdString();
    record.ti = std::const_pointer_cast<lt::torrent_info>(nativeInfo);

    if (m_stopCondition == StopCondition::MetadataReceived)
    {
        m_isStopped = true;
        // The condition is used up, so it cannot stop the torrent again after the user starts it.
        m_stopCondition = StopCondition::None;
        // Both flags matter: an auto-managed torrent could be started by the engine's queue
        // although it was added paused.
        record.flags &= ~lt::torrent_flags::auto_managed;
        record.flags |= lt::torrent_flags::paused;
        m_session->handleTorrentPaused(this);
    }

    // Cleared before the reload, so that alerts and resume data from then on take the ordinary
    // path.
    m_maintenanceJob = false;
    // The record has to be complete by now, since the torrent is added to the engine again from
    // it.
    reload();
    updatePathIndex();

    assembleResumeData(record);

    // Told last, when the file list, priorities, paths and resume record already agree.
    m_session->handleTorrentMetadataReceived(this);
}
