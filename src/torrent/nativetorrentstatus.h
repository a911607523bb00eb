#pragma once

#include <libtorrent/torrent_status.hpp>

// The part of the engine's status that a torrent reads, kept for every
// torrent between the engine's reports. The whole status is about twice the
// size, most of it fields nothing here asks for. The names are the engine's,
// so that the status reads the same whichever of the two is at hand.
struct NativeTorrentStatus
{
    NativeTorrentStatus &operator=(const lt::torrent_status &status);
    NativeTorrentStatus &operator=(lt::torrent_status &&status);

    std::string save_path;
    std::string name;
    std::string current_tracker;
    std::weak_ptr<const lt::torrent_info> torrent_file;
    lt::error_code errc;
    lt::typed_bitfield<lt::piece_index_t> pieces;
    lt::torrent_flags_t flags {};

    std::int64_t total_done = 0;
    std::int64_t total_wanted = 0;
    std::int64_t total_wanted_done = 0;
    std::int64_t total_payload_download = 0;
    std::int64_t total_payload_upload = 0;
    std::int64_t total_failed_bytes = 0;
    std::int64_t total_redundant_bytes = 0;
    std::int64_t all_time_upload = 0;
    std::int64_t all_time_download = 0;

    std::time_t added_time = 0;
    std::time_t completed_time = 0;
    std::time_t last_seen_complete = 0;
    lt::time_point last_upload;
    lt::time_point last_download;
    decltype(lt::torrent_status::next_announce) next_announce {};
    lt::seconds active_duration {};
    lt::seconds finished_duration {};
    lt::seconds seeding_duration {};

    float progress = 0.f;
    float distributed_copies = 0.f;
    int download_payload_rate = 0;
    int upload_payload_rate = 0;
    int num_seeds = 0;
    int num_peers = 0;
    int num_complete = 0;
    int num_incomplete = 0;
    int list_seeds = 0;
    int list_peers = 0;
    int num_connections = 0;
    int connections_limit = 0;
    int num_pieces = 0;
    lt::queue_position_t queue_position {};
    lt::torrent_status::state_t state = lt::torrent_status::checking_resume_data;
    bool need_save_resume = false;
};
