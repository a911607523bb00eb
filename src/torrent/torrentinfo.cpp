/*
 * Turns bencoded bytes or a file into torrent metadata through libtorrent and answers questions
 * about it. File loading ends in the byte parser, so both ways share its limits and its error
 * texts. The constructor works out once which files are not padding, and the per-file getters
 * translate the caller's index through that list before they ask libtorrent. An object without
 * metadata answers with empty values, -1 or null instead of failing.
 */
#include "torrentinfo.h"

#include <new>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>

#include "foundation/global.h"
#include "foundation/misc.h"

namespace
{
    // Registered by name during static initialisation, so the type can travel as an argument of
    // queued signals between threads.
    const int torrentInfoTypeId = qRegisterMetaType<BitTorrent::TorrentInfo>("BitTorrent::TorrentInfo");

    QString fromUtf8(const std::string &text)
    {
        return QString::fromStdString(text);
    }
}

// Copies the native object, so later changes to the caller's one do not show here, then leaves the
// indexing to the sharing constructor.
BitTorrent::TorrentInfo::TorrentInfo(const lt::torrent_info &nativeInfo)
    : TorrentInfo(std::make_shared<const lt::torrent_info>(nativeInfo))
{
}

// The pointer must not be null, because the body reads it at once to build the index list.
BitTorrent::TorrentInfo::TorrentInfo(std::shared_ptr<const lt::torrent_info> nativeInfo)
    : m_nativeInfo {std::move(nativeInfo)}
{
    // orig_files() gives the layout as the torrent describes it, without any renames or remapping
    // made on the native object.
    const lt::file_storage &files = m_nativeInfo->orig_files();
    m_nativeIndexes.reserve(files.num_files());
    for (const lt::file_index_t index : files.file_range())
    {
        // The position in the list becomes the program's file index. With the files a, padding, b
        // the list holds 0 and 2, so program index 1 means native file 2.
        if (!files.pad_file_at(index))
            m_nativeIndexes.append(index);
    }
}

// The error_code forms of the libtorrent calls are used so that malformed data comes back as a
// message; an exception other than bad_alloc would end the program, as the function is noexcept.
nonstd::expected<BitTorrent::TorrentInfo, QString> BitTorrent::TorrentInfo::load(const QByteArray &data) noexcept
try
{
    lt::error_code ec;
    // The decoded node points into the bytes of data instead of owning them, so data must stay
    // alive and unchanged until the torrent_info below is built. The two limits bound the nesting
    // and the number of tokens one input can make the decoder handle.
    const lt::bdecode_node root = lt::bdecode({data.constData(), static_cast<std::ptrdiff_t>(data.size())}
        , ec, nullptr, BdecodeDepthLimit, BdecodeTokenLimit);
    if (ec)
        return nonstd::make_unexpected(fromUtf8(ec.message()));

    const lt::torrent_info nativeInfo {root, ec};
    if (ec)
        return nonstd::make_unexpected(fromUtf8(ec.message()));
    // The engine can refuse metadata without saying why (a nameless entry
    // in a v2 file tree); that object has no files and no pieces.
    if (!nativeInfo.is_valid())
        return nonstd::make_unexpected(fromUtf8(lt::error_code(lt::errors::torrent_file_parse_failed).message()));

    return TorrentInfo(nativeInfo);
}
catch (const std::bad_alloc &err)
{
    return nonstd::make_unexpected(tr("Torrent file read error: %1").arg(QString::fromLocal8Bit(err.what())));
}

nonstd::expected<BitTorrent::TorrentInfo, QString> BitTorrent::TorrentInfo::loadFromFile(const Path &path) noexcept
{
    QByteArray data;
    try
    {
        QFile file {path.data()};
        if (!file.open(QIODevice::ReadOnly))
            return nonstd::make_unexpected(file.errorString());

        const qint64 fileSize = file.size();
        // Tested before the buffer is allocated, so an oversized file costs no memory. A file of
        // exactly the limit is still accepted.
        if (fileSize > MaxTorrentFileSize)
            return nonstd::make_unexpected(tr("File size exceeds max limit %1").arg(Utils::Misc::formatSize(MaxTorrentFileSize)));

        data.resize(static_cast<qsizetype>(fileSize));
        const qint64 bytesRead = file.read(data.data(), fileSize);
        // Catches a short read as well as the -1 that read() gives on failure. An empty file
        // passes with 0 equal to 0 and is then refused by the decoder in load().
        if (bytesRead != fileSize)
            return nonstd::make_unexpected(tr("Torrent file read error: size mismatch"));
    }
    catch (const std::bad_alloc &err)
    {
        return nonstd::make_unexpected(tr("Torrent file read error: %1").arg(QString::fromLocal8Bit(err.what())));
    }

    return load(data);
}

bool BitTorrent::TorrentInfo::isValid() const
{
    return (m_nativeInfo != nullptr);
}

InfoHash BitTorrent::TorrentInfo::infoHash() const
{
    if (!isValid())
        return {};
    return InfoHash(m_nativeInfo->info_hashes());
}

QString BitTorrent::TorrentInfo::name() const
{
    if (!isValid())
        return {};
    return fromUtf8(m_nativeInfo->orig_files().name());
}

