// Queue positions of the torrents; they come with the queue order.

#include "sessionimpl.h"

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

void SessionImpl::raiseQueuePositions(const QList<TorrentID> &)
{
}

void SessionImpl::lowerQueuePositions(const QList<TorrentID> &)
{
}

void SessionImpl::moveToQueueTop(const QList<TorrentID> &)
{
}

void SessionImpl::moveToQueueBottom(const QList<TorrentID> &)
{
}
