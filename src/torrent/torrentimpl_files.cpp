// Files, pieces, priorities and renames.

#include "torrentimpl.h"

#include <cmath>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "bitfieldconversion.h"

using namespace BitTorrent;

namespace
{
    // A target that would put the file outside the torrent's folder.
    bool isUnsafeFilePath(const Path &path)
    {
        // An absolute path would ignore the torrent's folder, and an empty one names no file.
        if (!path.isValid() || path.isEmpty() || path.isAbsolute())
            return true;

        const QString text = path.data();
        if (text == u".")
            return true;
        for (const QStringView part : QStringView(text).split(u'/'))
        {
            // Whole components are compared, so "a..b/c" passes while "a/../b" is refused, even
            // where the result would still lie inside the folder.
            if (part == u"..")
                return true;
        }
        return false;
    }

    // Names that differ only by the suffix of incomplete files meet on disk
    // once a file gets or loses the suffix.
    Path indexedName(const Path &path)
    {
        // "a.mkv" with and without the suffix thus give one key, and two files that would collide
        // later are found now.
        return path.removedExtension(TorrentImpl::IncompleteSuffix);
    }

    // Qt 5's QList has no (count, value) constructor
    QList<qreal> filledList(const int count, const qreal value)
    {
        QList<qreal> result;
        result.reserve(count);
        for (int i = 0; i < count; ++i)
            result.append(value);
        return result;
    }

}

int TorrentImpl::filesCount() const
{
    return m_torrentInfo.filesCount();
}

Path TorrentImpl::filePath(const int index) const
{
    // An index out of range gives an empty path. handleFileRenameFailedAlert() relies on this when
    // it logs a file that has no index here.
    if ((index < 0) || (index >= m_filePaths.size()))
        return {};
    return m_filePaths.at(index);
}

qlonglong TorrentImpl::fileSize(const int index) const
{
    return m_torrentInfo.fileSize(index);
}

PathList TorrentImpl::filePaths() const
{
    return m_filePaths;
}

QList<DownloadPriority> TorrentImpl::filePriorities() const
{
    return m_filePriorities;
}

// The name the engine uses now, which may carry the suffix of incomplete files; filePath() gives
// the program's own name, without it.
Path TorrentImpl::currentFilePath(const int index) const
{
    // File numbers here and in the engine can differ, as the engine may hold files this list
    // leaves out. Each index passed to the engine goes through this table.
    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    if ((index < 0) || (index >= nativeIndexes.size()))
        return {};

    const std::shared_ptr<const lt::torrent_info> nativeInfo = nativeTorrentInfo();
    if (!nativeInfo)
        return {};
    return Path(nativeInfo->files().file_path(nativeIndexes.at(index)));
}

bool TorrentImpl::hasFirstLastPiecePriority() const
{
    return m_hasFirstLastPiecePriority;
}

QBitArray TorrentImpl::pieces() const
{
    // Converted on first use and then kept; reload() clears the copy so that the next call
    // converts the fresh status.
    if (m_pieces.isEmpty())
        m_pieces = toBitArray(m_nativeStatus.pieces);
    return m_pieces;
}

QBitArray TorrentImpl::downloadingPieces() const
{
    if (!hasMetadata())
        return {};

    QBitArray result(piecesCount());
    for (const lt::partial_piece_info &info : m_nativeHandle.get_download_queue())
    {
        const int piece = static_cast<int>(info.piece_index);
        // The queue comes from the engine and the size from the metadata here, so a piece outside
        // the array is dropped rather than written.
        if ((piece >= 0) && (piece < result.size()))
            result.setBit(piece);
    }
    return result;
}

QList<int> TorrentImpl::pieceAvailability() const
{
    std::vector<int> availability;
    m_nativeHandle.piece_availability(availability);
    return {availability.cbegin(), availability.cend()};
}

