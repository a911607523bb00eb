#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <libtorrent/disk_interface.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/io_context.hpp>

#include "foundation/path.h"

// The engine's disk I/O constructors, each returning its object wrapped.
std::unique_ptr<lt::disk_interface> makeCustomDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters);
std::unique_ptr<lt::disk_interface> makeCustomMMapDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters);
std::unique_ptr<lt::disk_interface> makeCustomPosixDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters);

// Forwards every disk operation to the engine's own object. Before a files
// check, and before a move that keeps the files found at the destination,
// it gives complete files lying under their plain name the incomplete
// suffix the engine's file list expects, so that the check finds their data.
// The engine calls it, and runs its completion handlers, on its network
// thread only.
class CustomDiskIOThread final : public lt::disk_interface
{
public:
    explicit CustomDiskIOThread(std::unique_ptr<lt::disk_interface> nativeDiskIOThread);
    ~CustomDiskIOThread() override;

    lt::storage_holder new_torrent(const lt::storage_params &storageParams
            , const std::shared_ptr<void> &torrent) override;
    void remove_torrent(lt::storage_index_t storage) override;
    void async_read(lt::storage_index_t storage, const lt::peer_request &peerRequest
            , std::function<void (lt::disk_buffer_holder, const lt::storage_error &)> handler
            , lt::disk_job_flags_t flags) override;
    bool async_write(lt::storage_index_t storage, const lt::peer_request &peerRequest
            , const char *buf, std::shared_ptr<lt::disk_observer> diskObserver
            , std::function<void (const lt::storage_error &)> handler
            , lt::disk_job_flags_t flags) override;
    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2
            , lt::disk_job_flags_t flags
            , std::function<void (lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler) override;
    void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags
            , std::function<void (lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)> handler) override;
    void async_move_storage(lt::storage_index_t storage, std::string path, lt::move_flags_t flags
            , std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> handler) override;
    void async_release_files(lt::storage_index_t storage, std::function<void ()> handler) override;
    void async_check_files(lt::storage_index_t storage, const lt::add_torrent_params *resumeData
            , lt::aux::vector<std::string, lt::file_index_t> links
            , std::function<void (lt::status_t, const lt::storage_error &)> handler) override;
    void async_stop_torrent(lt::storage_index_t storage, std::function<void ()> handler) override;
    void async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name
            , std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> handler) override;
    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options
            , std::function<void (const lt::storage_error &)> handler) override;
    void async_set_file_priority(lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities
            , std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler) override;
    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index
            , std::function<void (lt::piece_index_t)> handler) override;
    void update_stats_counters(lt::counters &counters) const override;
    std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override;
    void abort(bool wait) override;
    void submit_jobs() override;
    void settings_updated() override;

    // Deletes a partial suffixed file and renames the complete one into its
    // place, for each wanted file of the storage whose complete file exists
    // below savePath. Reports nothing: the engine's check finds what is left.
    void fixIncompleteFileNames(lt::storage_index_t storage, const Path &savePath);

private:
    struct StorageRecord
    {
        Path savePath;
        // the engine's list, which outlives the storage as its own storage
        // relies on; copied only once a file of it is renamed
        const lt::file_storage *fileList = nullptr;
        std::shared_ptr<lt::file_storage> renamedFileList;
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorityList;
    };

    std::unique_ptr<lt::disk_interface> m_nativeDiskIO;
    std::unordered_map<lt::storage_index_t, StorageRecord> m_storageData;
    // most torrents share their folder: one text for all of them
    std::string m_lastSavePathText;
    Path m_lastSavePath;
};
