#pragma once

#include <libtorrent/alert.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "torrent.h"

namespace BitTorrent
{
    // The torrent over one engine handle, as the session drives it. Only the
    // operations the session calls are declared so far; the engine-backed
    // object that implements them comes with the torrent itself.
    class TorrentImpl : public Torrent
    {
    public:
        ~TorrentImpl() override = default;

        virtual lt::torrent_handle nativeHandle() const = 0;
        virtual bool isValid() const = 0;
        virtual bool hasUnsavedResumeData() const = 0;
        virtual void saveResumeData(lt::resume_data_flags_t flags = {}) = 0;

        virtual void handleAlert(const lt::alert *alert) = 0;
        virtual void handleStateUpdate(const lt::torrent_status &nativeStatus) = 0;

        virtual void recordTrackerReply(const QString &trackerURL, const lt::tcp::endpoint &localEndpoint, int numPeers) = 0;
        virtual void markTrackerEntryUpdated(const QString &trackerURL) = 0;

        virtual void handleManagedPathsChanged() = 0;
        virtual void handleIncompleteSuffixChanged() = 0;
    };
}
