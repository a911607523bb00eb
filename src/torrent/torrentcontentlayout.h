#pragma once

#include <QMetaEnum>

namespace BitTorrent
{
    // The namespace only carries the meta data, so that the layout is stored
    // by its enumerator name.
    namespace TorrentContentLayoutNS
    {
        Q_NAMESPACE

        enum class TorrentContentLayout
        {
            Original = 0,
            Subfolder = 1,
            NoSubfolder = 2
        };

        Q_ENUM_NS(TorrentContentLayout)
    }

    using TorrentContentLayoutNS::TorrentContentLayout;
}
