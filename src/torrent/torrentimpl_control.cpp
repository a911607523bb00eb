// Name, category, tags, limits, stop condition and control of the torrent.

#include "torrentimpl.h"

#include <cmath>
#include <limits>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "nativetorrentsnapshot.h"

using namespace BitTorrent;

namespace
{
    // A tag of spaces alone fails here, and so does one with a comma. Trimming serves the test
    // only; addTag() goes on with the text as it was given.
    bool isValidTagName(const QString &tag)
    {
        const QString trimmed = tag.trimmed();
        return !trimmed.isEmpty() && !trimmed.contains(u',');
    }
}

// 0 is the single stored form of "no limit". The setters compare only after this call, so -1 given
// to a torrent that already holds 0 counts as no change.
int TorrentImpl::normalizedRateLimit(const int limit)
{
    // the engine's "no limit" is negative or the largest int
    return ((limit < 0) || (limit == std::numeric_limits<int>::max())) ? 0 : limit;
}

void TorrentImpl::setName(const QString &name)
{
    if (m_name == name)
        return;

    m_name = name;
    m_session->requestResumeDataSave(this);
}

QString TorrentImpl::category() const
{
    return m_category;
}

bool TorrentImpl::isInCategory(const QString &category) const
{
    // An empty category stands for "uncategorized", so it matches just the torrents that have
    // none.
    if (m_category.isEmpty())
        return category.isEmpty();
    if (m_category == category)
        return true;
    if (!m_session->isSubcategoriesEnabled())
        return false;
    // The added slash keeps the match on whole names: "films/old" lies in "films", but "films2"
    // does not.
    return m_category.startsWith(category + u'/');
}

// Returns false only for a category the session doesn't know, and then nothing has changed.
// Setting the present category again counts as success, without a save or a notification.
bool TorrentImpl::setCategory(const QString &category)
{
    if (m_category == category)
        return true;
    if (!category.isEmpty() && !m_session->categories().contains(category))
        return false;

    // Kept because the session is told of the change after m_category has been overwritten, and
    // needs the old value too.
    const QString previousCategory = m_category;
    m_category = category;
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentCategoryChanged(this, previousCategory);

    if (m_useAutoTMM)
    {
        // Under automatic management the files either stay put, with the torrent switched to
        // manual, or follow the new category.
        if (m_session->isDisableAutoTMMWhenCategoryChanged())
            setAutoTMMEnabled(false);
        else
            relocateStorageIfNeeded();
        // The save path is one of the folders the path index is keyed by, and the steps above may
        // have changed it.
        updatePathIndex();
    }

    return true;
}

TagSet TorrentImpl::tags() const
{
    return m_tags;
}

bool TorrentImpl::hasTag(const QString &tag) const
{
    return m_tags.contains(tag);
}

// Returns true only if the torrent gained the tag; an invalid tag or a duplicate changes nothing.
bool TorrentImpl::addTag(const QString &tag)
{
    if (!isValidTagName(tag) || hasTag(tag))
        return false;
    // The session has to know the tag before the torrent carries it. If the session refuses it,
    // the torrent is left as it was.
    if (!m_session->hasTag(tag) && !m_session->addTag(tag))
        return false;

    m_tags.insert(tag);
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentTagAdded(this, tag);
    return true;
}

bool TorrentImpl::removeTag(const QString &tag)
{
    if (!m_tags.remove(tag))
        return false;

    m_session->requestResumeDataSave(this);
    m_session->handleTorrentTagRemoved(this, tag);
    return true;
}

void TorrentImpl::removeAllTags()
{
    // removeTag() takes entries out of m_tags, so the loop runs over a copy. Going through
    // removeTag() also gives each tag its own notification.
    const TagSet tagsCopy = m_tags;
    for (const QString &tag : tagsCopy)
        removeTag(tag);
}

// Values below UseGlobalRatio collapse to NoRatioLimit and values above MaxRatioLimit are cut to
// it. The comparison with the stored limit comes after that, so two different out-of-range values
// in a row cause one change, not two.
void TorrentImpl::setRatioLimit(qreal limit)
{
    // NaN and infinities would stick and defeat every comparison
    if (!std::isfinite(limit))
        return;

    if (limit < UseGlobalRatio)
        limit = NoRatioLimit;
    else if (limit > MaxRatioLimit)
        limit = MaxRatioLimit;

    if (m_ratioLimit == limit)
        return;

    m_ratioLimit = limit;
    m_session->requestResumeDataSave(this);
    m_session->onTorrentLimitsChanged(this);
}

