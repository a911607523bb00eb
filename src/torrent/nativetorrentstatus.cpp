/*
 * Copies the kept fields out of the engine's full status, or moves the larger ones when the status
 * is given up. Both assignment operators run the same template, so the field list exists once. A
 * field added to the struct must be added to that list too, or assignment leaves its old value in
 * place.
 */
#include "nativetorrentstatus.h"

#include <utility>

namespace
{
    // copies from a status kept elsewhere, moves the texts out of one given up
    template <typename Status>
    void assign(NativeTorrentStatus &to, Status &&from)
    {
        // The forward is repeated for each member and never applied to the status as a whole, so
        // taking one member leaves the others intact for the lines below.
        to.save_path = std::forward<Status>(from).save_path;
        to.name = std::forward<Status>(from).name;
        to.current_tracker = std::forward<Status>(from).current_tracker;
        // This is a weak pointer: the record does not keep the torrent's metadata alive, and
        // readers must lock it and expect null.
        to.torrent_file = std::forward<Status>(from).torrent_file;
        to.errc = from.errc;
        to.pieces = std::forward<Status>(from).pieces;
        to.flags = from.flags;

        to.total_done = from.total_done;
        to.total_wanted = from.total_wanted;
        to.total_wanted_done = from.total_wanted_done;
        to.total_payload_download = from.total_payload_download;
        to.total_payload_upload = from.total_payload_upload;
        to.total_failed_bytes = from.total_failed_bytes;
        to.total_redundant_bytes = from.total_redundant_bytes;
        to.all_time_upload = from.all_time_upload;
        to.all_time_download = from.all_time_download;

        to.added_time = from.added_time;
        to.completed_time = from.completed_time;
        to.last_seen_complete = from.last_seen_complete;
        to.last_upload = from.last_upload;
        to.last_download = from.last_download;
        to.next_announce = from.next_announce;
        to.active_duration = from.active_duration;
        to.finished_duration = from.finished_duration;
        to.seeding_duration = from.seeding_duration;

        to.progress = from.progress;
        to.distributed_copies = from.distributed_copies;
        to.download_payload_rate = from.download_payload_rate;
        to.upload_payload_rate = from.upload_payload_rate;
        to.num_seeds = from.num_seeds;
        to.num_peers = from.num_peers;
        to.num_complete = from.num_complete;
        to.num_incomplete = from.num_incomplete;
        to.list_seeds = from.list_seeds;
        to.list_peers = from.list_peers;
        to.num_connections = from.num_connections;
        to.connections_limit = from.connections_limit;
        to.num_pieces = from.num_pieces;
        to.queue_position = from.queue_position;
        to.state = from.state;
        to.need_save_resume = from.need_save_resume;
    }
}

NativeTorrentStatus &NativeTorrentStatus::operator=(const lt::torrent_status &status)
{
    assign(*this, status);
    return *this;
}

NativeTorrentStatus &NativeTorrentStatus::operator=(lt::torrent_status &&status)
{
    // A named rvalue reference is itself an lvalue, so without std::move this would copy.
    // Afterwards the caller must not rely on the texts, torrent_file or pieces of the status.
    assign(*this, std::move(status));
    return *this;
}
