#pragma once

#include <libtorrent/add_torrent_params.hpp>

#include <QString>

#include "foundation/path.h"
#include "tagset.h"
#include "torrent.h"
#include "torrentcontentlayout.h"
#include "torrentoperatingmode.h"

// The resume record of one torrent: the engine's own resume parameters and
// the program's fields, as both resume stores read and write them.
struct StoredTorrentParams
{
    lt::add_torrent_params ltAddTorrentParams {};

    QString name;
    QString category;
    BitTorrent::TagSet tags;
    Path savePath;
    Path downloadPath;
    BitTorrent::TorrentContentLayout contentLayout = BitTorrent::TorrentContentLayout::Original;
    BitTorrent::TorrentOperatingMode operatingMode = BitTorrent::TorrentOperatingMode::AutoManaged;
    bool useAutoTMM = false;
    bool firstLastPiecePriority = false;
    bool hasSeedStatus = false;
    bool stopped = false;
    BitTorrent::Torrent::StopCondition stopCondition = BitTorrent::Torrent::StopCondition::None;

    qreal ratioLimit = BitTorrent::Torrent::UseGlobalRatio;
    int seedingTimeLimit = BitTorrent::Torrent::UseGlobalSeedingTime;
};

namespace BitTorrent
{
    using ::StoredTorrentParams;
}
