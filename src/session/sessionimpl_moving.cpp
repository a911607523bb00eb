// Storage moves: one queue for all torrents, of which the engine runs one
// job at a time, in order.

#include "sessionimpl.h"

#include <algorithm>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

namespace
{
    // An invalid id when the engine no longer knows the handle.
    TorrentID torrentIDOf(const lt::torrent_handle &handle)
    {
        try
        {
            // Asking a dead handle for its hashes can throw, so the error is caught here. Callers
            // can then use the result in a plain table lookup without their own handler.
            return TorrentID::fromInfoHash(InfoHash(handle.info_hashes()));
        }
        catch (const lt::system_error &)
        {
            return {};
        }
    }

    lt::move_flags_t toNativeMoveFlags(const MoveStorageMode mode)
    {
        switch (mode)
        {
        case MoveStorageMode::DontReplace:
            return lt::move_flags_t::dont_replace;
        case MoveStorageMode::AlwaysReplace:
            return lt::move_flags_t::always_replace_files;
        case MoveStorageMode::FailIfExist:
            break;
        }
        // Reached for FailIfExist and for a value outside the enum, since enqueueStorageMove()
        // casts a plain int without checking it. Such a value gets the strictest mode and
        // overwrites nothing.
        return lt::move_flags_t::fail_if_exist;
    }
}

FilePathIndex &SessionImpl::filePathIndex()
{
    return m_filePathIndex;
}

