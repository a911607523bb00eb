/*
 * A 20 ms timer drains the engine's alerts on the Qt event loop and hands them to the TorrentImpl
 * they concern, so nothing advances unless that loop runs; waitFor is how a test runs it.
 * addTorrent queues parameters, the engine's add alert turns them into a TorrentImpl, and this
 * object owns it until removeTorrent or the destructor. Calls coming back from the torrents mostly
 * end up in public lists and counters that a test compares. Accepted storage moves, metadata
 * searches and resume saves complete later, from an alert or a queued call, never inside the call
 * that asked for them.
 */
#include "torrentimpltestsession.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "support/torrentfixtures.h"
#include "torrent/nativesessionextension.h"
#include "torrent/nativetorrentsnapshot.h"

using BitTorrent::TorrentImpl;

TorrentImplTestSession::TorrentImplTestSession(QObject *parent)
    : QObject(parent)
{
    m_session = TorrentFixtures::startLoopbackSession({std::make_shared<NativeSessionExtension>()});

    lt::settings_pack pack;
    // alert_mask is replaced as a whole, so the error, status and storage categories are named
    // again beside the two added here. Without file_progress and tracker, the engine would not
    // post the alerts of those categories.
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::status
            | lt::alert_category::storage | lt::alert_category::file_progress | lt::alert_category::tracker);
    // A finished torrent drops its seeds, and one that wants more again (a
    // file no longer ignored, a reload) must dial the test's only peer anew.
    // The engine holds a peer back for this many seconds per failed attempt,
    // and on a busy machine the first attempt can fail: a minute each would
    // outlast every wait here.
    pack.set_int(lt::settings_pack::min_reconnect_time, 1);
    m_session->apply_settings(pack);

    // Two ticks are the least a status takes: one asks for the updates, a later one pops the
    // answer.
    m_pumpTimer.setInterval(20);
    connect(&m_pumpTimer, &QTimer::timeout, this, &TorrentImplTestSession::processAlerts);
    m_pumpTimer.start();
}

// The torrents go while m_session and pathIndex, both members, are still alive: each one needs its
// handle to leave the engine and the index to take its paths out.
TorrentImplTestSession::~TorrentImplTestSession()
{
    m_pumpTimer.stop();
    for (TorrentImpl *torrent : std::as_const(m_torrents))
    {
        // a torrent the engine refused at a reload has no engine torrent
        if (torrent->isValid())
            m_session->remove_torrent(torrent->nativeHandle());
        torrent->leavePathIndex();
        delete torrent;
    }
    m_torrents.clear();
}

// The pointer is borrowed; the session dies with this object.
lt::session *TorrentImplTestSession::nativeSession() const
{
    return m_session.get();
}

int TorrentImplTestSession::listenPort() const
{
    return TorrentFixtures::listenPort(*m_session);
}

