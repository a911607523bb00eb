/*
 * Declares the operating mode in a namespace of its own, so that Qt can look up its names at run
 * time.
 */
#pragma once

#include <QMetaEnum>

namespace BitTorrent
{
    namespace TorrentOperatingModeNS
    {
        Q_NAMESPACE

        enum class TorrentOperatingMode
        {
            /* The JSON code stores these names as text, so renaming one changes the stored form. */
            AutoManaged = 0,
            Forced = 1
        };

        Q_ENUM_NS(TorrentOperatingMode)
    }

    using TorrentOperatingModeNS::TorrentOperatingMode;
}