QList<qreal> TorrentImpl::filesProgress() const
{
    if (!hasMetadata())
        return {};

    const int count = filesCount();
    // With all files complete the answer is known, and the call to the engine is spared.
    if (m_completedFiles.count(true) == count)
        return filledList(count, 1);

    std::vector<std::int64_t> fileProgress;
    // Counts whole finished pieces only, which is cheaper for the engine than adding up single
    // blocks. Progress therefore moves in steps of a piece.
    m_nativeHandle.file_progress(fileProgress, lt::torrent_handle::piece_granularity);

    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    QList<qreal> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const auto nativeIndex = static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)));
        // A file the engine gave no figure for counts as not started.
        const qlonglong done = (nativeIndex < fileProgress.size()) ? fileProgress[nativeIndex] : 0;
        const qlonglong size = fileSize(i);
        // An empty file is complete by definition, and the test also avoids a division by zero.
        // Otherwise 25 of 100 bytes give 0.25.
        result.append(((size <= 0) || (done == size)) ? 1.0 : (static_cast<qreal>(done) / size));
    }
    return result;
}

// Gives for each file the share of its pieces that at least one peer has, or -1 for every file
// when the engine reports no availability.
QList<qreal> TorrentImpl::fileAvailability() const
{
    const int count = filesCount();
    if (count <= 0)
        return {};

    const QList<int> availability = pieceAvailability();
    if (availability.isEmpty())
        return filledList(count, -1);

    QList<qreal> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const TorrentInfo::PieceRange range = m_torrentInfo.filePieces(i);
        if (range.size <= 0)
        {
            // A file without pieces needs nothing from peers, so it counts as fully available.
            result.append(1);
            continue;
        }

        int availablePieces = 0;
        for (int piece = range.first; piece <= range.last(); ++piece)
        {
            if ((piece < availability.size()) && (availability.at(piece) > 0))
                ++availablePieces;
        }
        // A file on pieces 3 to 6 has a range size of 4; if three of them are available, the
        // result is 0.75.
        result.append(static_cast<qreal>(availablePieces) / range.size);
    }
    return result;
}

// Rebuilds the priority of every piece from the file priorities and sends the whole list. With
// false the edge pieces get their file's own priority, which undoes an earlier call with true.
void TorrentImpl::applyFirstLastPiecePriority(const bool enabled)
{
    const int count = piecesCount();
    if (count <= 0)
        return;

    // Pieces start as unwanted and only wanted files raise them, so a piece that lies in ignored
    // files alone is not downloaded.
    std::vector<lt::download_priority_t> piecePriorities(static_cast<std::size_t>(count), lt::dont_download);
    const auto setPriority = [&piecePriorities](const int piece, const lt::download_priority_t priority)
    {
        if ((piece >= 0) && (piece < static_cast<int>(piecePriorities.size())))
            piecePriorities[static_cast<std::size_t>(piece)] = priority;
    };

    const double pieceSize = static_cast<double>(pieceLength());
    for (int i = 0; i < m_filePriorities.size(); ++i)
    {
        const auto filePriority = static_cast<int>(m_filePriorities.at(i));
        if (filePriority <= 0)
            continue;

        const TorrentInfo::PieceRange range = m_torrentInfo.filePieces(i);
        if (range.size <= 0)
            continue;  // a zero-length file covers no piece

        const int first = range.first;
        const int last = range.last();
        const auto priority = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(filePriority));
        const auto edgePriority = enabled ? lt::top_priority : priority;

        // One percent of the file, in pieces and rounded up. For 1000 MiB and 4 MiB pieces that is
        // 10 / 4 = 2.5, so 3 pieces at each end; a tiny file still gets 1.
        const int edgeCount = static_cast<int>(std::ceil((fileSize(i) * 0.01) / pieceSize));
        // The bound keeps both ends inside the file: as long as first + k is not past last, last -
        // k is not before first. In a short file the two runs may overlap, which does no harm as
        // they write the same value.
        for (int k = 0; (k < edgeCount) && ((first + k) <= last); ++k)
        {
            setPriority(first + k, edgePriority);
            setPriority(last - k, edgePriority);
        }
        // The pieces between the edges: for 10 to 19 with 3 at each end these are 13 to 16. The
        // loop does not run where the edges meet.
        for (int piece = first + edgeCount; piece <= (last - edgeCount); ++piece)
            setPriority(piece, priority);
    }

    m_nativeHandle.prioritize_pieces(piecePriorities);
}

void TorrentImpl::setFirstLastPiecePriority(const bool enabled)
{
    if (m_hasFirstLastPiecePriority == enabled)
        return;

    m_hasFirstLastPiecePriority = enabled;
    // Before the metadata arrives there are no pieces to rank, so only the wish is stored;
    // reload() applies it when metadata is present.
    if (hasMetadata())
        applyFirstLastPiecePriority(enabled);

    logMessage(tr("Download first and last piece first: %1, torrent: '%2'")
            .arg((enabled ? tr("On") : tr("Off")), name()));

    m_session->requestResumeDataSave(this);
}