// Takes minutes and clamps them as setRatioLimit() does the ratio, before looking for a change.
void TorrentImpl::setSeedingTimeLimit(int limit)
{
    if (limit < UseGlobalSeedingTime)
        limit = NoSeedingTimeLimit;
    else if (limit > MaxSeedingMinutes)
        limit = MaxSeedingMinutes;

    if (m_seedingTimeLimit == limit)
        return;

    m_seedingTimeLimit = limit;
    m_session->requestResumeDataSave(this);
    m_session->onTorrentLimitsChanged(this);
}

// Resolves the "use global" marker. The result can still be negative, which eta() reads as "no
// limit".
qreal TorrentImpl::maxRatio() const
{
    return (m_ratioLimit == UseGlobalRatio) ? m_session->globalMaxRatio() : m_ratioLimit;
}

// In minutes, with the same fallback to the session as maxRatio(); eta() converts to seconds.
int TorrentImpl::maxSeedingTime() const
{
    return (m_seedingTimeLimit == UseGlobalSeedingTime) ? m_session->globalMaxSeedingMinutes() : m_seedingTimeLimit;
}

void TorrentImpl::setUploadLimit(const int limit)
{
    const int cleanLimit = normalizedRateLimit(limit);
    if (cleanLimit == m_uploadLimit)
        return;

    m_uploadLimit = cleanLimit;
    m_nativeHandle.set_upload_limit(m_uploadLimit);
    m_session->requestResumeDataSave(this);
}

void TorrentImpl::setDownloadLimit(const int limit)
{
    const int cleanLimit = normalizedRateLimit(limit);
    if (cleanLimit == m_downloadLimit)
        return;

    m_downloadLimit = cleanLimit;
    m_nativeHandle.set_download_limit(m_downloadLimit);
    m_session->requestResumeDataSave(this);
}

// Gives seconds, with MaxETA for "no end in sight". A finished torrent counts down to whichever
// seeding limit comes first, an unfinished one to the end of its download.
qlonglong TorrentImpl::eta() const
{
    if (m_isStopped)
        return MaxETA;

    const SpeedAverage speedAverage = m_payloadRateMonitor.average();

    if (isFinished())
    {
        const qreal maxRatioValue = maxRatio();
        const int maxSeedingTimeValue = maxSeedingTime();
        if ((maxRatioValue < 0) && (maxSeedingTimeValue < 0))
            return MaxETA;

        qlonglong ratioEta = MaxETA;
        if ((speedAverage.upload > 0) && (maxRatioValue >= 0))
        {
            // With nothing downloaded, the ratio is measured against the wanted size instead; a
            // base of 0 would make the target 0 and the wait over at once.
            qlonglong realDownload = totalDownload();
            if (realDownload <= 0)
                realDownload = wantedSize();
            // With 1000 MB downloaded, a ratio of 2, 1500 MB uploaded and 5 MB/s, 500 MB remain,
            // which is 100 seconds. The result is negative once the ratio is passed; the final
            // clamp turns that into 0.
            ratioEta = static_cast<qlonglong>(((realDownload * maxRatioValue) - totalUpload()) / speedAverage.upload);
        }

        qlonglong seedingTimeEta = MaxETA;
        // A limit of 60 minutes with 600 seconds already seeded leaves 3600 - 600 = 3000 seconds.
        if (maxSeedingTimeValue >= 0)
            seedingTimeEta = std::max<qlonglong>(((maxSeedingTimeValue * 60LL) - finishedTime()), 0);

        // a torrent already past its ratio has nothing left to wait for
        return std::max<qlonglong>(std::min(ratioEta, seedingTimeEta), 0);
    }

    // Guards the division below, and a stalled download has no end to predict.
    if (speedAverage.download <= 0)
        return MaxETA;

    return std::max<qlonglong>(static_cast<qlonglong>((wantedSize() - completedSize()) / speedAverage.download), 0);
}

TorrentImpl::StopCondition TorrentImpl::stopCondition() const
{
    return m_stopCondition;
}

