/*
 * Builds the interface's non-virtual helpers purely from its virtual getters and setters, so every
 * implementation gets them without code of its own.
 */
#include "torrent.h"

BitTorrent::TorrentID BitTorrent::Torrent::id() const
{
    return TorrentID::fromInfoHash(infoHash());
}

bool BitTorrent::Torrent::isResumed() const
{
    return !isPaused();
}

qlonglong BitTorrent::Torrent::remainingSize() const
{
    return wantedSize() - completedSize();
}

void BitTorrent::Torrent::toggleSequentialDownload()
{
    setSequentialDownload(!isSequentialDownload());
}

void BitTorrent::Torrent::toggleFirstLastPiecePriority()
{
    setFirstLastPiecePriority(!hasFirstLastPiecePriority());
}
