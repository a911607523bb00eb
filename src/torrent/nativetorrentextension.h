#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

struct NativeTorrentSnapshot;

// Takes a torrent out of the engine's queue management and pauses it when it
// leaves checking files or downloading metadata: the torrent object decides
// afterwards whether it runs. Fills the snapshot record, if given.
class NativeTorrentExtension final : public lt::torrent_plugin
{
public:
    NativeTorrentExtension(const lt::torrent_handle &torrentHandle, NativeTorrentSnapshot *snapshot);
    ~NativeTorrentExtension() override;

    NativeTorrentExtension(const NativeTorrentExtension &) = delete;
    NativeTorrentExtension &operator=(const NativeTorrentExtension &) = delete;

    void on_state(lt::torrent_status::state_t state) override;

    static void stopManaging(const lt::torrent_handle &torrentHandle);

private:
    lt::torrent_handle m_torrentHandle;
    lt::torrent_status::state_t m_state = lt::torrent_status::checking_resume_data;
    NativeTorrentSnapshot *m_snapshot = nullptr;
};
