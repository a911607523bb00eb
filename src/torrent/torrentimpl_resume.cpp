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
        assembleResumeData(lt::add_torrent_params(m_ltAddTorrentParams));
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
        adoptMetadata(lt::add_torrent_params(m_ltAddTorrentParams));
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
    if (m_hasMissingFiles)
    {
        // the engine reports no pieces for missing files: keep the last known ones
        auto unfinishedPieces = std::move(m_ltAddTorrentParams.unfinished_pieces);
        auto havePieces = std::move(m_ltAddTorrentParams.have_pieces);
        auto verifiedPieces = std::move(m_ltAddTorrentParams.verified_pieces);
        m_ltAddTorrentParams = params;
        m_ltAddTorrentParams.unfinished_pieces = std::move(unfinishedPieces);
        m_ltAddTorrentParams.have_pieces = std::move(havePieces);
        m_ltAddTorrentParams.verified_pieces = std::move(verifiedPieces);
    }
    else if (!hasMetadata() && (m_ltAddTorrentParams.flags & lt::torrent_flags::seed_mode))
    {
        m_ltAddTorrentParams = params;
        m_ltAddTorrentParams.flags |= lt::torrent_flags::seed_mode;
    }
    else
    {
        m_ltAddTorrentParams = params;
    }
    // a file error's upload-only mode must not survive a restart
    m_ltAddTorrentParams.flags &= ~lt::torrent_flags::upload_mode;
    // the client data points into the engine's plug-in, not into the record
    m_ltAddTorrentParams.userdata = {};

    StoredTorrentParams resumeData;
    resumeData.ltAddTorrentParams = m_ltAddTorrentParams;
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
