// Removing torrents, with or without their content, and the engine's
// reports of how that went.

#include "sessionimpl.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <QMetaObject>
#include <QSemaphore>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

namespace
{
    const int CONTENT_DELETION_WAIT_MS = 60000;
}

void SessionImpl::removeFromEngine(const TorrentID &id, const lt::torrent_handle &nativeHandle, const lt::remove_flags_t options)
{
    try
    {
        m_engineSession->remove_torrent(nativeHandle, options);
    }
    catch (const std::exception &exc)
    {
        // The engine has already let go of the handle: no alert will end the
        // removal, and nothing of the content was deleted by it.
        const auto it = m_pendingRemovals.find(id);
        if (it == m_pendingRemovals.end())
            return;
        logMessage(tr("Removed torrent but failed to delete its content and/or partfile. Torrent: \"%1\". Error: \"%2\"")
            .arg(it->name, QString::fromLocal8Bit(exc.what())), Log::WARNING);
        m_pendingRemovals.erase(it);
    }
}

bool SessionImpl::removeTorrent(const TorrentID &id, const DeleteOption deleteOption)
{
    TorrentImpl *const torrent = m_torrentTable.take(id);
    if (!torrent)
        return false;

    emit torrentAboutToBeRemoved(torrent);

    if (const InfoHash infoHash = torrent->infoHash(); infoHash.isHybrid())
        m_hybridAltIds.remove(TorrentID::fromSHA1Digest(infoHash.v1()));

    // nothing may reach the object once it is gone
    m_trackerUpdates.remove(torrent);
    m_resumeSaveRequests.remove(id);

    const lt::torrent_handle nativeHandle = torrent->nativeHandle();
    const auto isJobOfTorrent = [&nativeHandle](const MoveStorageJob &job)
    {
        return job.torrentHandle == nativeHandle;
    };

    if (deleteOption == KeepContent)
    {
        m_pendingRemovals.insert(id, {torrent->name(), {}, KeepContent});

        if (std::any_of(m_moveQueue.cbegin(), m_moveQueue.cend(), isJobOfTorrent))
        {
            // the engine keeps it until its last move job is done
            try
            {
                nativeHandle.queue_position_bottom();
                nativeHandle.unset_flags(lt::torrent_flags::auto_managed);
                nativeHandle.pause();
            }
            catch (const std::exception &exc)
            {
                // the removal still follows the move; until then it may go on running
                logMessage(tr("Failed to pause torrent until its move ends. Torrent: \"%1\". Reason: \"%2\"")
                    .arg(torrent->name(), QString::fromLocal8Bit(exc.what())), Log::WARNING);
            }
        }
        else
        {
            removeFromEngine(id, nativeHandle, lt::session::delete_partfile);
        }
    }
    else
    {
        m_pendingRemovals.insert(id, {torrent->name(), torrent->rootPath(), DeleteContent});

        // a waiting move of the torrent is pointless now; the running one stays
        if (m_moveQueue.size() > 1)
        {
            const auto it = std::find_if(std::next(m_moveQueue.begin()), m_moveQueue.end(), isJobOfTorrent);
            if (it != m_moveQueue.end())
                m_moveQueue.erase(it);
        }

        if (m_resumeStore)
        {
            // The record goes first and the content after it: a crash in
            // between would otherwise bring the torrent back without its files.
            try
            {
                nativeHandle.unset_flags(lt::torrent_flags::auto_managed);
                nativeHandle.pause();
            }
            catch (const std::exception &)
            {
                // gone from the engine already: the removal below reports it
            }
            removeResumeRecords(id);
            m_contentDeletions.insert(id, nativeHandle);
            afterRecordRemovals([this, id]
            {
                QMetaObject::invokeMethod(this, [this, id] { deleteContentOf(id); }, Qt::QueuedConnection);
            });
        }
        else
        {
            removeFromEngine(id, nativeHandle, lt::session::delete_files);
        }
    }

    if (m_resumeStore && (deleteOption == KeepContent))
        removeResumeRecords(id);

    torrent->leavePathIndex();
    delete torrent;
    return true;
}

