// Status getters, engine flags and the one-call engine actions.

#include "torrentimpl.h"

#include <chrono>

#include <libtorrent/time.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

namespace
{
    // Answers queries about one torrent from data this object already holds: the last engine
    // status in m_nativeStatus, the metadata in m_torrentInfo, and its own fields such as m_state
    // and m_isStopped. The getters don't call the engine handle, so they are cheap, but a status
    // value is as old as that snapshot. Setters go the other way: they change a flag through
    // m_nativeHandle and ask the session to save the resume data. The last four methods just pass
    // a request to the engine.
    qlonglong secondsSince(const lt::time_point &timePoint)
    {
        // A zero time point means the event has not happened. It needs its own answer, because the
        // subtraction below would turn it into a huge age.
        if (timePoint.time_since_epoch().count() == 0)
            return -1;
        // The cast drops fractions, so an event 1999 ms ago counts as 1 second.
        return std::chrono::duration_cast<std::chrono::seconds>(lt::clock_type::now() - timePoint).count();
    }

    // In UTC: a local time reads the zone database at every conversion,
    // which costs more than all the rest of a torrent list; the moment is the same.
    QDateTime dateTimeOrNull(const std::time_t secsSinceEpoch)
    {
        // Zero stands for "not yet" and becomes a null QDateTime, so callers can test isNull()
        // instead of meeting a date in 1970.
        return (secsSinceEpoch > 0) ? QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC) : QDateTime();
    }

    // Paused downloads count here, while isUploadState() leaves paused uploads out; isCompleted()
    // adds them itself. States such as moving or error belong to neither group, so a false from
    // one function doesn't imply a true from the other.
    bool isDownloadState(const TorrentState state)
    {
        switch (state)
        {
        case TorrentState::forcedDL:
        case TorrentState::downloading:
        case TorrentState::forcedMetaDL:
        case TorrentState::metaDL:
        case TorrentState::stalledDL:
        case TorrentState::queuedDL:
        case TorrentState::checkingDL:
        case TorrentState::pausedDL:
            return true;
        default:
            return false;
        }
    }

    bool isUploadState(const TorrentState state)
    {
        switch (state)
        {
        case TorrentState::forcedUP:
        case TorrentState::uploading:
        case TorrentState::stalledUP:
        case TorrentState::queuedUP:
        case TorrentState::checkingUP:
            return true;
        default:
            return false;
        }
    }
}

InfoHash TorrentImpl::infoHash() const
{
    return m_infoHash;
}

// Tries the sources from most to least specific: the name set on this object, the metadata, the
// engine's name, and last the torrent ID as text.
QString TorrentImpl::name() const
{
    if (!m_name.isEmpty())
        return m_name;
    if (hasMetadata())
        return m_torrentInfo.name();

    // Reached while there is no metadata yet, as with a magnet link, where the engine may already
    // know a display name.
    const QString name = QString::fromStdString(m_nativeStatus.name);
    if (!name.isEmpty())
        return name;

    return id().toString();
}

TorrentInfo TorrentImpl::info() const
{
    return m_torrentInfo;
}

// The metadata object itself is the test; no separate flag has to be kept in step with it.
bool TorrentImpl::hasMetadata() const
{
    return m_torrentInfo.isValid();
}

QDateTime TorrentImpl::creationDate() const
{
    return m_torrentInfo.creationDate();
}

QString TorrentImpl::creator() const
{
    return m_torrentInfo.creator();
}

QString TorrentImpl::comment() const
{
    return m_torrentInfo.comment();
}

bool TorrentImpl::isPrivate() const
{
    return m_torrentInfo.isPrivate();
}

qlonglong TorrentImpl::totalSize() const
{
    return m_torrentInfo.totalSize();
}

int TorrentImpl::piecesCount() const
{
    return m_torrentInfo.piecesCount();
}

qlonglong TorrentImpl::pieceLength() const
{
    return m_torrentInfo.pieceLength();
}

qlonglong TorrentImpl::wantedSize() const
{
    return m_nativeStatus.total_wanted;
}

qlonglong TorrentImpl::completedSize() const
{
    return m_nativeStatus.total_wanted_done;
}

// Sums bytes that failed the hash check and bytes that were received more than once.
qlonglong TorrentImpl::wastedSize() const
{
    return m_nativeStatus.total_failed_bytes + m_nativeStatus.total_redundant_bytes;
}

int TorrentImpl::piecesHave() const
{
    return m_nativeStatus.num_pieces;
}

