/*
 * Wraps one of libtorrent's disk back ends and keeps, for each storage, a record of its save path,
 * file list and priorities. new_torrent() fills the record, the completion handlers of the move,
 * rename and priority jobs keep it current, and remove_torrent() drops it.
 * fixIncompleteFileNames() reads it before a files check or a move that keeps existing files, and
 * swaps files on disk so that their names match the list. The remaining operations pass straight
 * through. The records have no lock, so calls and handlers must stay on one thread.
 */
#include "customdiskiothread.h"

#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>

#include "foundation/fs.h"
#include "foundation/global.h"

namespace
{
    const QString INCOMPLETE_SUFFIX = u".!fW"_qs;

    // The status of a finished job without the flag bits the engine may add.
    lt::status_t statusValue(const lt::status_t status)
    {
        // A status with a flag bit set equals none of the plain codes that async_move_storage()
        // tests for, so it has to be masked before the comparison.
        return static_cast<lt::status_t>(static_cast<std::uint8_t>(status) & static_cast<std::uint8_t>(lt::status_t::mask));
    }
}

std::unique_ptr<lt::disk_interface> makeCustomDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::default_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> makeCustomMMapDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::mmap_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> makeCustomPosixDiskIO(lt::io_context &ioContext
        , const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::posix_disk_io_constructor(ioContext, settings, counters));
}

CustomDiskIOThread::CustomDiskIOThread(std::unique_ptr<lt::disk_interface> nativeDiskIOThread)
    : m_nativeDiskIO {std::move(nativeDiskIOThread)}
{
}

CustomDiskIOThread::~CustomDiskIOThread()
{
    // the records first, then the engine's object
    m_storageData.clear();
    m_nativeDiskIO.reset();
}

lt::storage_holder CustomDiskIOThread::new_torrent(const lt::storage_params &storageParams
        , const std::shared_ptr<void> &torrent)
{
    lt::storage_holder storageHolder = m_nativeDiskIO->new_torrent(storageParams, torrent);

    if (storageParams.path != m_lastSavePathText)
    {
        m_lastSavePathText = storageParams.path;
        m_lastSavePath = Path(QString::fromStdString(storageParams.path));
    }
    StorageRecord &record = m_storageData[storageHolder];
    record.savePath = m_lastSavePath;
    // storage_params holds a reference here, so this points at the torrent's own list and not into
    // the parameter object.
    record.fileList = &storageParams.files;
    // A torrent that arrives with renamed files brings a mapped list, which is copied; null means
    // that the names in fileList still hold.
    record.renamedFileList = storageParams.mapped_files
        ? std::make_shared<lt::file_storage>(*storageParams.mapped_files) : nullptr;
    record.priorityList = storageParams.priorities;

    return storageHolder;
}

void CustomDiskIOThread::remove_torrent(const lt::storage_index_t storage)
{
    m_nativeDiskIO->remove_torrent(storage);
    // its file list goes with the torrent
    m_storageData.erase(storage);
}

void CustomDiskIOThread::async_read(const lt::storage_index_t storage, const lt::peer_request &peerRequest
        , std::function<void (lt::disk_buffer_holder, const lt::storage_error &)> handler
        , const lt::disk_job_flags_t flags)
{
    m_nativeDiskIO->async_read(storage, peerRequest, std::move(handler), flags);
}

bool CustomDiskIOThread::async_write(const lt::storage_index_t storage, const lt::peer_request &peerRequest
        , const char *buf, std::shared_ptr<lt::disk_observer> diskObserver
        , std::function<void (const lt::storage_error &)> handler
        , const lt::disk_job_flags_t flags)
{
    return m_nativeDiskIO->async_write(storage, peerRequest, buf, std::move(diskObserver), std::move(handler), flags);
}

