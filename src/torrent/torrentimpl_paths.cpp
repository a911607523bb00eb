// Save and download paths, storage moves and the incomplete-file suffix.

#include "torrentimpl.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>

using namespace BitTorrent;

// Selects the source of the paths: when it is true, savePath() and downloadPath() ask the session
// for the category's folders, otherwise they return the torrent's own members.
bool TorrentImpl::isAutoTMMEnabled() const
{
    return m_useAutoTMM;
}

// In automatic mode the session is asked at each call, so a changed category path shows at once,
// while m_savePath can hold an older value that must not be read directly.
Path TorrentImpl::savePath() const
{
    return m_useAutoTMM ? m_session->categorySavePath(m_category) : m_savePath;
}

Path TorrentImpl::downloadPath() const
{
    return m_useAutoTMM ? m_session->categoryDownloadPath(m_category) : m_downloadPath;
}

// The folder the engine works in, taken from the cached status. It can differ from savePath() and
// downloadPath() until a storage move has finished.
Path TorrentImpl::currentStorageFolder() const
{
    if (!hasMetadata())
        return {};
    return Path(m_nativeStatus.save_path);
}

Path TorrentImpl::rootPath() const
{
    if (!hasMetadata())
        return {};

    const Path relativeRootPath = Path::commonTopFolder(filePaths());
    // Files without a common top folder give an empty path rather than the storage folder, which
    // lets contentPath() tell the two cases apart.
    if (relativeRootPath.isEmpty())
        return {};
    return currentStorageFolder() / relativeRootPath;
}

// With the storage folder /dl, a single file a/x.txt gives /dl/a/x.txt, the files a/x and a/y give
// /dl/a, and the files x and y give /dl.
Path TorrentImpl::contentPath() const
{
    if (!hasMetadata())
        return {};
    if (filesCount() == 1)
        return currentStorageFolder() / filePath(0);

    const Path root = rootPath();
    return root.isEmpty() ? currentStorageFolder() : root;
}

void TorrentImpl::setSavePath(const Path &path)
{
    const Path basePath = m_session->useCategoryPathsInManualMode()
            ? m_session->categorySavePath(m_category) : m_session->defaultSavePath();
    const Path resolvedPath = path.isAbsolute() ? path : (basePath / path);
    if (resolvedPath == savePath())
        return;

    m_savePath = resolvedPath;
    updatePathIndex();
    // Requested before the early return below, so the new path is recorded even when no files are
    // moved.
    m_session->requestResumeDataSave(this);

    // unfinished content stays in the download path
    const bool isFinishedTorrent = isFinished() || m_hasSeedStatus;
    if (!isFinishedTorrent && !downloadPath().isEmpty())
        return;

    moveStorage(savePath(), MoveStorageMode::DontReplace);
}

void TorrentImpl::setDownloadPath(const Path &path)
{
    const Path basePath = m_session->useCategoryPathsInManualMode()
            ? m_session->categoryDownloadPath(m_category) : m_session->tempPath();
    // An empty path is kept empty because it means that there is no separate download folder;
    // joined to the base it would name one.
    const Path resolvedPath = (path.isEmpty() || path.isAbsolute()) ? path : (basePath / path);
    if (resolvedPath == m_downloadPath)
        return;

    m_downloadPath = resolvedPath;
    m_session->requestResumeDataSave(this);

    const bool isFinishedTorrent = isFinished() || m_hasSeedStatus;
    // A finished torrent just remembers the new path. For an unfinished one, clearing the download
    // path sends the files to the save path.
    if (!isFinishedTorrent)
        moveStorage((m_downloadPath.isEmpty() ? savePath() : m_downloadPath), MoveStorageMode::DontReplace);
}

void TorrentImpl::setAutoTMMEnabled(const bool enabled)
{
    if (m_useAutoTMM == enabled)
        return;

    // The getters follow this flag from here on, so it must change before the index update and the
    // relocation below.
    m_useAutoTMM = enabled;
    if (!enabled)
    {
        // the current category's paths become the manual ones
        m_savePath = m_session->categorySavePath(m_category);
        m_downloadPath = m_session->categoryDownloadPath(m_category);
    }

    updatePathIndex();
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentSavingModeChanged(this);

    // Switching off copies the category's paths, so the target stays the same and nothing moves
    // unless the files were already elsewhere or on their way.
    relocateStorageIfNeeded();
}