QDateTime BitTorrent::TorrentInfo::creationDate() const
{
    if (!isValid())
        return {};
    const std::time_t date = m_nativeInfo->creation_date();
    // libtorrent reports a missing date as 0; a null QDateTime keeps that apart from a real date
    // in 1970.
    if (date == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(date, Qt::UTC);
}

QString BitTorrent::TorrentInfo::creator() const
{
    if (!isValid())
        return {};
    return fromUtf8(m_nativeInfo->creator());
}

QString BitTorrent::TorrentInfo::comment() const
{
    if (!isValid())
        return {};
    return fromUtf8(m_nativeInfo->comment());
}

bool BitTorrent::TorrentInfo::isPrivate() const
{
    return isValid() && m_nativeInfo->priv();
}

// Taken straight from libtorrent, not summed over the files listed in m_nativeIndexes. -1 means
// that there is no metadata.
qlonglong BitTorrent::TorrentInfo::totalSize() const
{
    if (!isValid())
        return -1;
    return m_nativeInfo->total_size();
}

int BitTorrent::TorrentInfo::filesCount() const
{
    if (!isValid())
        return -1;
    return static_cast<int>(m_nativeIndexes.size());
}

int BitTorrent::TorrentInfo::pieceLength() const
{
    if (!isValid())
        return -1;
    return m_nativeInfo->piece_length();
}

int BitTorrent::TorrentInfo::piecesCount() const
{
    if (!isValid())
        return -1;
    return m_nativeInfo->num_pieces();
}

// The one bounds check for the per-file getters: a missing torrent and an index outside the list
// both give -1, which the callers test as below 0.
lt::file_index_t BitTorrent::TorrentInfo::nativeIndex(const int index) const
{
    if (!isValid() || (index < 0) || (index >= m_nativeIndexes.size()))
        return lt::file_index_t {-1};
    return m_nativeIndexes[index];
}

Path BitTorrent::TorrentInfo::filePath(const int index) const
{
    const lt::file_index_t native = nativeIndex(index);
    if (native < lt::file_index_t {0})
        return {};
    return Path(m_nativeInfo->orig_files().file_path(native));
}

PathList BitTorrent::TorrentInfo::filePaths() const
{
    PathList paths;
    const int count = filesCount();
    // filesCount() is -1 without metadata; the clamp keeps that out of reserve(), and the loop
    // below then does not run.
    paths.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        paths.append(filePath(i));
    return paths;
}

qlonglong BitTorrent::TorrentInfo::fileSize(const int index) const
{
    const lt::file_index_t native = nativeIndex(index);
    if (native < lt::file_index_t {0})
        return -1;
    return m_nativeInfo->orig_files().file_size(native);
}

// With pieces of 16 bytes, a file of 30 bytes at offset 20 starts in piece 1 and has its last
// byte, 49, in piece 3, so the result is {1, 3}.
BitTorrent::TorrentInfo::PieceRange BitTorrent::TorrentInfo::filePieces(const int index) const
{
    const lt::file_index_t native = nativeIndex(index);
    if (native < lt::file_index_t {0})
        return {};

    const lt::file_storage &files = m_nativeInfo->orig_files();
    const qint64 pieceSize = m_nativeInfo->piece_length();
    const qint64 offset = files.file_offset(native);
    const qint64 size = files.file_size(native);
    const auto first = static_cast<int>(offset / pieceSize);
    // An empty file has no last byte. At offset 20 with pieces of 16 the formula below would still
    // count one piece for it.
    if (size <= 0)
        return {first, 0};
    // The -1 addresses the last byte, not the one after it; without it a 16-byte file at offset 0
    // would claim two 16-byte pieces.
    return {first, static_cast<int>(((offset + size - 1) / pieceSize) - first + 1)};
}

QList<int> BitTorrent::TorrentInfo::fileIndexesOfPiece(const int pieceIndex) const
{
    if (!isValid() || (pieceIndex < 0) || (pieceIndex >= piecesCount()))
        return {};

    const lt::file_storage &files = m_nativeInfo->files();
    const lt::piece_index_t piece {pieceIndex};
    // piece_size() is asked for this very piece, since the last one may be shorter than
    // piece_length() and the block must not run past the end of the torrent.
    const std::vector<lt::file_slice> slices = files.map_block(piece, 0, files.piece_size(piece));

    QList<int> result;
    result.reserve(static_cast<qsizetype>(slices.size()));
    for (const lt::file_slice &slice : slices)
    {
        // Goes back from native to program index. Padding files are not in the list, so indexOf()
        // gives -1 and they drop out.
        const qsizetype index = m_nativeIndexes.indexOf(slice.file_index);
        if (index >= 0)
            result.append(static_cast<int>(index));
    }
    return result;
}

PathList BitTorrent::TorrentInfo::filesForPiece(const int pieceIndex) const
{
    const QList<int> indexes = fileIndexesOfPiece(pieceIndex);
    PathList paths;
    paths.reserve(indexes.size());
    for (const int index : indexes)
        paths.append(filePath(index));
    return paths;
}

QList<QByteArray> BitTorrent::TorrentInfo::pieceHashes() const
{
    // v2-only metadata has no v1 piece-hash area to read from
    if (!isValid() || !m_nativeInfo->v1())
        return {};

    const int count = piecesCount();
    QList<QByteArray> hashes;
    hashes.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const lt::sha1_hash hash = m_nativeInfo->hash_for_piece(lt::piece_index_t {i});
        // This QByteArray constructor copies the bytes, which it must, as hash is gone after each
        // round. The position in the list is the piece number.
        hashes.append(QByteArray(hash.data(), static_cast<qsizetype>(hash.size())));
    }
    return hashes;
}

// Hands out a new copy each time, so the caller may change it without touching the object that
// copies of this TorrentInfo share.
std::shared_ptr<lt::torrent_info> BitTorrent::TorrentInfo::nativeInfo() const
{
    if (!isValid())
        return nullptr;
    return std::make_shared<lt::torrent_info>(*m_nativeInfo);
}

QList<lt::file_index_t> BitTorrent::TorrentInfo::nativeIndexes() const
{
    return m_nativeIndexes;
}
