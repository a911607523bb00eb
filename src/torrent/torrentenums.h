#pragma once

namespace BitTorrent
{
    // File priorities as the engine receives them; Mixed is only shown for
    // a folder whose files differ.
    enum class DownloadPriority : int
    {
        Mixed = -1,
        Ignored = 0,
        Normal = 1,
        High = 6,
        Maximum = 7
    };
}

using BitTorrent::DownloadPriority;