// Gives a fraction of the wanted bytes, not of the whole torrent: 750 done of 1000 wanted is 0.75,
// whatever the size of the skipped files.
qreal TorrentImpl::progress() const
{
    // During a check the engine's figure tells how far the check has come, which the byte counts
    // below can't show.
    if (isChecking())
        return m_nativeStatus.progress;
    // With no file selected there is nothing to divide by, so the answer is 0.
    if (m_nativeStatus.total_wanted == 0)
        return 0;
    if (m_nativeStatus.total_wanted_done == m_nativeStatus.total_wanted)
        return 1;

    const qreal progress = static_cast<qreal>(m_nativeStatus.total_wanted_done) / m_nativeStatus.total_wanted;
    // A value outside 0 to 1 is logged but not clamped: 1100 done of 1000 wanted returns 1.1. A
    // sane value computed here rearms the warning.
    if ((progress < 0) || (progress > 1))
        warnUnexpectedData();
    else
        m_unexpectedDataWarned = false;
    return progress;
}

// Logs once per run of bad values. Without the flag, each progress() call on such a torrent would
// add the same line to the log.
void TorrentImpl::warnUnexpectedData() const
{
    if (m_unexpectedDataWarned)
        return;

    m_unexpectedDataWarned = true;
    // The three-argument arg() fills the placeholders in one pass, so a torrent name that contains
    // "%2" is not itself replaced.
    logMessage(tr("Unexpected data detected. Torrent: %1. Data: total_wanted=%2 total_wanted_done=%3.")
            .arg(name(), QString::number(m_nativeStatus.total_wanted), QString::number(m_nativeStatus.total_wanted_done))
            , Log::WARNING);
}

qlonglong TorrentImpl::totalDownload() const
{
    return m_nativeStatus.all_time_download;
}

qlonglong TorrentImpl::totalUpload() const
{
    return m_nativeStatus.all_time_upload;
}

qlonglong TorrentImpl::totalPayloadDownload() const
{
    return m_nativeStatus.total_payload_download;
}

qlonglong TorrentImpl::totalPayloadUpload() const
{
    return m_nativeStatus.total_payload_upload;
}

// A stopped torrent reports 0 at once, even if the last snapshot still carries a rate from before
// the stop.
int TorrentImpl::downloadPayloadRate() const
{
    return m_isStopped ? 0 : m_nativeStatus.download_payload_rate;
}

int TorrentImpl::uploadPayloadRate() const
{
    return m_isStopped ? 0 : m_nativeStatus.upload_payload_rate;
}

// Example: 500 bytes uploaded, 5 downloaded and 1000 on disk. One percent of 1000 is 10, more than
// 5, so the ratio is 500 / 1000 = 0.5 and not 100.
qreal TorrentImpl::shareRatio() const
{
    const auto upload = static_cast<qreal>(m_nativeStatus.all_time_upload);
    auto download = static_cast<qreal>(m_nativeStatus.all_time_download);
    // a torrent that was mostly rechecked rather than downloaded
    if ((m_nativeStatus.total_done * 0.01) > download)
        download = static_cast<qreal>(m_nativeStatus.total_done);

    // Here nothing was downloaded and nothing is on disk. Any upload then counts as the highest
    // ratio, which also avoids a division by zero.
    if (download == 0)
        return (upload == 0) ? 0 : MaxRatioLimit;
    return std::min<qreal>(MaxRatioLimit, (upload / download));
}

int TorrentImpl::seedsCount() const
{
    return m_nativeStatus.num_seeds;
}

int TorrentImpl::peersCount() const
{
    return m_nativeStatus.num_peers;
}

// The engine's peer count includes seeds, so they are taken off.
int TorrentImpl::leechsCount() const
{
    return m_nativeStatus.num_peers - m_nativeStatus.num_seeds;
}

// The engine reports -1 until a tracker has sent scrape data; the seeds in the local peer list
// then stand in.
int TorrentImpl::totalSeedsCount() const
{
    return (m_nativeStatus.num_complete >= 0) ? m_nativeStatus.num_complete : m_nativeStatus.list_seeds;
}

int TorrentImpl::totalPeersCount() const
{
    const int complete = m_nativeStatus.num_complete;
    const int incomplete = m_nativeStatus.num_incomplete;
    // Example: 10 complete and -1 incomplete gives 10, where a plain sum would give 9. The peer
    // list is used when both are unknown.
    if ((complete < 0) && (incomplete < 0))
        return m_nativeStatus.list_peers;
    // an unknown (-1) count must not lower the known one
    return std::max(complete, 0) + std::max(incomplete, 0);
}

