/*
 * Sets up one torrent over a libtorrent handle from its resume record and routes the engine's
 * alerts to their handlers. The constructor takes trackers, status and magnet link from the
 * snapshot left by the engine plug-in, or asks the engine when there is none, and only then works
 * out state, path index and piece priorities. File data is kept in the program's own index order,
 * with m_indexMap translating engine indexes. Renames are answered later by alerts, so work that
 * depends on them waits in m_moveFinishedTriggers.
 */
#include "torrentimpl.h"

#include <algorithm>
#include <limits>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "nativetorrentsnapshot.h"

using namespace BitTorrent;

const QString TorrentImpl::IncompleteSuffix = u".!fW"_qs;

namespace
{
    const QString UnwantedFolderName = u".unwanted"_qs;
}

// A session that is a QObject becomes the parent and deletes the torrent with itself; for any
// other session the cast gives null and the torrent has no parent. The body fills in file data,
// trackers and status before the calls that work from them.
TorrentImpl::TorrentImpl(TorrentImplSession *session, lt::session *nativeSession
        , const lt::torrent_handle &nativeHandle, const StoredTorrentParams &params)
    : QObject(dynamic_cast<QObject *>(session))
    , m_session {session}
    , m_nativeSession {nativeSession}
    , m_nativeHandle {nativeHandle}
    , m_infoHash {nativeHandle.info_hashes()}
    , m_name {params.name}
    , m_savePath {params.savePath}
    , m_downloadPath {params.downloadPath}
    , m_category {params.category}
    , m_tags {params.tags}
    , m_ratioLimit {params.ratioLimit}
    , m_seedingTimeLimit {params.seedingTimeLimit}
    , m_operatingMode {params.operatingMode}
    , m_contentLayout {params.contentLayout}
    , m_hasSeedStatus {params.hasSeedStatus}
    , m_hasFirstLastPiecePriority {params.firstLastPiecePriority}
    , m_useAutoTMM {params.useAutoTMM}
    , m_isStopped {params.stopped}
    , m_ltAddTorrentParams {std::make_unique<lt::add_torrent_params>(params.ltAddTorrentParams)}
    , m_downloadLimit {normalizedRateLimit(params.ltAddTorrentParams.download_limit)}
    , m_uploadLimit {normalizedRateLimit(params.ltAddTorrentParams.upload_limit)}
{
    // the snapshot belongs to the engine's torrent plug-in; its contents
    // are ours once the add is reported
    NativeTorrentSnapshot *snapshot = m_nativeHandle.userdata().get<NativeTorrentSnapshot>();
    // The handle is asked first; the record's own pointer is the fallback.
    if (!snapshot)
        snapshot = m_ltAddTorrentParams->userdata.get<NativeTorrentSnapshot>();
    // The record is kept after construction while the snapshot belongs to the plug-in, so no
    // pointer to it may stay behind.
    m_ltAddTorrentParams->userdata = {};
    // Moving the contents out leaves the snapshot's pointer null, so they can be taken only once.
    const std::unique_ptr<NativeTorrentSnapshot::Contents> taken = snapshot ? std::move(snapshot->contents) : nullptr;

    // A magnet link has no torrent info yet, and its file lists stay empty until the metadata
    // arrives.
    if (m_ltAddTorrentParams->ti)
        initializeFileData();

    setStopCondition(params.stopCondition);

    if (taken)
    {
        m_trackerEntries.reserve(static_cast<qsizetype>(taken->trackers.size()));
        for (const lt::announce_entry &nativeEntry : taken->trackers)
        {
            TrackerEntry entry;
            entry.url = QString::fromStdString(nativeEntry.url);
            entry.tier = nativeEntry.tier;
            m_trackerEntries.append(entry);
        }
        m_nativeStatus = std::move(taken->status);
        m_magnetURI = QString::fromStdString(taken->magnetURI);
    }
    else
    {
        // every add sets a snapshot; ask the engine rather than run blind
        for (const lt::announce_entry &nativeEntry : m_nativeHandle.trackers())
        {
            TrackerEntry entry;
            entry.url = QString::fromStdString(nativeEntry.url);
            entry.tier = nativeEntry.tier;
            m_trackerEntries.append(entry);
        }
        // This call waits for the engine's thread, which the snapshot spares; all() asks for the
        // optional fields as well.
        m_nativeStatus = m_nativeHandle.status(lt::status_flags_t::all());
    }

    updateState();
    updatePathIndex();

    // Without metadata there are no known pieces to give a priority to.
    if (hasMetadata())
        applyFirstLastPiecePriority(m_hasFirstLastPiecePriority);

    // Comes last because it may start renames, which need the file paths and the path index in
    // place.
    moveOutOfUnwantedFolders();
}

