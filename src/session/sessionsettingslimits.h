#pragma once

#include <limits>

namespace BitTorrent
{
    // Faster than this the refresh of every torrent's state takes the whole
    // of a core; slower, the statistics and lists look frozen (ms).
    inline constexpr int MIN_REFRESH_INTERVAL = 30;
    inline constexpr int MAX_REFRESH_INTERVAL = 3600000;
    // the longest interval in minutes that a timer counting milliseconds can hold
    inline constexpr int MAX_SAVE_RESUME_DATA_INTERVAL = std::numeric_limits<int>::max() / 60000;
}
