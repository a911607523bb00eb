#pragma once

#include <libtorrent/socket.hpp>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include "qthashseed.h"

namespace BitTorrent
{
    struct TrackerEntry
    {
        // The engine stores a tier in 8 bits.
        static constexpr int MinTier = 0;
        static constexpr int MaxTier = 255;

        enum Status
        {
            NotContacted = 1,
            Working = 2,
            Updating = 3,
            NotWorking = 4
        };

        struct EndpointStats
        {
            Status status = NotContacted;
            int numPeers = -1;
            int numSeeds = -1;
            int numLeeches = -1;
            int numDownloaded = -1;
            QString message;
        };

        QString url;
        int tier = 0;
        // local endpoint -> (1 for the v1 info-hash, 2 for the v2 one) -> stats
        QMap<lt::tcp::endpoint, QHash<int, EndpointStats>> stats;
        Status status = NotContacted;
        int numPeers = -1;
        int numSeeds = -1;
        int numLeeches = -1;
        int numDownloaded = -1;
        QString message;

        static int clampedTier(int tier);
    };

    // Tracker-list text: one URL a line, a blank line starts the next tier.
    QList<TrackerEntry> parseTrackerEntries(QStringView text);

    bool operator==(const TrackerEntry &left, const TrackerEntry &right);
    bool operator!=(const TrackerEntry &left, const TrackerEntry &right);
    QtHashSeed qHash(const TrackerEntry &key, QtHashSeed seed = 0);
}