// Returns true when a job was queued and false when the move would be pointless. A false result
// can still have an effect: with A->X running and A->Z waiting, a request for A->X first cancels
// A->Z, then returns false, and the torrent ends up in X.
bool SessionImpl::enqueueStorageMove(TorrentImpl *torrent, const Path &newPath, const int mode)
{
    // The handle and the folder are copied before the torrent is told anything, so the searches
    // and messages below keep describing the state at the time of the call.
    const lt::torrent_handle torrentHandle = torrent->nativeHandle();
    const Path currentLocation = torrent->currentStorageFolder();
    const auto isThisTorrent = [&torrentHandle](const MoveStorageJob &job)
    {
        return job.torrentHandle == torrentHandle;
    };

    // a newer move replaces the waiting one
    if (m_moveQueue.size() > 1)
    {
        // The search skips the first entry because the engine is already working on it and only
        // its alert may end it. With [A->X, B->Y, A->Z] and a new A->W, the queue becomes [A->X,
        // B->Y, A->W].
        const auto waitingIt = std::find_if((m_moveQueue.begin() + 1), m_moveQueue.end(), isThisTorrent);
        if (waitingIt != m_moveQueue.end())
        {
            logMessage(tr("Torrent move canceled. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
                    .arg(torrent->name(), currentLocation.toString(), waitingIt->path.toString()));
            const auto nextIt = m_moveQueue.erase(waitingIt);
            const bool anotherMoveQueued = std::any_of(nextIt, m_moveQueue.end(), isThisTorrent);
            torrent->onStorageMoveFinished(currentLocation, anotherMoveQueued);
        }
    }

    // While this torrent is being moved, its current folder is about to change, so the new path is
    // compared with the running job's destination. Going from /a to /b, a request for /b is
    // refused, but one back to /a is accepted and runs afterwards.
    if (!m_moveQueue.isEmpty() && isThisTorrent(m_moveQueue.first()))
    {
        if (m_moveQueue.first().path == newPath)
        {
            logMessage(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: torrent is currently moving to the destination")
                    .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
            return false;
        }
    }
    else if (currentLocation == newPath)
    {
        logMessage(tr("Failed to enqueue torrent move. Torrent: \"%1\". Source: \"%2\" Destination: \"%3\". Reason: both paths point to the same location")
                .arg(torrent->name(), currentLocation.toString(), newPath.toString()));
        return false;
    }

    // the torrent may have re-added itself to the engine when told of a cancel
    m_moveQueue.append({torrent->nativeHandle(), newPath, static_cast<MoveStorageMode>(mode)});
    logMessage(tr("Enqueued torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\"")
            .arg(torrent->name(), currentLocation.toString(), newPath.toString()));

    // A size of one means the engine was idle, so nothing else would start this job. Otherwise
    // finishStorageMoveJob() starts it when its turn comes.
    if (m_moveQueue.size() == 1)
        startStorageMove(m_moveQueue.first());

    return true;
}

QString SessionImpl::moveJobTorrentName(const MoveStorageJob &job) const
{
    // The torrent may have been removed while its job waited, so the log falls back to the text of
    // its id.
    const TorrentID id = torrentIDOf(job.torrentHandle);
    const TorrentImpl *torrent = m_torrentTable.value(id);
    return torrent ? torrent->name() : id.toString();
}

// Expects the first job of the queue. The move runs asynchronously: a storage alert ends the job
// later, and the queue must keep it at the front until then.
void SessionImpl::startStorageMove(const MoveStorageJob &job)
{
    logMessage(tr("Start moving torrent. Torrent: \"%1\". Destination: \"%2\"")
            .arg(moveJobTorrentName(job), job.path.toString()));

    try
    {
        job.torrentHandle.move_storage(job.path.toString().toStdString(), toNativeMoveFlags(job.mode));
    }
    catch (const lt::system_error &err)
    {
        // The engine dropped the torrent before its turn came, so no alert
        // will end this job: end it here, or every later move would wait.
        const TorrentImpl *torrent = m_torrentTable.value(torrentIDOf(job.torrentHandle));
        const Path currentLocation = torrent ? torrent->currentStorageFolder() : Path();
        logMessage(tr("Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: \"%4\"")
                .arg(moveJobTorrentName(job), currentLocation.toString(), job.path.toString(), QString::fromLocal8Bit(err.what()))
                , Log::WARNING);
        // Ending the job is posted rather than done at once, so enqueueStorageMove() can return
        // first and a row of dead handles doesn't nest calls. The handle and folder are captured
        // by value because job refers to a queue entry that may be gone by then.
        QMetaObject::invokeMethod(this, [this, handle = job.torrentHandle, currentLocation]()
        {
            // The queue may have changed before the posted call runs, so another torrent's job
            // must not be taken off by mistake.
            if (!m_moveQueue.isEmpty() && (m_moveQueue.first().torrentHandle == handle))
                finishStorageMoveJob(currentLocation);
        }, Qt::QueuedConnection);
    }
}

// Common end of successful and failed moves. newPath is where the content is now, which after a
// failure is the old folder. The queue must not be empty.
void SessionImpl::finishStorageMoveJob(const Path &newPath)
{
    const MoveStorageJob finishedJob = m_moveQueue.takeFirst();
    // The next job starts before the torrent is notified. If the torrent queued a move from its
    // callback while the queue was empty, enqueueStorageMove() would start it, and starting the
    // front afterwards would run it twice.
    if (!m_moveQueue.isEmpty())
        startStorageMove(m_moveQueue.first());

    const bool anotherMoveQueued = std::any_of(m_moveQueue.cbegin(), m_moveQueue.cend()
            , [&finishedJob](const MoveStorageJob &job) { return job.torrentHandle == finishedJob.torrentHandle; });

    const TorrentID id = torrentIDOf(finishedJob.torrentHandle);
    if (TorrentImpl *torrent = m_torrentTable.value(id))
    {
        torrent->onStorageMoveFinished(newPath, anotherMoveQueued);
        return;
    }

    // removed meanwhile, keeping its content: the engine removal waited for
    // the last move
    if (anotherMoveQueued)
        return;
    // An id without a pending entry, or with another removal option, needs nothing more here. The
    // handle comes from the finished job because the torrent object no longer exists.
    const auto removalIt = m_pendingRemovals.constFind(id);
    if ((removalIt != m_pendingRemovals.cend()) && (removalIt->option == KeepContent))
        removeFromEngine(id, finishedJob.torrentHandle, lt::session::delete_partfile);
}

void SessionImpl::handleStorageMovedAlert(const lt::storage_moved_alert *alert)
{
    // a torrent without metadata takes its new folder outside the queue
    const auto isAlertTorrent = [alert](const MoveStorageJob &job) { return job.torrentHandle == alert->handle; };
    if (std::none_of(m_moveQueue.cbegin(), m_moveQueue.cend(), isAlertTorrent))
        return;

    // This reference points into the queue and dies when finishStorageMoveJob() takes the entry
    // out, so that call has to stay last.
    const MoveStorageJob &currentJob = m_moveQueue.first();
    const Path newPath {QString::fromUtf8(alert->storage_path())};
    logMessage(tr("Moved torrent successfully. Torrent: \"%1\". Destination: \"%2\"")
            .arg(moveJobTorrentName(currentJob), newPath.toString()));

    finishStorageMoveJob(newPath);
}

void SessionImpl::handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert)
{
    if (m_moveQueue.isEmpty())
        return;

    const MoveStorageJob &currentJob = m_moveQueue.first();
    const TorrentImpl *torrent = m_torrentTable.value(torrentIDOf(currentJob.torrentHandle));
    Path currentLocation;
    if (torrent)
    {
        currentLocation = torrent->currentStorageFolder();
    }
    else
    {
        // The torrent has left the table, but its removal from the engine may still be waiting for
        // this move, so the handle can often still tell the folder. If not, the path stays empty.
        try
        {
            currentLocation = Path(alert->handle.status(lt::torrent_handle::query_save_path).save_path);
        }
        catch (const lt::system_error &)
        {
            // the engine no longer knows the torrent
        }
    }

    logMessage(tr("Failed to move torrent. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\". Reason: \"%4\"")
            .arg(moveJobTorrentName(currentJob), currentLocation.toString(), currentJob.path.toString()
                , QString::fromStdString(alert->message()))
            , Log::WARNING);

    // The unchanged folder is passed on, so the torrent learns that it stayed in place, and the
    // next job still gets its turn.
    finishStorageMoveJob(currentLocation);
}