void SessionImpl::deleteContentOf(const TorrentID &id)
{
    const auto it = m_contentDeletions.find(id);
    if (it == m_contentDeletions.end())
        return;
    const lt::torrent_handle nativeHandle = it.value();
    m_contentDeletions.erase(it);
    removeFromEngine(id, nativeHandle, lt::session::delete_files);
}

void SessionImpl::deleteWaitingContent()
{
    if (m_contentDeletions.isEmpty())
        return;

    // the records go first here too; the stores' threads need nothing of this one
    if (m_resumeStore)
    {
        auto written = std::make_shared<QSemaphore>();
        afterRecordRemovals([written] { written->release(); });
        if (!written->tryAcquire(1, CONTENT_DELETION_WAIT_MS))
        {
            logMessage(tr("Removed torrents keep their content: their records could not be removed in time. Torrents: %1")
                .arg(QString::number(m_contentDeletions.size())), Log::WARNING);
            return;
        }
    }
    for (const TorrentID &id : m_contentDeletions.keys())
        deleteContentOf(id);
}

// Runs once every store a torrent could be restored from has done the
// removals queued so far: each store writes on its own thread.
void SessionImpl::afterRecordRemovals(std::function<void ()> callback) const
{
    QList<ResumeDataStorage *> stores {m_resumeStore};
    if (ResumeDataStorage *oldStore = unsettledOldStore())
        stores.append(oldStore);

    auto waiting = std::make_shared<std::atomic_int>(static_cast<int>(stores.size()));
    for (ResumeDataStorage *store : std::as_const(stores))
    {
        store->afterQueuedWrites([waiting, callback](bool)
        {
            if (--*waiting == 0)
                callback();
        });
    }
}

void SessionImpl::removeResumeRecords(const TorrentID &id)
{
    m_resumeStore->remove(id);
    // a conversion finished at the next start must not bring it back
    removeFromOldStore(id);
    // a record still kept under the id before a re-keying goes too
    if (const auto changedIt = m_changedIds.find(id); changedIt != m_changedIds.end())
    {
        m_resumeStore->remove(changedIt.value());
        m_changedIds.erase(changedIt);
    }
}

void SessionImpl::handleTorrentRemovedAlert(const lt::torrent_removed_alert *alert)
{
    const auto id = TorrentID::fromInfoHash(InfoHash(alert->info_hashes));
    const auto it = m_pendingRemovals.find(id);
    if ((it == m_pendingRemovals.end()) || (it->option != KeepContent))
        return;  // content removals wait for the deletion alerts

    logMessage(tr("Removed torrent. Torrent: \"%1\"").arg(it->name));
    m_pendingRemovals.erase(it);
}

void SessionImpl::handleTorrentDeletedAlert(const lt::torrent_deleted_alert *alert)
{
    const auto id = TorrentID::fromInfoHash(InfoHash(alert->info_hashes));
    const auto it = m_pendingRemovals.find(id);
    if ((it == m_pendingRemovals.end()) || (it->option == KeepContent))
        return;

    if (!it->contentPath.isEmpty())
        Utils::FileSystem::pruneEmptyFolders(it->contentPath);
    logMessage(tr("Removed torrent and deleted its content. Torrent: \"%1\"").arg(it->name));
    m_pendingRemovals.erase(it);
}

void SessionImpl::handleTorrentDeleteFailedAlert(const lt::torrent_delete_failed_alert *alert)
{
    const auto id = TorrentID::fromInfoHash(InfoHash(alert->info_hashes));
    const auto it = m_pendingRemovals.find(id);
    if (it == m_pendingRemovals.end())
        return;

    if (alert->error)
    {
        if (!it->contentPath.isEmpty())
            Utils::FileSystem::pruneEmptyFolders(it->contentPath);
        logMessage(tr("Removed torrent but failed to delete its content and/or partfile. Torrent: \"%1\". Error: \"%2\"")
            .arg(it->name, QString::fromStdString(alert->error.message())), Log::WARNING);
    }
    else
    {
        logMessage(tr("Removed torrent. Torrent: \"%1\"").arg(it->name));
    }

    m_pendingRemovals.erase(it);
}