TorrentImpl::~TorrentImpl() = default;

// Engine indexes past the end of the map are unknown just like the gaps inside it, as the map ends
// at the last engine index that has a file of ours.
int TorrentImpl::fileIndexOf(const lt::file_index_t nativeIndex) const
{
    const int position = static_cast<int>(nativeIndex);
    if ((position < 0) || (static_cast<std::size_t>(position) >= m_indexMap.size()))
        return -1;
    return m_indexMap[static_cast<std::size_t>(position)];
}

// Inverts the list from our index to the engine's. For engine indexes 0, 2 and 3 the size is 4 and
// the map becomes 0, -1, 1, 2, so engine file 1 has no counterpart. An empty list gives an empty
// map.
void TorrentImpl::setIndexMap(const QList<lt::file_index_t> &nativeIndexes)
{
    int size = 0;
    for (const lt::file_index_t nativeIndex : nativeIndexes)
        size = std::max(size, (static_cast<int>(nativeIndex) + 1));

    m_indexMap.assign(static_cast<std::size_t>(size), -1);
    for (int i = 0; i < nativeIndexes.size(); ++i)
        m_indexMap[static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)))] = i;
    m_indexMap.shrink_to_fit();
}

// Needs the record's torrent info to be set. The paths, priorities and completed bits it fills
// must keep the same length and order, as one file index is used for all of them.
void TorrentImpl::initializeFileData()
{
    // The engine copied the metadata it was given, and changes only its own
    // copy (renames), so ours can be shared rather than copied once more.
    m_torrentInfo = TorrentInfo(std::shared_ptr<const lt::torrent_info>(m_ltAddTorrentParams->ti));
    const int count = m_torrentInfo.filesCount();
    const int nativeCount = m_ltAddTorrentParams->ti->num_files();

    m_filePaths.reserve(count);
    m_filePriorities.reserve(count);

    std::vector<lt::download_priority_t> nativePriorities = m_ltAddTorrentParams->file_priorities;
    // An empty list means that every file is wanted, while a short one leaves the rest out: with 5
    // engine files and 3 priorities, files 3 and 4 get dont_download.
    const lt::download_priority_t fill = nativePriorities.empty() ? NormalNativePriority : lt::dont_download;
    nativePriorities.resize(static_cast<std::size_t>(nativeCount), fill);

    // In seed mode the engine takes the data as complete, so every file starts out marked as
    // completed.
    const bool seedMode = static_cast<bool>(m_ltAddTorrentParams->flags & lt::torrent_flags::seed_mode);
    m_completedFiles.fill(seedMode, count);

    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    setIndexMap(nativeIndexes);
    for (int i = 0; i < count; ++i)
    {
        const lt::file_index_t nativeIndex = nativeIndexes.at(i);

        // Renames are keyed by engine index, so our own index would find the wrong file once
        // padding files shift the numbering.
        const auto renamed = m_ltAddTorrentParams->renamed_files.find(nativeIndex);
        // The record holds names as they are on disk, while m_filePaths holds them without the
        // suffix: "a/b.mkv.!fW" becomes "a/b.mkv".
        const Path path = (renamed != m_ltAddTorrentParams->renamed_files.end())
                ? Path(renamed->second).removedExtension(IncompleteSuffix)
                : m_torrentInfo.filePath(i);
        m_filePaths.append(path);

        const auto priority = nativePriorities[static_cast<std::size_t>(static_cast<int>(nativeIndex))];
        // The program's priorities use the engine's numbers, so a cast converts them: 6 becomes
        // High.
        m_filePriorities.append(static_cast<DownloadPriority>(static_cast<std::uint8_t>(priority)));
    }
}