// The whole request is checked before the first change, so an error leaves the torrent and the
// engine as they were.
nonstd::expected<void, QString> TorrentImpl::prioritizeFiles(const QList<DownloadPriority> &requested)
{
    if (!hasMetadata())
        return nonstd::make_unexpected(tr("Missing metadata"));
    if (requested.size() != filesCount())
    {
        return nonstd::make_unexpected(tr("Expected %1 file priorities, got %2.")
                .arg(QString::number(filesCount()), QString::number(requested.size())));
    }
    // "Mixed" is what a folder of differing files shows: given for a file,
    // the file keeps the priority it has
    QList<DownloadPriority> priorities = requested;
    for (int i = 0; i < priorities.size(); ++i)
    {
        const DownloadPriority priority = priorities.at(i);
        if (!isValidDownloadPriority(priority))
            return nonstd::make_unexpected(tr("Invalid file priority: %1").arg(static_cast<int>(priority)));
        // The engine has no such priority, so it must be replaced before the list is converted
        // below.
        if (priority == DownloadPriority::Mixed)
            priorities[i] = m_filePriorities.value(i, DownloadPriority::Normal);
    }

    // an ignored, incomplete file becoming wanted means more to download
    for (int i = 0; i < priorities.size(); ++i)
    {
        // Compares against the old priorities and so has to run before m_filePriorities is
        // replaced.
        if ((m_filePriorities.at(i) == DownloadPriority::Ignored)
                && (priorities.at(i) > DownloadPriority::Ignored)
                && !m_completedFiles.testBit(i))
        {
            m_hasSeedStatus = false;
            break;
        }
    }

    const std::shared_ptr<const lt::torrent_info> nativeInfo = nativeTorrentInfo();
    const int nativeCount = nativeInfo ? nativeInfo->num_files() : m_torrentInfo.nativeInfo()->num_files();
    // Sized by the engine's count of files, not by this list's. Entries for files not listed here
    // keep the normal priority.
    std::vector<lt::download_priority_t> nativePriorities(static_cast<std::size_t>(nativeCount), NormalNativePriority);
    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    for (int i = 0; i < priorities.size(); ++i)
    {
        const auto nativeIndex = static_cast<std::size_t>(static_cast<int>(nativeIndexes.at(i)));
        nativePriorities[nativeIndex] = static_cast<lt::download_priority_t>(static_cast<std::uint8_t>(priorities.at(i)));
    }
    m_nativeHandle.prioritize_files(nativePriorities);

    m_filePriorities = priorities;
    // Comes last for two reasons: it reads the new m_filePriorities, and libtorrent recomputes
    // piece priorities when file priorities are set, which would wipe the edges.
    if (m_hasFirstLastPiecePriority)
        applyFirstLastPiecePriority(true);

    return {};
}

// Only asks for the rename. m_filePaths keeps the old name until the engine confirms the new one
// in handleFileRenamedAlert().
void TorrentImpl::renameFile(const int index, const Path &newPath)
{
    if ((index < 0) || (index >= filesCount()))
        return;

    if (isUnsafeFilePath(newPath))
    {
        logMessage(tr("File rename refused. Torrent: \"%1\", file: \"%2\", new name: \"%3\". Reason: the new name is outside the torrent's folder")
                .arg(name(), filePath(index).toString(), newPath.toString()), Log::WARNING);
        return;
    }

    // The engine gets the name as it stands on disk, with the suffix if the file needs it now,
    // while the plain name is remembered as the one to claim.
    renameNativeFile(index, fileNameOnDisk(index, newPath), newPath);
}

Path TorrentImpl::filesFolderOnDisk() const
{
    return currentStorageFolder();
}

Path TorrentImpl::currentNameOnDisk(const int index) const
{
    return currentFilePath(index);
}

PathList TorrentImpl::namesOnDisk(const int index, const Path &path) const
{
    // an incomplete file loses the suffix once complete: that name must be free too
    const Path nameNow = fileNameOnDisk(index, path);
    if (nameNow == path)
        return {path};
    return {nameNow, path};
}

