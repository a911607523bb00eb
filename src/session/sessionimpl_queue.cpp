// The engine's queue order: moving a selection up, down, to the top or the
// bottom, and storing the order so that it survives a restart.

#include "sessionimpl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <libtorrent/session.hpp>

using namespace BitTorrent;

namespace
{
    using QueueEntry = std::pair<int, TorrentImpl *>;

    // The selection's queued torrents by ascending position (an id listed
    // twice moves its torrent twice). Positions come from the engine, not
    // from the last status, so that two operations in one turn see each
    // other's result.
    std::vector<QueueEntry> queuedSelection(const QHash<TorrentID, TorrentImpl *> &torrentTable, const QList<TorrentID> &ids)
    {
        std::vector<QueueEntry> entries;
        for (const TorrentID &id : ids)
        {
            TorrentImpl *torrent = torrentTable.value(id);
            if (!torrent)
                continue;

            const int position = static_cast<int>(torrent->nativeHandle().queue_position());
            if (position < 0)
                continue;

            entries.emplace_back(position, torrent);
        }

        std::sort(entries.begin(), entries.end(), [](const QueueEntry &left, const QueueEntry &right)
        {
            if (left.first != right.first)
                return left.first < right.first;
            return std::less<const TorrentImpl *>()(left.second, right.second);
        });
        return entries;
    }

    template <typename Entries, typename Call>
    void applyQueueCall(const Entries &entries, Call call)
    {
        for (const QueueEntry &entry : entries)
        {
            try
            {
                call(entry.second->nativeHandle());
            }
            catch (const std::exception &)
            {
                // a torrent the engine dropped meanwhile keeps no position
            }
        }
    }
}

void SessionImpl::raiseQueuePositions(const QList<TorrentID> &ids)
{
    const std::vector<QueueEntry> entries = queuedSelection(m_torrentTable, ids);
    applyQueueCall(entries, [](const lt::torrent_handle &handle) { handle.queue_position_up(); });
    saveQueueOrder();
}

void SessionImpl::lowerQueuePositions(const QList<TorrentID> &ids)
{
    const std::vector<QueueEntry> entries = queuedSelection(m_torrentTable, ids);
    applyQueueCall(std::vector<QueueEntry>(entries.crbegin(), entries.crend())
            , [](const lt::torrent_handle &handle) { handle.queue_position_down(); });
    moveMetadataDownloadsToQueueBottom();
    saveQueueOrder();
}

void SessionImpl::moveToQueueTop(const QList<TorrentID> &ids)
{
    const std::vector<QueueEntry> entries = queuedSelection(m_torrentTable, ids);
    applyQueueCall(std::vector<QueueEntry>(entries.crbegin(), entries.crend())
            , [](const lt::torrent_handle &handle) { handle.queue_position_top(); });
    saveQueueOrder();
}

void SessionImpl::moveToQueueBottom(const QList<TorrentID> &ids)
{
    const std::vector<QueueEntry> entries = queuedSelection(m_torrentTable, ids);
    applyQueueCall(entries, [](const lt::torrent_handle &handle) { handle.queue_position_bottom(); });
    moveMetadataDownloadsToQueueBottom();
    saveQueueOrder();
}

// The hidden metadata downloads stay behind every torrent of the session.
void SessionImpl::moveMetadataDownloadsToQueueBottom()
{
    for (const TorrentID &id : std::as_const(m_metadataDownloads))
    {
        try
        {
            const lt::torrent_handle handle = m_engineSession->find_torrent(id.toNative());
            if (handle.is_valid())
                handle.queue_position_bottom();
        }
        catch (const std::exception &)
        {
            // gone meanwhile
        }
    }
}

void SessionImpl::saveQueueOrder()
{
    if (!m_resumeStore)
        return;

    QList<TorrentID> queue;
    for (const TorrentImpl *torrent : std::as_const(m_torrentTable))
    {
        const int position = static_cast<int>(torrent->nativeHandle().queue_position());
        if (position < 0)
            continue;

        // slots no torrent holds stay empty identifiers
        while (queue.size() <= position)
            queue.append(TorrentID());
        queue[position] = torrent->id();
    }

    m_resumeStore->saveQueue(queue);
}

void SessionImpl::clearStoredQueue()
{
    if (m_resumeStore)
        m_resumeStore->clearStoredQueue();
}
