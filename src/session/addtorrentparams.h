/*
 * Holds the choices made for one new torrent as a plain value; the metatype declaration lets it
 * travel in a QVariant.
 */
#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>

#include "foundation/path.h"
#include "torrent/tagset.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentenums.h"

namespace BitTorrent
{
    // Everything a caller may choose when adding a torrent; unset optional
    // fields take the session's defaults.
    struct AddTorrentParams
    {
        QString name;
        QString category;
        TagSet tags;
        Path savePath;
        // An empty optional is not the same as false: it means that no choice was made, so test
        // for a value before reading it.
        std::optional<bool> useDownloadPath;
        Path downloadPath;
        bool sequential = false;
        bool firstLastPiecePriority = false;
        bool addForced = false;
        std::optional<bool> addPaused;
        std::optional<Torrent::StopCondition> stopCondition;
        PathList filePaths;
        QList<DownloadPriority> filePriorities;
        bool skipChecking = false;
        std::optional<TorrentContentLayout> contentLayout;
        std::optional<bool> useAutoTMM;
        int uploadLimit = -1;
        int downloadLimit = -1;
        // This limit and the next have no empty state; a sentinel constant from Torrent stands for
        // it.
        int seedingTimeLimit = Torrent::UseGlobalSeedingTime;
        double ratioLimit = Torrent::UseGlobalRatio;
    };
}

Q_DECLARE_METATYPE(BitTorrent::AddTorrentParams)