// The engine adds asynchronously, so this queues the parameters, then runs the event loop until
// handleAlert has built the matching object. An add that the engine reports as failed builds none,
// and the call returns null once timeoutMs has passed.
TorrentImpl *TorrentImplTestSession::addTorrent(StoredTorrentParams params, const int timeoutMs)
{
    lt::add_torrent_params nativeParams = params.ltAddTorrentParams;
    // With a loaded torrent_info the hashes come from there, as the caller may have left
    // info_hashes empty and the pending entry is matched by hash.
    if (nativeParams.ti)
        nativeParams.info_hashes = nativeParams.ti->info_hashes();
    const lt::info_hash_t infoHash = nativeParams.info_hashes;

    nativeParams.userdata = lt::client_data_t(new NativeTorrentSnapshot);
    // Paused without auto_managed stays paused until someone resumes it. Paused with auto_managed
    // is only a starting state: the engine's own queue resumes the torrent when it has room.
    if (params.stopped)
    {
        nativeParams.flags |= lt::torrent_flags::paused;
        nativeParams.flags &= ~lt::torrent_flags::auto_managed;
    }
    else
    {
        nativeParams.flags |= lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
    }
    if (!params.useAutoTMM)
    {
        // In manual mode a download folder wins over the save folder: with savePath /data and
        // downloadPath /part the engine starts in /part. In automatic mode the save_path the
        // caller put in the engine parameters is kept.
        const Path folder = params.downloadPath.isEmpty() ? params.savePath : params.downloadPath;
        nativeParams.save_path = folder.toString().toStdString();
    }
    // The adjusted parameters go back into the record, so the TorrentImpl is built from the same
    // flags, hashes, folder and userdata that the engine received.
    params.ltAddTorrentParams = nativeParams;
    m_pendingAdds.append({infoHash, params});
    m_session->async_add_torrent(nativeParams);

    TorrentImpl *result = nullptr;
    waitFor([this, &result, infoHash]()
    {
        for (TorrentImpl *torrent : std::as_const(m_torrents))
        {
            if (torrent->nativeHandle().info_hashes() == infoHash)
            {
                result = torrent;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return result;
}

// The object leaves both collections before it is deleted, so a late alert or queued save no
// longer finds it. The caller's pointer is dangling afterwards.
void TorrentImplTestSession::removeTorrent(TorrentImpl *torrent)
{
    m_movingTorrents.remove(torrent);
    m_torrents.removeOne(torrent);
    if (torrent->isValid())
        m_session->remove_torrent(torrent->nativeHandle());
    torrent->leavePathIndex();
    delete torrent;
}

// qWaitFor keeps the event loop turning between checks, which is what lets the pump timer fire; a
// plain sleep would deliver no alerts. The result is false if the condition still fails at the
// timeout.
bool TorrentImplTestSession::waitFor(const std::function<bool ()> &condition, const int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Updates that arrive while held are dropped, not stored. The engine reports only torrents changed
// since the last request, so after release a torrent may stay on its old status until it changes
// again.
void TorrentImplTestSession::holdStatusUpdates(const bool hold)
{
    m_holdStatusUpdates = hold;
}

// Counts exact matches since the list was last cleared, so a test that wants only new events
// compares with an earlier count or clears events first.
int TorrentImplTestSession::eventCount(const QString &event) const
{
    return static_cast<int>(events.count(event));
}

void TorrentImplTestSession::processAlerts()
{
    std::vector<lt::alert *> alerts;
    // The popped pointers are valid only until the next pop_alerts call. A handler or observer
    // that ran the event loop could re-enter this method and invalidate the rest of the batch.
    m_session->pop_alerts(&alerts);
    for (lt::alert *alert : alerts)
        handleAlert(alert);
    // The answer comes as a state_update_alert in a later batch.
    m_session->post_torrent_updates();
}

TorrentImpl *TorrentImplTestSession::findTorrent(const lt::torrent_handle &handle) const
{
    for (TorrentImpl *torrent : m_torrents)
    {
        if (torrent->nativeHandle() == handle)
            return torrent;
    }
    return nullptr;
}

TorrentImpl *TorrentImplTestSession::findTorrent(const InfoHash &infoHash) const
{
    for (TorrentImpl *torrent : m_torrents)
    {
        if (torrent->infoHash() == infoHash)
            return torrent;
    }
    return nullptr;
}

// The observer is asked first and may swallow the alert. Moves, adds, status updates and tracker
// alerts are then handled in their own cases and end there; what remains goes to the handleAlert
// of the torrent it belongs to.
void TorrentImplTestSession::handleAlert(lt::alert *alert)
{
    if (alertObserver && alertObserver(alert))
        return;

    switch (alert->type())
    {
    case lt::storage_moved_alert::alert_type:
    case lt::storage_moved_failed_alert::alert_type:
        {
            // Only a move started by enqueueStorageMove is reported, and taking the torrent out of
            // the set allows its next one. If the observer swallows this alert the torrent stays
            // in the set, and further moves are refused.
            TorrentImpl *torrent = findTorrent(static_cast<const lt::torrent_alert *>(alert)->handle);
            if (!torrent || !m_movingTorrents.remove(torrent))
                return;
            // A failed move reports the folder the torrent already has, so the torrent gets its
            // answer either way.
            const Path path = (alert->type() == lt::storage_moved_alert::alert_type)
                    ? Path(QString::fromUtf8(static_cast<const lt::storage_moved_alert *>(alert)->storage_path()))
                    : torrent->currentStorageFolder();
            torrent->onStorageMoveFinished(path, false);
        }
        return;
    case lt::add_torrent_alert::alert_type:
        {
            const auto *addAlert = static_cast<const lt::add_torrent_alert *>(alert);
            if (addAlert->error || findTorrent(addAlert->handle))
                return;  // a reload re-adds under the same object
            const lt::info_hash_t infoHash = addAlert->handle.info_hashes();
            for (int i = 0; i < m_pendingAdds.size(); ++i)
            {
                // The second test lets a record that knows only the v2 hash match a handle that
                // knows both v1 and v2, because get_best prefers v2 on both sides.
                if ((m_pendingAdds[i].first == infoHash) || (m_pendingAdds[i].first.get_best() == infoHash.get_best()))
                {
                    // The entry is taken out, so one add yields one object. The loop must end
                    // here, as the list has just shifted under its index.
                    const StoredTorrentParams params = m_pendingAdds.takeAt(i).second;
                    m_torrents.append(new TorrentImpl(this, m_session.get(), addAlert->handle, params));
                    return;
                }
            }
        }
        return;
    case lt::state_update_alert::alert_type:
        if (!m_holdStatusUpdates)
        {
            // One alert carries many torrents; those without an object here, such as one just
            // removed, are skipped.
            for (const lt::torrent_status &status : static_cast<const lt::state_update_alert *>(alert)->status)
            {
                if (TorrentImpl *torrent = findTorrent(status.handle))
                    torrent->handleStateUpdate(status);
            }
        }
        return;
    case lt::tracker_reply_alert::alert_type:
    case lt::tracker_error_alert::alert_type:
    case lt::tracker_warning_alert::alert_type:
    case lt::tracker_announce_alert::alert_type:
        {
            const auto *trackerAlert = static_cast<const lt::tracker_alert *>(alert);
            TorrentImpl *torrent = findTorrent(trackerAlert->handle);
            if (!torrent)
                return;
            const QString url = QString::fromUtf8(trackerAlert->tracker_url());
            // Only a reply carries a peer count, so it is recorded before the entry is marked as
            // updated. Errors, warnings and announces just mark the entry.
            if (alert->type() == lt::tracker_reply_alert::alert_type)
            {
                const auto *replyAlert = static_cast<const lt::tracker_reply_alert *>(alert);
                torrent->recordTrackerReply(url, replyAlert->local_endpoint, replyAlert->num_peers);
            }
            torrent->markTrackerEntryUpdated(url);
        }
        return;
    default:
        break;
    }

    // The cast gives null for session-wide alerts, which belong to no torrent and are dropped.
    if (const auto *torrentAlert = dynamic_cast<const lt::torrent_alert *>(alert))
    {
        if (TorrentImpl *torrent = findTorrent(torrentAlert->handle))
            torrent->handleAlert(alert);
    }
}

Path TorrentImplTestSession::defaultSavePath() const
{
    return defaultSavePathValue;
}

Path TorrentImplTestSession::tempPath() const
{
    return tempPathValue;
}

QStringList TorrentImplTestSession::categories() const
{
    return categoryNames;
}

// A relative category path is taken below the default folder: default /data and category path tv
// give /data/tv, while /mnt/tv is returned unchanged. An unknown category yields an empty path and
// goes through the same steps.
Path TorrentImplTestSession::categorySavePath(const QString &categoryName) const
{
    const Path path = categorySavePaths.value(categoryName);
    if (path.isAbsolute())
        return path;
    return defaultSavePathValue / path;
}

// Unlike the save path, this one is returned as the test set it, without being resolved against a
// base folder.
Path TorrentImplTestSession::categoryDownloadPath(const QString &categoryName) const
{
    return categoryDownloadPaths.value(categoryName);
}

bool TorrentImplTestSession::isSubcategoriesEnabled() const
{
    return subcategoriesEnabled;
}

bool TorrentImplTestSession::useCategoryPathsInManualMode() const
{
    return categoryPathsInManualMode;
}

bool TorrentImplTestSession::hasTag(const QString &tag) const
{
    return knownTags.contains(tag);
}

// True only when the tag is new; a repeated tag changes nothing.
bool TorrentImplTestSession::addTag(const QString &tag)
{
    if (knownTags.contains(tag))
        return false;
    knownTags.insert(tag);
    return true;
}

bool TorrentImplTestSession::isDisableAutoTMMWhenCategoryChanged() const
{
    return disableAutoTMMWhenCategoryChanged;
}

qreal TorrentImplTestSession::globalMaxRatio() const
{
    return globalMaxRatioValue;
}

int TorrentImplTestSession::globalMaxSeedingMinutes() const
{
    return globalMaxSeedingMinutesValue;
}

bool TorrentImplTestSession::isAddExtensionToIncompleteFiles() const
{
    return addExtensionToIncompleteFiles;
}

bool TorrentImplTestSession::isQueueingSystemEnabled() const
{
    return queueingSystemEnabled;
}

// Compares whole names, case included. A pattern such as *.nfo would match only a file with
// literally that name.
bool TorrentImplTestSession::isFilenameExcluded(const QString &fileName) const
{
    return excludedFileNames.contains(fileName);
}

// Requests made in one turn of the event loop are merged. Three calls for two torrents raise
// resumeSaveRequests by 3 but queue one function, which calls saveResumeData twice.
void TorrentImplTestSession::requestResumeDataSave(const TorrentImpl *torrent)
{
    ++resumeSaveRequests;
    if (m_saveRequests.isEmpty())
    {
        QMetaObject::invokeMethod(this, [this]()
        {
            // The set is emptied before saving starts, so a request raised meanwhile queues a new
            // round. Walking m_torrents rather than the set means that a torrent deleted in
            // between is never dereferenced.
            const QSet<const TorrentImpl *> requests = std::exchange(m_saveRequests, {});
            for (TorrentImpl *torrent : std::as_const(m_torrents))
            {
                if (requests.contains(torrent))
                    torrent->saveResumeData();
            }
        }, Qt::QueuedConnection);
    }
    m_saveRequests.insert(torrent);
}

// Raised here and lowered by both the ready and the failed handler, so the counter is back at zero
// once each request has been answered.
void TorrentImplTestSession::handleTorrentResumeDataRequested(const TorrentImpl *)
{
    ++outstandingResumeRequests;
}

void TorrentImplTestSession::handleTorrentResumeDataReady(TorrentImpl *, const StoredTorrentParams &data)
{
    --outstandingResumeRequests;
    resumeData.append(data);
}

void TorrentImplTestSession::handleTorrentResumeDataFailed(const TorrentImpl *)
{
    --outstandingResumeRequests;
}

// There is no table keyed by hash to update: findTorrent asks each object for its current hash.
void TorrentImplTestSession::rekeyTorrent(TorrentImpl *, const InfoHash &)
{
    events.append(u"rekeyed"_qs);
}

void TorrentImplTestSession::searchForExistingFiles(const BitTorrent::TorrentInfo &torrentInfo, const Path &savePath
        , const Path &downloadPath, const PathList &filePaths)
{
    // no search: the files go where the torrent wants them
    const InfoHash infoHash = torrentInfo.infoHash();
    const Path folder = downloadPath.isEmpty() ? savePath : downloadPath;
    // Without names from the torrent, the paths in the metadata are used.
    const PathList names = filePaths.isEmpty() ? torrentInfo.filePaths() : filePaths;
    // Queued, so the torrent's own call returns before the answer arrives. The torrent is looked
    // up by hash then, because it may have been removed by that time.
    QMetaObject::invokeMethod(this, [this, infoHash, folder, names]()
    {
        if (TorrentImpl *torrent = findTorrent(infoHash))
            torrent->completeMetadataHandling(folder, names);
    }, Qt::QueuedConnection);
}

BitTorrent::FilePathIndex &TorrentImplTestSession::filePathIndex()
{
    return pathIndex;
}

bool TorrentImplTestSession::enqueueStorageMove(TorrentImpl *torrent, const Path &newPath, const int mode)
{
    if (runStorageMoves)
    {
        // Recorded before the checks, so the event counts requests, including those refused below
        // for a running move or an unchanged folder.
        events.append(u"moveRequested"_qs);
        if (m_movingTorrents.contains(torrent) || (torrent->currentStorageFolder() == newPath))
            return false;
        // A mode other than the two tested below keeps fail_if_exist, which makes the move fail if
        // a target file is already there.
        lt::move_flags_t flags = lt::move_flags_t::fail_if_exist;
        if (mode == static_cast<int>(BitTorrent::MoveStorageMode::DontReplace))
            flags = lt::move_flags_t::dont_replace;
        else if (mode == static_cast<int>(BitTorrent::MoveStorageMode::AlwaysReplace))
            flags = lt::move_flags_t::always_replace_files;
        torrent->nativeHandle().move_storage(newPath.toString().toStdString(), flags);
        // Inserting after the call is early enough: the engine moves in the background, and its
        // alert is popped on this thread in a later tick.
        m_movingTorrents.insert(torrent);
        return true;
    }

    // Unless asked to run them, every move is refused: the torrents must
    // cope with a session that does not move them.
    events.append(u"moveRequested"_qs);
    return false;
}

// This and the similar handlers below keep only a fixed name. Which torrent reported it is lost,
// so a test with several torrents has to check their state as well.
void TorrentImplTestSession::handleTorrentPaused(TorrentImpl *)
{
    events.append(u"paused"_qs);
}

void TorrentImplTestSession::handleTorrentResumed(TorrentImpl *)
{
    events.append(u"resumed"_qs);
}

void TorrentImplTestSession::handleTorrentChecked(TorrentImpl *)
{
    events.append(u"checked"_qs);
}

void TorrentImplTestSession::handleTorrentFinished(TorrentImpl *)
{
    events.append(u"finished"_qs);
}

void TorrentImplTestSession::handleTorrentMetadataReceived(TorrentImpl *)
{
    events.append(u"metadataReceived"_qs);
}

void TorrentImplTestSession::handleTorrentSavePathChanged(TorrentImpl *)
{
    events.append(u"savePathChanged"_qs);
}

void TorrentImplTestSession::handleTorrentSavingModeChanged(TorrentImpl *)
{
    events.append(u"savingModeChanged"_qs);
}

void TorrentImplTestSession::handleTorrentUpdated(TorrentImpl *)
{
    events.append(u"updated"_qs);
}

void TorrentImplTestSession::handleTorrentCategoryChanged(TorrentImpl *, const QString &)
{
    events.append(u"categoryChanged"_qs);
}

void TorrentImplTestSession::handleTorrentTagAdded(TorrentImpl *, const QString &)
{
    events.append(u"tagAdded"_qs);
}

void TorrentImplTestSession::handleTorrentTagRemoved(TorrentImpl *, const QString &)
{
    events.append(u"tagRemoved"_qs);
}

void TorrentImplTestSession::onTorrentLimitsChanged(TorrentImpl *)
{
    events.append(u"limitsChanged"_qs);
}

// Each call adds one list as one element and nothing to events: reports of two trackers and then
// one leave two elements, of sizes 2 and 1. The handlers for removed trackers and for URL seeds
// work the same way.
void TorrentImplTestSession::handleTorrentTrackersAdded(TorrentImpl *, const QList<BitTorrent::TrackerEntry> &newTrackers)
{
    addedTrackers.append(newTrackers);
}

void TorrentImplTestSession::handleTorrentTrackersRemoved(TorrentImpl *, const QStringList &deletedTrackers)
{
    removedTrackers.append(deletedTrackers);
}

void TorrentImplTestSession::handleTorrentTrackersChanged(TorrentImpl *)
{
    events.append(u"trackersChanged"_qs);
}

void TorrentImplTestSession::handleTorrentUrlSeedsAdded(TorrentImpl *, const QList<QUrl> &newUrlSeeds)
{
    addedUrlSeeds.append(newUrlSeeds);
}

void TorrentImplTestSession::handleTorrentUrlSeedsRemoved(TorrentImpl *, const QList<QUrl> &urlSeeds)
{
    removedUrlSeeds.append(urlSeeds);
}