int TorrentImpl::totalLeechersCount() const
{
    return (m_nativeStatus.num_incomplete >= 0)
            ? m_nativeStatus.num_incomplete
            : (m_nativeStatus.list_peers - m_nativeStatus.list_seeds);
}

int TorrentImpl::connectionsCount() const
{
    return m_nativeStatus.num_connections;
}

int TorrentImpl::connectionsLimit() const
{
    return m_nativeStatus.connections_limit;
}

qreal TorrentImpl::distributedCopies() const
{
    return m_nativeStatus.distributed_copies;
}

// The engine uses a distinct index type, hence the cast. The value is -1 for a finished or seeding
// torrent, which has no place in the download queue.
int TorrentImpl::queuePosition() const
{
    return static_cast<int>(m_nativeStatus.queue_position);
}

QString TorrentImpl::currentTracker() const
{
    return QString::fromStdString(m_nativeStatus.current_tracker);
}

qlonglong TorrentImpl::nextAnnounce() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_nativeStatus.next_announce).count();
}

QDateTime TorrentImpl::addedTime() const
{
    return QDateTime::fromSecsSinceEpoch(m_nativeStatus.added_time, Qt::UTC);
}

QDateTime TorrentImpl::completedTime() const
{
    return dateTimeOrNull(m_nativeStatus.completed_time);
}

QDateTime TorrentImpl::lastSeenComplete() const
{
    return dateTimeOrNull(m_nativeStatus.last_seen_complete);
}

qlonglong TorrentImpl::activeTime() const
{
    return m_nativeStatus.active_duration.count();
}

qlonglong TorrentImpl::finishedTime() const
{
    return m_nativeStatus.finished_duration.count();
}

qlonglong TorrentImpl::timeSinceUpload() const
{
    return secondsSince(m_nativeStatus.last_upload);
}

qlonglong TorrentImpl::timeSinceDownload() const
{
    return secondsSince(m_nativeStatus.last_download);
}

// Gives the more recent of the two transfers, and -1 if neither took place.
qlonglong TorrentImpl::timeSinceActivity() const
{
    const qlonglong upTime = timeSinceUpload();
    const qlonglong downTime = timeSinceDownload();
    // When exactly one side is -1, max() picks the real age: -1 and 40 give 40. In the other cases
    // min() is right, as 15 and 40 give 15.
    if ((upTime < 0) != (downTime < 0))
        return std::max(upTime, downTime);
    return std::min(upTime, downTime);
}

qreal TorrentImpl::ratioLimit() const
{
    return m_ratioLimit;
}

int TorrentImpl::seedingTimeLimit() const
{
    return m_seedingTimeLimit;
}

int TorrentImpl::downloadLimit() const
{
    return m_downloadLimit;
}

int TorrentImpl::uploadLimit() const
{
    return m_uploadLimit;
}

bool TorrentImpl::isSequentialDownload() const
{
    // The masked flags are still a bitfield type that converts to bool only explicitly.
    return static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::sequential_download);
}

bool TorrentImpl::superSeeding() const
{
    return static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::super_seeding);
}

bool TorrentImpl::isDHTDisabled() const
{
    return static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::disable_dht);
}

bool TorrentImpl::isPEXDisabled() const
{
    return static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::disable_pex);
}

bool TorrentImpl::isLSDDisabled() const
{
    return static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::disable_lsd);
}

bool TorrentImpl::isPaused() const
{
    return m_isStopped;
}

// Paused together with auto-managed means the engine's queue is holding the torrent back and may
// start it by itself. Both bits must be set: paused alone doesn't count as queued.
bool TorrentImpl::isQueued() const
{
    const auto queuedFlags = lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
    return !m_isStopped && ((m_nativeStatus.flags & queuedFlags) == queuedFlags);
}

bool TorrentImpl::isForced() const
{
    // The operating mode can stay Forced while the torrent is stopped, so the stop is tested too.
    return !m_isStopped && (m_operatingMode == TorrentOperatingMode::Forced);
}

// Reads the engine's state and not m_state, so it can differ from the checking states there until
// m_state is brought up to date.
bool TorrentImpl::isChecking() const
{
    return (m_nativeStatus.state == lt::torrent_status::checking_files)
            || (m_nativeStatus.state == lt::torrent_status::checking_resume_data);
}

bool TorrentImpl::isFinished() const
{
    return (m_nativeStatus.state == lt::torrent_status::finished)
            || (m_nativeStatus.state == lt::torrent_status::seeding);
}

bool TorrentImpl::isDownloading() const
{
    return isDownloadState(m_state);
}

bool TorrentImpl::isUploading() const
{
    return isUploadState(m_state);
}

