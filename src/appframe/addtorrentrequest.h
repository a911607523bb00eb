#pragma once

#include <QStringList>

#include "session/addtorrentparams.h"

// Torrents named on a command line, with the add options that apply to all of them.
struct AddTorrentRequest
{
    QStringList torrentSources;
    BitTorrent::AddTorrentParams torrentParams;
};