// A stopped torrent takes no condition, since there is nothing left to stop. Conditions whose
// event has already passed are refused as well, as they would wait in vain.
void TorrentImpl::setStopCondition(const StopCondition stopCondition)
{
    if ((stopCondition == m_stopCondition) || m_isStopped)
        return;

    if ((stopCondition == StopCondition::MetadataReceived) && hasMetadata())
        return;
    // Without metadata the check is still to come, so the condition is accepted then even though
    // nothing is being checked.
    if ((stopCondition == StopCondition::FilesChecked) && hasMetadata() && !isChecking())
        return;

    m_stopCondition = stopCondition;
}

// The flag hands the torrent to libtorrent's queue, which then starts and pauses it by itself.
void TorrentImpl::setAutoManaged(const bool enable)
{
    if (enable)
        m_nativeHandle.set_flags(lt::torrent_flags::auto_managed);
    else
        m_nativeHandle.unset_flags(lt::torrent_flags::auto_managed);
}

// Works in two halves: the program's own state changes only on the first call, while the engine
// torrent is paused on each call that reaches it.
void TorrentImpl::pause()
{
    if (!m_isStopped)
    {
        // The condition is used up by the stop; left in place, it could stop the torrent again
        // after the next start.
        m_stopCondition = StopCondition::None;
        m_isStopped = true;
        // the listeners read the new state, not the one of the engine's last report
        updateState();
        m_session->requestResumeDataSave(this);
        m_session->handleTorrentPaused(this);
    }

    // the reload at the end of the metadata handling pauses the engine
    // torrent; one the engine refused back has nothing to pause
    if (m_maintenanceJob || !m_nativeHandle.is_valid())
        return;

    // The flag goes first, because libtorrent's queue may resume a paused torrent that is still
    // auto-managed.
    setAutoManaged(false);
    m_nativeHandle.pause();
    // Old speeds would otherwise flow into the average that eta() uses after the next start.
    m_payloadRateMonitor.reset();
}

// Takes one of three ways: a torrent without a valid handle is added again, one with missing files
// is reloaded, and any other is started in place.
void TorrentImpl::resume(const TorrentOperatingMode mode)
{
    if (!m_nativeHandle.is_valid())
    {
        // the engine refused the torrent at its last reload: try again
        m_operatingMode = mode;
        // reload() picks the engine flags from m_isStopped and m_operatingMode, so both are set
        // before it. The old value is kept so that listeners hear of a start only if there was
        // one.
        const bool wasStopped = m_isStopped;
        m_isStopped = false;
        reload();
        if (wasStopped)
        {
            m_session->requestResumeDataSave(this);
            m_session->handleTorrentResumed(this);
        }
        return;
    }

    if (hasError())
    {
        m_nativeHandle.clear_error();
        // libtorrent switches a torrent to upload mode after a disk write error, and in that mode
        // it requests no pieces. Clearing the error alone would leave the download stuck.
        m_nativeHandle.unset_flags(lt::torrent_flags::upload_mode);
    }

    const bool modeChanged = (mode != m_operatingMode);
    m_operatingMode = mode;

    if (m_hasMissingFiles)
    {
        const bool wasStopped = m_isStopped;
        m_hasMissingFiles = false;
        m_isStopped = false;
        // reload() builds its parameters from addTorrentParams(), so with the known metadata
        // placed there the new engine torrent need not fetch it from peers.
        addTorrentParams().ti = std::const_pointer_cast<lt::torrent_info>(nativeTorrentInfo());
        reload();
        // a start like any other: stored, or the next restore stops it again
        if (wasStopped)
        {
            m_session->requestResumeDataSave(this);
            m_session->handleTorrentResumed(this);
        }
        return;
    }

    if (m_isStopped)
    {
        m_isStopped = false;
        updateState();
        m_session->requestResumeDataSave(this);
        m_session->handleTorrentResumed(this);
    }
    else if (modeChanged)
    {
        // a running torrent forced or handed back to the queue: no engine
        // report need follow
        updateState();
        m_session->handleTorrentUpdated(this);
    }

    // The new state and mode are recorded by now; the engine torrent is left alone during a
    // maintenance job, as in pause().
    if (m_maintenanceJob)
        return;

    // In automatic mode the queue decides when the torrent runs. A forced one leaves the queue and
    // is started directly.
    setAutoManaged(m_operatingMode == TorrentOperatingMode::AutoManaged);
    if (m_operatingMode == TorrentOperatingMode::Forced)
        m_nativeHandle.resume();
}