// Differs from isUploading() in one case: a finished torrent that is paused is still completed.
bool TorrentImpl::isCompleted() const
{
    return isUploadState(m_state) || (m_state == TorrentState::pausedUP);
}

bool TorrentImpl::isMoving() const
{
    return m_state == TorrentState::moving;
}

// Goes by m_state, whereas hasError() looks at the engine's error code and upload mode.
bool TorrentImpl::isErrored() const
{
    return (m_state == TorrentState::missingFiles) || (m_state == TorrentState::error);
}

TorrentState TorrentImpl::state() const
{
    return m_state;
}

bool TorrentImpl::hasMissingFiles() const
{
    return m_hasMissingFiles;
}

bool TorrentImpl::isActive() const
{
    switch (m_state)
    {
    case TorrentState::stalledDL:
        // A stalled download may still be sending pieces to others, and that counts as activity.
        return uploadPayloadRate() > 0;
    case TorrentState::forcedDL:
    case TorrentState::downloading:
    case TorrentState::forcedMetaDL:
    case TorrentState::metaDL:
    case TorrentState::forcedUP:
    case TorrentState::uploading:
    case TorrentState::moving:
        return true;
    default:
        return false;
    }
}

bool TorrentImpl::isInactive() const
{
    return !isActive();
}

// error() tests the same two conditions; a change to one method needs the same change in the
// other, or an error could be reported without a text.
bool TorrentImpl::hasError() const
{
    return static_cast<bool>(m_nativeStatus.errc)
            || static_cast<bool>(m_nativeStatus.flags & lt::torrent_flags::upload_mode);
}

QString TorrentImpl::error() const
{
    // The error code comes first because it is the more specific cause. System messages arrive in
    // the local encoding, not UTF-8.
    if (m_nativeStatus.errc)
        return QString::fromLocal8Bit(m_nativeStatus.errc.message().c_str());

    // The engine enters this mode after a failed write, without setting errc, so the reason is
    // taken from the file error kept in m_lastFileError.
    if (m_nativeStatus.flags & lt::torrent_flags::upload_mode)
    {
        return tr("Couldn't write to file. Reason: \"%1\". Torrent is now in \"upload only\" mode.")
                .arg(QString::fromLocal8Bit(m_lastFileError.message().c_str()));
    }

    return {};
}

void TorrentImpl::setSequentialDownload(const bool enable)
{
    if (enable)
    {
        m_nativeHandle.set_flags(lt::torrent_flags::sequential_download);
        // The cached flags are changed along with the engine's, so isSequentialDownload() gives
        // the new value before the next status arrives.
        m_nativeStatus.flags |= lt::torrent_flags::sequential_download;
    }
    else
    {
        m_nativeHandle.unset_flags(lt::torrent_flags::sequential_download);
        m_nativeStatus.flags &= ~lt::torrent_flags::sequential_download;
    }

    m_session->requestResumeDataSave(this);
}

// Shared by the four setters below, each of which passes its own getter's answer as currentValue.
void TorrentImpl::setNativeFlag(const lt::torrent_flags_t flag, const bool enable, const bool currentValue)
{
    // An unchanged flag costs neither an engine call nor a save of the resume data.
    if (enable == currentValue)
        return;

    if (enable)
        m_nativeHandle.set_flags(flag);
    else
        m_nativeHandle.unset_flags(flag);

    m_session->requestResumeDataSave(this);
}

void TorrentImpl::setSuperSeeding(const bool enable)
{
    setNativeFlag(lt::torrent_flags::super_seeding, enable, superSeeding());
}

void TorrentImpl::setDHTDisabled(const bool disable)
{
    setNativeFlag(lt::torrent_flags::disable_dht, disable, isDHTDisabled());
}

void TorrentImpl::setPEXDisabled(const bool disable)
{
    setNativeFlag(lt::torrent_flags::disable_pex, disable, isPEXDisabled());
}

void TorrentImpl::setLSDDisabled(const bool disable)
{
    setNativeFlag(lt::torrent_flags::disable_lsd, disable, isLSDDisabled());
}

// The 0 is the delay in seconds, so the announce is due now. An index of -1 addresses every
// tracker, other values the one at that position.
void TorrentImpl::forceReannounce(const int index)
{
    m_nativeHandle.force_reannounce(0, index);
}

void TorrentImpl::forceDHTAnnounce()
{
    m_nativeHandle.force_dht_announce();
}

// The engine does this asynchronously: the call returns before the data is on disk.
void TorrentImpl::flushCache() const
{
    m_nativeHandle.flush_cache();
}

void TorrentImpl::clearPeers()
{
    m_nativeHandle.clear_peers();
}
