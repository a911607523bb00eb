// Resume data: the request, the engine's answers and the resume record.

#include "torrentimpl.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>

#include "foundation/logger.h"

using namespace BitTorrent;

bool TorrentImpl::hasUnsavedResumeData() const
{
    return m_nativeStatus.need_save_resume;
}

void TorrentImpl::saveResumeData(const lt::resume_data_flags_t flags)
{
    m_session->handleTorrentResumeDataRequested(this);
    if (!m_nativeHandle.is_valid())
    {
        // the engine refused the torrent back: the last record stays true
        assembleResumeData(lt::add_torrent_params(addTorrentParams()));
        return;
    }
    m_nativeHandle.save_resume_data(flags);
}

void TorrentImpl::handleSaveResumeDataAlert(const lt::save_resume_data_alert *alert)
{
    if (m_maintenanceJob)
        adoptMetadata(alert->params);
    else
        assembleResumeData(alert->params);
}

void TorrentImpl::handleSaveResumeDataFailedAlert(const lt::save_resume_data_failed_alert *alert)
{
    if (m_maintenanceJob)
    {
        // the hand-over of the metadata waits for no other save: go on with
        // the parameters the torrent was added with
        logMessage(tr("Generate resume data failed. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromLocal8Bit(alert->error.message().c_str())), Log::WARNING);
        m_session->handleTorrentResumeDataFailed(this);
        adoptMetadata(lt::add_torrent_params(addTorrentParams()));
        return;
    }

    // "not modified since last save" is no failure
    if (alert->error != lt::errors::resume_data_not_modified)
    {
        logMessage(tr("Generate resume data failed. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromLocal8Bit(alert->error.message().c_str())), Log::CRITICAL);
    }

    m_session->handleTorrentResumeDataFailed(this);
}

void TorrentImpl::assembleResumeData(const lt::add_torrent_params &params)
{
    // a healthy torrent's record is written and let go; the others keep it
    const bool keep = m_ltAddTorrentParams || !engineHoldsRecord();
    lt::add_torrent_params record;
    if (m_hasMissingFiles && m_ltAddTorrentParams)
    {
        // the engine reports no pieces for missing files: keep the last known ones
        auto unfinishedPieces = std::move(m_ltAddTorrentParams->unfinished_pieces);
        auto havePieces = std::move(m_ltAddTorrentParams->have_pieces);
        auto verifiedPieces = std::move(m_ltAddTorrentParams->verified_pieces);
        record = params;
        record.unfinished_pieces = std::move(unfinishedPieces);
        record.have_pieces = std::move(havePieces);
        record.verified_pieces = std::move(verifiedPieces);
    }
    else if (!hasMetadata() && m_ltAddTorrentParams && (m_ltAddTorrentParams->flags & lt::torrent_flags::seed_mode))
    {
        record = params;
        record.flags |= lt::torrent_flags::seed_mode;
    }
    else
    {
        record = params;
    }
    // a file error's upload-only mode must not survive a restart
    record.flags &= ~lt::torrent_flags::upload_mode;
    // the client data points into the engine's plug-in, not into the record
    record.userdata = {};

    StoredTorrentParams resumeData;
    if (keep)
    {
        // params may be the kept record itself: assigned, not replaced
        if (m_ltAddTorrentParams)
            *m_ltAddTorrentParams = std::move(record);
        else
            m_ltAddTorrentParams = std::make_unique<lt::add_torrent_params>(std::move(record));
        resumeData.ltAddTorrentParams = *m_ltAddTorrentParams;
    }
    else
    {
        resumeData.ltAddTorrentParams = std::move(record);
    }
    resumeData.name = m_name;
    resumeData.category = m_category;
    resumeData.tags = m_tags;
    resumeData.contentLayout = m_contentLayout;
    resumeData.operatingMode = m_operatingMode;
    resumeData.useAutoTMM = m_useAutoTMM;
    resumeData.firstLastPiecePriority = m_hasFirstLastPiecePriority;
    resumeData.hasSeedStatus = m_hasSeedStatus;
    resumeData.stopped = m_isStopped;
    resumeData.stopCondition = m_stopCondition;
    resumeData.ratioLimit = m_ratioLimit;
    resumeData.seedingTimeLimit = m_seedingTimeLimit;
    if (!m_useAutoTMM)
    {
        resumeData.savePath = m_savePath;
        resumeData.downloadPath = m_downloadPath;
    }

    m_session->handleTorrentResumeDataReady(this, resumeData);
}

lt::add_torrent_params &TorrentImpl::addTorrentParams()
{
    if (m_ltAddTorrentParams)
        return *m_ltAddTorrentParams;

    // Only a torrent whose files were found lets its record go, and what
    // needs the record (files missing at an add, a refused re-add, metadata
    // still to come) does not happen to it. Should it ever, this one is made
    // from what the torrent shows, so that a re-add loses nothing.
    auto params = std::make_unique<lt::add_torrent_params>();
    params->ti = std::const_pointer_cast<lt::torrent_info>(nativeTorrentInfo());
    params->info_hashes = m_infoHash.toNative();
    params->name = m_nativeStatus.name;
    params->save_path = m_nativeStatus.save_path;
    params->have_pieces = m_nativeStatus.pieces;
    params->total_uploaded = m_nativeStatus.all_time_upload;
    params->total_downloaded = m_nativeStatus.all_time_download;
    params->active_time = static_cast<int>(m_nativeStatus.active_duration.count());
    params->finished_time = static_cast<int>(m_nativeStatus.finished_duration.count());
    params->seeding_time = static_cast<int>(m_nativeStatus.seeding_duration.count());
    params->added_time = m_nativeStatus.added_time;
    params->completed_time = m_nativeStatus.completed_time;
    params->last_seen_complete = m_nativeStatus.last_seen_complete;
    params->download_limit = (m_downloadLimit > 0) ? m_downloadLimit : -1;
    params->upload_limit = (m_uploadLimit > 0) ? m_uploadLimit : -1;
    for (const TrackerEntry &entry : std::as_const(m_trackerEntries))
    {
        params->trackers.push_back(entry.url.toStdString());
        params->tracker_tiers.push_back(entry.tier);
    }
    if (m_nativeHandle.is_valid())
    {
        for (const std::string &urlSeed : m_nativeHandle.url_seeds())
            params->url_seeds.push_back(urlSeed);
    }
    if (params->ti)
    {
        const lt::file_storage &files = params->ti->files();
        const lt::file_storage &originalFiles = params->ti->orig_files();
        params->file_priorities.resize(static_cast<std::size_t>(files.num_files()), lt::dont_download);
        const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
        for (int i = 0; (i < nativeIndexes.size()) && (i < m_filePriorities.size()); ++i)
        {
            const lt::file_index_t nativeIndex = nativeIndexes.at(i);
            params->file_priorities[static_cast<std::size_t>(static_cast<int>(nativeIndex))]
                    = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(m_filePriorities.at(i)));
            if (files.file_path(nativeIndex) != originalFiles.file_path(nativeIndex))
                params->renamed_files[nativeIndex] = files.file_path(nativeIndex);
        }
    }
    m_ltAddTorrentParams = std::move(params);
    return *m_ltAddTorrentParams;
}

bool TorrentImpl::engineHoldsRecord() const
{
    return hasMetadata() && m_nativeHandle.is_valid() && !m_hasMissingFiles && !m_maintenanceJob;
}

void TorrentImpl::releaseAddTorrentParams()
{
    if (engineHoldsRecord())
        m_ltAddTorrentParams.reset();
}