void TorrentImpl::forceRecheck()
{
    if (!hasMetadata() || !m_nativeHandle.is_valid())
        return;

    m_nativeHandle.force_recheck();
    // show the check before the engine's next status update
    m_nativeStatus.state = lt::torrent_status::checking_resume_data;
    // Cleared before the resume() below, which would otherwise take its missing-files path and
    // reload the torrent in the middle of the check.
    m_hasMissingFiles = false;
    m_unchecked = false;
    // Earlier results no longer count, and filesProgress() would report finished files from these
    // bits.
    m_completedFiles.fill(false);
    updateState();
    m_session->handleTorrentUpdated(this);

    if (m_isStopped)
    {
        // run the check, then stop again
        resume(TorrentOperatingMode::AutoManaged);
        // Assigned directly and after the start: setStopCondition() turns down a stopped torrent,
        // and also one it doesn't see as checking.
        m_stopCondition = StopCondition::FilesChecked;
    }
}

// Swaps the engine torrent for a new one built from the stored parameters, then restores its queue
// position, status and priorities. If the engine refuses it, the handle stays invalid and the
// status carries the error, which is the state resume() recovers from.
void TorrentImpl::reload()
{
    m_completedFiles.fill(false);
    m_pieces.clear();

    lt::queue_position_t queuePos {-1};
    if (m_nativeHandle.is_valid())
    {
        try
        {
            // Has to be read before the removal, which ends the life of this handle's torrent.
            queuePos = m_nativeHandle.queue_position();
            m_nativeSession->remove_torrent(m_nativeHandle, lt::session::delete_partfile);
        }
        catch (const lt::system_error &)
        {
            // the engine let go of it already
        }
    }

    lt::add_torrent_params params = addTorrentParams();
    if (m_isStopped)
    {
        // Paused without auto_managed, or the queue would start a stopped torrent.
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
    }
    else if (m_operatingMode == TorrentOperatingMode::Forced)
    {
        params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }
    else
    {
        // Paused together with auto_managed means "waiting": the queue starts the torrent when it
        // has a slot.
        params.flags |= (lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }
    params.flags |= (lt::torrent_flags::update_subscribe | lt::torrent_flags::override_trackers
            | lt::torrent_flags::override_web_seeds);

    auto *snapshot = new NativeTorrentSnapshot;
    params.userdata = lt::client_data_t(snapshot);
    try
    {
        m_nativeHandle = m_nativeSession->add_torrent(params);
    }
    catch (const lt::system_error &err)
    {
        // the engine never took the snapshot
        delete snapshot;
        logMessage(tr("Failed to reload torrent. Torrent: \"%1\". Reason: \"%2\"")
                .arg(name(), QString::fromLocal8Bit(err.what())), Log::CRITICAL);
        // The old engine torrent is gone: the torrent shows the error until
        // a start adds it again.
        m_nativeHandle = {};
        m_nativeStatus.errc = err.code();
        m_nativeStatus.state = lt::torrent_status::downloading;
        // No engine torrent is left to report newer values, so the old flags and speeds are
        // cleared by hand.
        m_nativeStatus.flags = {};
        m_nativeStatus.download_payload_rate = 0;
        m_nativeStatus.upload_payload_rate = 0;
        updateState();
        m_session->handleTorrentUpdated(this);
        return;
    }

    // A status captured while the torrent was being added saves a blocking call to the engine. Its
    // contents are moved out, and the remains are freed below.
    if (snapshot->contents)
        m_nativeStatus = std::move(snapshot->contents->status);
    else
        m_nativeStatus = m_nativeHandle.status(lt::status_flags_t::all());
    snapshot->contents.reset();
    updatePathIndex();
    invalidateMagnetURI();
    // The position is still -1 if there was no old torrent or it had no place in the queue; then
    // the engine's own choice stands.
    if (queuePos >= lt::queue_position_t {})
        m_nativeHandle.queue_position_set(queuePos);
    m_nativeStatus.queue_position = queuePos;

    updateState();

    // The new engine torrent knows nothing of the piece priorities set on the old one, so they are
    // sent again.
    if (hasMetadata() && m_hasFirstLastPiecePriority)
        applyFirstLastPiecePriority(true);
}