void TorrentImpl::relocateStorageIfNeeded()
{
    const Path targetPath = (isFinished() || m_hasSeedStatus || downloadPath().isEmpty())
            ? savePath() : downloadPath();
    // During a move the current folder is still the old one. If files go from /a to /b and the
    // target turns back to /a, the folders look equal, yet a move back has to be queued.
    if ((targetPath != currentStorageFolder()) || m_storageIsMoving)
        moveStorage(targetPath, MoveStorageMode::AlwaysReplace);
}

void TorrentImpl::handleManagedPathsChanged()
{
    if (!m_useAutoTMM)
        return;
    updatePathIndex();
    relocateStorageIfNeeded();
}

void TorrentImpl::moveStorage(const Path &newPath, const MoveStorageMode mode)
{
    if (!hasMetadata())
    {
        // No files to move yet, but the engine creates them in its folder as
        // soon as the metadata arrives: it must be the new one.
        if (m_nativeHandle.is_valid())
            m_nativeHandle.move_storage(newPath.toString().toStdString(), lt::move_flags_t::dont_replace);
        addTorrentParams().save_path = newPath.toString().toStdString();
        m_session->handleTorrentSavePathChanged(this);
        return;
    }

    // The session is asked first, so a further move is queued even while one runs; the flag then
    // just spares a second state change and notification.
    if (m_session->enqueueStorageMove(this, newPath, static_cast<int>(mode)) && !m_storageIsMoving)
    {
        m_storageIsMoving = true;
        updateState();
        m_session->handleTorrentUpdated(this);
    }
}

void TorrentImpl::onStorageMoveFinished(const Path &path, const bool anotherMoveQueued)
{
    m_session->requestResumeDataSave(this);
    // Stays set while another move waits, which holds back the actions in runMoveFinishedActions()
    // until the last one ends.
    m_storageIsMoving = anotherMoveQueued;

    if (currentStorageFolder() != path)
    {
        // Written into the cached status now, because the path getters read it and the next status
        // update may come later.
        m_nativeStatus.save_path = path.toString().toStdString();
        updatePathIndex();
        m_session->handleTorrentSavePathChanged(this);
    }

    if (anotherMoveQueued)
        return;

    updateState();
    m_session->handleTorrentUpdated(this);

    if (m_hasMissingFiles)
    {
        // the files may be in the new place: let the engine look there
        m_hasMissingFiles = false;
        addTorrentParams().save_path = m_nativeStatus.save_path;
        addTorrentParams().ti = std::const_pointer_cast<lt::torrent_info>(nativeTorrentInfo());
        reload();
    }

    runMoveFinishedActions();
}

void TorrentImpl::runMoveFinishedActions()
{
    // The conditions are tested again before each action: one that starts a move or a rename makes
    // the rest wait for it.
    while (!m_storageIsMoving && (m_renameCount == 0) && !m_moveFinishedTriggers.isEmpty())
        std::invoke(m_moveFinishedTriggers.dequeue());
}

Path TorrentImpl::fileNameOnDisk(const int index, const Path &path) const
{
    // An empty file counts as complete and gets no suffix; a file of 500 bytes carries it until
    // its bit is set.
    const bool incomplete = (fileSize(index) > 0) && !m_completedFiles.testBit(index);
    if (m_session->isAddExtensionToIncompleteFiles() && incomplete)
        return path + IncompleteSuffix;
    return path;
}

void TorrentImpl::updateIncompleteFileNames()
{
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path wantedName = fileNameOnDisk(i, filePath(i));
        if (currentFilePath(i) != wantedName)
            renameNativeFile(i, wantedName);
    }
}

void TorrentImpl::handleIncompleteSuffixChanged()
{
    if (hasMetadata())
        updateIncompleteFileNames();
}

void TorrentImpl::handleFileCompletedAlert(const lt::file_completed_alert *alert)
{
    // During the metadata hand-over the file list is not ready; completeMetadataHandling() fills
    // m_completedFiles itself.
    if (m_maintenanceJob)
        return;

    const int index = fileIndexOf(alert->index);
    if (index < 0)
        return;

    m_completedFiles.setBit(index);

    const Path path = filePath(index);
    if (m_session->isAddExtensionToIncompleteFiles() && (currentFilePath(index) != path))
        renameNativeFile(index, path);
}