// Lifts files out of a folder of that name into the folder above, so "show/.unwanted/a.mkv"
// becomes "show/a.mkv". Only the folder directly around the file is looked at.
void TorrentImpl::moveOutOfUnwantedFolders()
{
    PathList unwantedFolders;
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path path = m_filePaths.at(i);
        const Path parent = path.parentFolder();
        if (parent.fileName() != UnwantedFolderName)
            continue;

        renameFile(i, (parent.parentFolder() / Path(path.fileName())));
        // Several files can share one such folder, which needs removing only once.
        if (!unwantedFolders.contains(parent))
            unwantedFolders.append(parent);
    }

    if (unwantedFolders.isEmpty())
        return;

    // the folders empty only once the engine has done the renames
    const auto removeFolders = [this, unwantedFolders]()
    {
        // The storage folder is asked for when the action runs, not when it is queued, so the
        // current location is used.
        for (const Path &folder : unwantedFolders)
            Utils::FileSystem::removeEmptyFolder(currentStorageFolder() / folder);
    };
    // A count above zero means renames are still unanswered and the folders not yet empty.
    if (m_renameCount > 0)
        m_moveFinishedTriggers.enqueue(removeFolders);
    else
        removeFolders();
}

// The status keeps only a weak pointer, so the engine stays the owner of the info. It is fetched
// again when it was not set or has expired, and the result is null while the engine has no
// metadata.
std::shared_ptr<const lt::torrent_info> TorrentImpl::nativeTorrentInfo() const
{
    if (m_nativeStatus.torrent_file.expired())
        m_nativeStatus.torrent_file = m_nativeHandle.torrent_file();
    return m_nativeStatus.torrent_file.lock();
}

lt::torrent_handle TorrentImpl::nativeHandle() const
{
    return m_nativeHandle;
}

// A handle stops being valid once the engine has dropped its torrent.
bool TorrentImpl::isValid() const
{
    return m_nativeHandle.is_valid();
}

// Picks the handler by the alert's type, which is what makes each static_cast correct. The alert's
// handle is not checked, so the caller must pass only alerts of this torrent. libtorrent frees
// alerts at the next pop_alerts(), so a handler has to copy what it wants to keep.
void TorrentImpl::handleAlert(const lt::alert *alert)
{
    switch (alert->type())
    {
    case lt::file_completed_alert::alert_type:
        handleFileCompletedAlert(static_cast<const lt::file_completed_alert *>(alert));
        break;
    case lt::file_renamed_alert::alert_type:
        handleFileRenamedAlert(static_cast<const lt::file_renamed_alert *>(alert));
        break;
    case lt::file_rename_failed_alert::alert_type:
        handleFileRenameFailedAlert(static_cast<const lt::file_rename_failed_alert *>(alert));
        break;
    case lt::performance_alert::alert_type:
        handlePerformanceAlert(static_cast<const lt::performance_alert *>(alert));
        break;
    // Handlers without an argument need only the fact that the event happened.
    case lt::torrent_finished_alert::alert_type:
        handleTorrentFinishedAlert();
        break;
    case lt::save_resume_data_alert::alert_type:
        handleSaveResumeDataAlert(static_cast<const lt::save_resume_data_alert *>(alert));
        break;
    case lt::save_resume_data_failed_alert::alert_type:
        handleSaveResumeDataFailedAlert(static_cast<const lt::save_resume_data_failed_alert *>(alert));
        break;
    case lt::torrent_checked_alert::alert_type:
        handleTorrentCheckedAlert();
        break;
    case lt::file_error_alert::alert_type:
        handleFileErrorAlert(static_cast<const lt::file_error_alert *>(alert));
        break;
    case lt::metadata_received_alert::alert_type:
        handleMetadataReceivedAlert();
        break;
    case lt::fastresume_rejected_alert::alert_type:
        handleFastResumeRejectedAlert(static_cast<const lt::fastresume_rejected_alert *>(alert));
        break;
    case lt::file_prio_alert::alert_type:
        handleFilePriorityAlert();
        break;
    // Other types are ignored, so the caller need not filter alerts by type.
    default:
        break;
    }
}