PathList TorrentImpl::pendingPaths() const
{
    PathList paths;
    for (const QList<PendingRename> &renames : m_pendingRenames)
    {
        for (const PendingRename &rename : renames)
        {
            // A rename requested without a new program name has an empty path here and takes up no
            // further name.
            if (!rename.path.isEmpty())
                paths.append(rename.path);
        }
    }
    return paths;
}

// Looks in each folder the torrent's files may occupy, and one hit is enough. Without metadata
// there are no folders, so the answer is false.
bool TorrentImpl::isTakenElsewhere(const Path &path) const
{
    const FilePathIndex &index = m_session->filePathIndex();
    const IndexedFolders folders = currentIndexFolders();
    const Path name = indexedName(path);
    for (int i = 0; i < folders.count; ++i)
    {
        if (index.isTaken(FilePathIndex::pathKey(folders.keys[i], name), this))
            return true;
    }
    return false;
}

// Sends the request and books it as pending. An empty newFilePath means the program's name stays,
// so nothing is claimed for it.
void TorrentImpl::renameNativeFile(const int index, const Path &path, const Path &newFilePath)
{
    const QList<lt::file_index_t> nativeIndexes = m_torrentInfo.nativeIndexes();
    if ((index < 0) || (index >= nativeIndexes.size()))
        return;

    m_nativeHandle.rename_file(nativeIndexes.at(index), path.toString().toStdString());
    // Each request is matched by one alert, success or failure, whose handler lowers the count
    // again.
    ++m_renameCount;

    // the new name is taken from now on, for every torrent, until the engine answers
    PendingRename rename {path, newFilePath, {}};
    if (!newFilePath.isEmpty())
    {
        FilePathIndex &pathIndex = m_session->filePathIndex();
        const IndexedFolders folders = currentIndexFolders();
        const Path name = indexedName(newFilePath);
        for (int i = 0; i < folders.count; ++i)
        {
            const FilePathIndex::Key key = FilePathIndex::pathKey(folders.keys[i], name);
            pathIndex.claim(key);
            // The keys are stored with the rename, so that exactly these are released later even
            // if the torrent's folders have changed by then.
            rename.claims.append(key);
        }
    }
    // One file can have several renames under way; they stay in the order of the requests.
    m_pendingRenames[index].append(rename);
}

// Removes and returns the rename with this name on disk, or the oldest one if none matches. For a
// file with nothing pending the result is empty and holds no claims, so releaseClaims() can take
// it as it is.
TorrentImpl::PendingRename TorrentImpl::takePendingRename(const int index, const Path &nameOnDisk)
{
    const auto it = m_pendingRenames.find(index);
    if (it == m_pendingRenames.end())
        return {};

    QList<PendingRename> &renames = it.value();
    qsizetype position = 0;
    for (qsizetype i = 0; i < renames.size(); ++i)
    {
        if (renames.at(i).nameOnDisk == nameOnDisk)
        {
            position = i;
            break;
        }
    }
    PendingRename rename = renames.takeAt(position);
    // Empty lists are dropped, so an index found in the map has at least one rename and takeAt()
    // has something to take.
    if (renames.isEmpty())
        m_pendingRenames.erase(it);
    return rename;
}

void TorrentImpl::releaseClaims(const PendingRename &rename)
{
    FilePathIndex &index = m_session->filePathIndex();
    for (const FilePathIndex::Key key : rename.claims)
        index.release(key);
}

// Collects the folder the files are in now and the save path they may be bound for. The set is
// empty before the metadata arrives.
TorrentImpl::IndexedFolders TorrentImpl::currentIndexFolders() const
{
    IndexedFolders folders;
    if (!hasMetadata())
        return folders;

    for (const Path &folder : {currentStorageFolder(), savePath()})
    {
        if (folder.isEmpty())
            continue;
        const FilePathIndex::Key key = FilePathIndex::folderKey(folder);
        // Both folders are often the same; the second is then left out, or each file would be
        // entered twice under one key.
        if ((folders.count == 0) || (folders.keys[0] != key))
            folders.keys[folders.count++] = key;
    }
    return folders;
}

// Works from m_indexedFolders, not from the current folders, so a removal hits the same keys the
// insertion used.
void TorrentImpl::indexFile(const int index, const bool present)
{
    FilePathIndex &pathIndex = m_session->filePathIndex();
    const Path name = indexedName(m_filePaths.at(index));
    for (int i = 0; i < m_indexedFolders.count; ++i)
    {
        const FilePathIndex::Key key = FilePathIndex::pathKey(m_indexedFolders.keys[i], name);
        if (present)
            pathIndex.insert(key, this);
        else
            pathIndex.remove(key, this);
    }
}

