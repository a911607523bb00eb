// Saving resume data: batched requests from the torrents, the periodic save,
// the records handed to the store and the requests sent at shutdown.

#include "sessionimpl.h"

#include <utility>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QMetaObject>

using namespace BitTorrent;

void SessionImpl::requestResumeDataSave(const TorrentImpl *torrent)
{
    if (m_resumeSaveRequests.isEmpty())
        QMetaObject::invokeMethod(this, [this]() { processResumeSaveRequests(); }, Qt::QueuedConnection);

    m_resumeSaveRequests.insert(torrent->id());
    emit torrentChanged(torrent);
}

void SessionImpl::processResumeSaveRequests()
{
    const QSet<TorrentID> requests = std::exchange(m_resumeSaveRequests, {});
    for (const TorrentID &id : requests)
    {
        if (TorrentImpl *torrent = m_torrentTable.value(id))
            torrent->saveResumeData();
    }
}

void SessionImpl::generateResumeData()
{
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
    {
        if (torrent->isValid() && torrent->hasUnsavedResumeData())
        {
            torrent->saveResumeData();
            m_resumeSaveRequests.remove(torrent->id());
        }
    }
}

void SessionImpl::requestShutdownResumeData()
{
    // A change reported just before shutdown may be one the engine does not
    // see as a modification (a category, a limit): those torrents are asked
    // without the only-if-modified flag, so the change is not lost.
    const QSet<TorrentID> requests = std::exchange(m_resumeSaveRequests, {});
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
    {
        if (requests.contains(torrent->id()))
        {
            torrent->saveResumeData();
        }
        else
        {
            torrent->nativeHandle().save_resume_data(lt::torrent_handle::only_if_modified);
            ++m_outstandingResumeSaves;
        }
    }
}

void SessionImpl::handleTorrentResumeDataRequested(const TorrentImpl *)
{
    ++m_outstandingResumeSaves;
}

std::chrono::milliseconds SessionImpl::shutdownResumeWaitLimit() const
{
    return m_shutdownResumeWaitLimit;
}

void SessionImpl::setShutdownResumeWaitLimit(const std::chrono::milliseconds limit)
{
    m_shutdownResumeWaitLimit = limit;
}

void SessionImpl::handleTorrentResumeDataFailed(const TorrentImpl *)
{
    --m_outstandingResumeSaves;
}

void SessionImpl::handleTorrentResumeDataReady(TorrentImpl *torrent, const StoredTorrentParams &data)
{
    --m_outstandingResumeSaves;

    const TorrentID id = torrent->id();
    if (!m_resumeStore)
        return;

    // queued in this order on the store's worker: the new record is on disk
    // before the one under the old id goes
    m_resumeStore->store(id, data);

    const auto changedIt = m_changedIds.find(id);
    if (changedIt != m_changedIds.end())
    {
        m_resumeStore->remove(changedIt.value());
        m_changedIds.erase(changedIt);
    }
}

