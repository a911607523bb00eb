#pragma once

#include <memory>
#include <string>
#include <vector>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_status.hpp>

// A torrent's first engine status and tracker list, filled by the torrent
// plug-in on the engine's thread before the add is reported, then read by
// the torrent object on the main thread. Travels as the client data of the
// add parameters; the plug-in owns it once the engine created the torrent.
// The torrent object takes the contents, so that a torrent does not carry a
// second status for as long as it lives.
struct NativeTorrentSnapshot
{
    struct Contents
    {
        lt::torrent_status status;
        std::vector<lt::announce_entry> trackers;
        // written here, where it costs no calls across threads
        std::string magnetURI;
    };

    std::unique_ptr<Contents> contents;
};