void TorrentImpl::setIndexedFolders(const IndexedFolders &folders)
{
    // The old entries have to go while m_indexedFolders still names the old folders; afterwards
    // their keys could no longer be worked out.
    for (int i = 0; i < m_filePaths.size(); ++i)
        indexFile(i, false);
    m_indexedFolders = folders;
    for (int i = 0; i < m_filePaths.size(); ++i)
        indexFile(i, true);
}

// To be called after whatever may change the storage folder, the save path or the presence of
// metadata. It costs little when the folders are the same.
void TorrentImpl::updatePathIndex()
{
    const IndexedFolders folders = currentIndexFolders();
    if (folders != m_indexedFolders)
        setIndexedFolders(folders);
}

void TorrentImpl::leavePathIndex()
{
    // An empty set of folders takes every entry out and puts none back in.
    setIndexedFolders({});
    for (const QList<PendingRename> &renames : std::as_const(m_pendingRenames))
    {
        // Claims are held apart from the index entries, so names of renames still under way have
        // to be given back separately.
        for (const PendingRename &rename : renames)
            releaseClaims(rename);
    }
    m_pendingRenames.clear();
}

// Takes over the name the engine confirmed, moves the index entry to it, clears away folders left
// empty and closes the pending rename.
void TorrentImpl::handleFileRenamedAlert(const lt::file_renamed_alert *alert)
{
    if (const int index = fileIndexOf(alert->index); index >= 0)
    {
        const Path oldPath = filePath(index);
        // Only the suffix this program adds to an incomplete file goes: a
        // name the user gave may end in it too.
        const Path nameOnDisk {QString::fromUtf8(alert->new_name())};
        const Path withoutSuffix = nameOnDisk.removedExtension(IncompleteSuffix);
        // Strips the suffix, then checks whether the program would add it back. For an incomplete
        // file it would, so the plain name is kept; for a complete file whose name really ends in
        // it the round trip fails and the full name stands.
        const Path newPath = (fileNameOnDisk(index, withoutSuffix) == nameOnDisk) ? withoutSuffix : nameOnDisk;

        // adding or removing only the suffix leaves the program's name alone
        if (newPath.data() != oldPath.data())
        {
            // indexFile() derives its key from m_filePaths, so the old entry is removed before the
            // name changes and the new one added after.
            indexFile(index, false);
            m_filePaths[index] = newPath;
            indexFile(index, true);

            Path folder = oldPath.parentFolder();
            const Path stopFolder = Path::sharedPrefix(folder, newPath.parentFolder());
            // Climbs from the old folder to the part both paths share. From "a/b/c/f" to "a/d/f"
            // it tries "a/b/c" and then "a/b", and stops at "a".
            while (!folder.isEmpty() && (folder != stopFolder))
            {
                Utils::FileSystem::removeEmptyFolder(currentStorageFolder() / folder);
                folder = folder.parentFolder();
            }
        }

        // the file holds its new name now: the claim has done its work
        releaseClaims(takePendingRename(index, nameOnDisk));
    }

    // Lowered even if the file is unknown here, and before the waiting actions run, so that they
    // see this rename as done.
    --m_renameCount;
    runMoveFinishedActions();
    m_session->requestResumeDataSave(this);
}

// The file keeps its old name, and so do m_filePaths and its index entry. Only the claim on the
// new name has to be given up.
void TorrentImpl::handleFileRenameFailedAlert(const lt::file_rename_failed_alert *alert)
{
    const int index = fileIndexOf(alert->index);
    // the engine answers a torrent's renames in turn: this is the oldest one
    releaseClaims(takePendingRename(index, {}));

    logMessage(tr("File rename failed. Torrent: \"%1\", file: \"%2\", reason: \"%3\"")
            .arg(name(), filePath(index).toString(), QString::fromLocal8Bit(alert->error.message().c_str()))
            , Log::WARNING);

    // A failure ends the request just as a success does; without this, the count would stay too
    // high.
    --m_renameCount;
    runMoveFinishedActions();
    m_session->requestResumeDataSave(this);
}