void CustomDiskIOThread::async_hash(const lt::storage_index_t storage, const lt::piece_index_t piece
        , const lt::span<lt::sha256_hash> v2, const lt::disk_job_flags_t flags
        , std::function<void (lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler)
{
    m_nativeDiskIO->async_hash(storage, piece, v2, flags, std::move(handler));
}

void CustomDiskIOThread::async_hash2(const lt::storage_index_t storage, const lt::piece_index_t piece
        , const int offset, const lt::disk_job_flags_t flags
        , std::function<void (lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)> handler)
{
    m_nativeDiskIO->async_hash2(storage, piece, offset, flags, std::move(handler));
}

void CustomDiskIOThread::async_move_storage(const lt::storage_index_t storage, std::string path
        , const lt::move_flags_t flags
        , std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> handler)
{
    const Path newSavePath {QString::fromStdString(path)};

    // only a move that keeps the destination's files reads them
    if (flags == lt::move_flags_t::dont_replace)
        fixIncompleteFileNames(storage, newSavePath);

    // The native move is posted after the swap above, so it finds the suffixed names at the
    // destination. The record keeps the old path until the handler runs.
    m_nativeDiskIO->async_move_storage(storage, std::move(path), flags
            , [this, storage, newSavePath, handler = std::move(handler)]
                (const lt::status_t status, const std::string &path, const lt::storage_error &error)
    {
        const lt::status_t result = statusValue(status);
        // need_full_check counts as moved: the storage has its new path even though the data there
        // must be checked. After either of the two failures the record keeps the old path, which
        // the next files check uses.
        if ((result != lt::status_t::fatal_disk_error) && (result != lt::status_t::file_exist))
            m_storageData[storage].savePath = newSavePath;

        // The caller gets the raw status, flag bits included, and gets it after the record is
        // updated, so a job it posts from here works with the new path.
        handler(status, path, error);
    });
}

void CustomDiskIOThread::async_release_files(const lt::storage_index_t storage, std::function<void ()> handler)
{
    m_nativeDiskIO->async_release_files(storage, std::move(handler));
}

void CustomDiskIOThread::async_check_files(const lt::storage_index_t storage, const lt::add_torrent_params *resumeData
        , lt::aux::vector<std::string, lt::file_index_t> links
        , std::function<void (lt::status_t, const lt::storage_error &)> handler)
{
    // Has to come before the check, which looks for files under the listed names. The path is the
    // recorded one, so a finished move is already taken into account.
    fixIncompleteFileNames(storage, m_storageData[storage].savePath);

    m_nativeDiskIO->async_check_files(storage, resumeData, std::move(links), std::move(handler));
}

void CustomDiskIOThread::async_stop_torrent(const lt::storage_index_t storage, std::function<void ()> handler)
{
    m_nativeDiskIO->async_stop_torrent(storage, std::move(handler));
}

void CustomDiskIOThread::async_rename_file(const lt::storage_index_t storage, const lt::file_index_t index, std::string name
        , std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> handler)
{
    m_nativeDiskIO->async_rename_file(storage, index, std::move(name)
            , [this, storage, handler = std::move(handler)]
                (const std::string &name, const lt::file_index_t index, const lt::storage_error &error)
    {
        // A failed rename leaves the file under its old name, so the record stays as it is.
        if (!error)
        {
            StorageRecord &record = m_storageData[storage];
            // The first rename makes the copy and later ones change that same copy; the engine's
            // own list is const here and stays untouched.
            if (!record.renamedFileList && record.fileList)
                record.renamedFileList = std::make_shared<lt::file_storage>(*record.fileList);
            if (record.renamedFileList)
                record.renamedFileList->rename_file(index, name);
        }

        handler(name, index, error);
    });
}

void CustomDiskIOThread::async_delete_files(const lt::storage_index_t storage, const lt::remove_flags_t options
        , std::function<void (const lt::storage_error &)> handler)
{
    m_nativeDiskIO->async_delete_files(storage, options, std::move(handler));
}

void CustomDiskIOThread::async_set_file_priority(const lt::storage_index_t storage
        , lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities
        , std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler)
{
    m_nativeDiskIO->async_set_file_priority(storage, std::move(priorities)
            , [this, storage, handler = std::move(handler)]
                (const lt::storage_error &error, const lt::aux::vector<lt::download_priority_t, lt::file_index_t> &priorities)
    {
        // Records the priorities that the finished job reports back, which need not be the ones
        // requested.
        m_storageData[storage].priorityList = priorities;

        handler(error, priorities);
    });
}

void CustomDiskIOThread::async_clear_piece(const lt::storage_index_t storage, const lt::piece_index_t index
        , std::function<void (lt::piece_index_t)> handler)
{
    m_nativeDiskIO->async_clear_piece(storage, index, std::move(handler));
}

void CustomDiskIOThread::update_stats_counters(lt::counters &counters) const
{
    m_nativeDiskIO->update_stats_counters(counters);
}

std::vector<lt::open_file_state> CustomDiskIOThread::get_status(const lt::storage_index_t storage) const
{
    return m_nativeDiskIO->get_status(storage);
}

void CustomDiskIOThread::abort(const bool wait)
{
    m_nativeDiskIO->abort(wait);
}

void CustomDiskIOThread::submit_jobs()
{
    m_nativeDiskIO->submit_jobs();
}

void CustomDiskIOThread::settings_updated()
{
    m_nativeDiskIO->settings_updated();
}

void CustomDiskIOThread::fixIncompleteFileNames(const lt::storage_index_t storage, const Path &savePath)
{
    // a copy: the walk must not see the table change under it
    const StorageRecord storageRecord = m_storageData[storage];
    // Once a file has been renamed, fileList is out of date, so the renamed list wins.
    const lt::file_storage *fileList = storageRecord.renamedFileList
        ? storageRecord.renamedFileList.get() : storageRecord.fileList;
    // The lookup above creates an empty record for a storage it does not know; its null list ends
    // the work here.
    if (!fileList)
        return;

    const lt::file_storage &fileStorage = *fileList;
    for (const lt::file_index_t fileIndex : fileStorage.file_range())
    {
        // The priorities may cover fewer files than the list: with 2 priorities and 3 files, index
        // 2 fails the range test and counts as wanted. The test also keeps the lookup in bounds.
        if ((fileIndex < storageRecord.priorityList.end_index())
                && (storageRecord.priorityList[fileIndex] == lt::dont_download))
        {
            continue;
        }

        // Pad files only fill up the piece layout and have no data on disk to rename.
        if (fileStorage.pad_file_at(fileIndex))
            continue;

        const Path filePath {QString::fromStdString(fileStorage.file_path(fileIndex))};
        if (!filePath.hasExtension(INCOMPLETE_SUFFIX))
            continue;

        // With savePath /data and the listed name film.mkv.!fW, the incomplete path is
        // /data/film.mkv.!fW and the complete one is /data/film.mkv.
        const Path incompleteFilePath = savePath / filePath;
        const Path completeFilePath = incompleteFilePath.removedExtension(INCOMPLETE_SUFFIX);
        if (completeFilePath.exists())
        {
            // The delete frees the target name for the move. Both run only when the complete file
            // exists, so a partial file on its own is kept.
            Utils::FileSystem::deleteFile(incompleteFilePath);
            Utils::FileSystem::moveFile(completeFilePath, incompleteFilePath);
        }
    }
}
