// .torrent files: bencoded metadata from disk, the web API and downloads.

#include <algorithm>

#include "torrent/torrentinfo.h"

#include "fuzzsupport.h"

using BitTorrent::TorrentInfo;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

// Loads the input as a torrent and, if that works, asks for its details, with indexes inside and
// just outside the valid range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const nonstd::expected<TorrentInfo, QString> result = TorrentInfo::load(FuzzSupport::bytes(data, size));
    if (!result)
    {
        FUZZ_CHECK(!result.error().isEmpty());
        return 0;
    }

    // Refers into the result, which has to stay alive as long as this is used.
    const TorrentInfo &info = result.value();
    FUZZ_CHECK(info.isValid());
    FUZZ_CHECK(info.infoHash().isValid());
    (void)info.infoHash().toTorrentID().toString();
    (void)info.name();
    (void)info.creationDate();
    (void)info.creator();
    (void)info.comment();
    (void)info.isPrivate();
    FUZZ_CHECK(info.totalSize() >= 0);
    FUZZ_CHECK(info.pieceLength() > 0);

    const int pieces = info.piecesCount();
    const int files = info.filesCount();
    FUZZ_CHECK((pieces >= 0) && (files >= 0));
    // One native index for each file that is counted.
    FUZZ_CHECK(info.nativeIndexes().size() == files);

    // Bounded: a small input can still declare very many files or pieces.
    for (int i = 0; i < std::min(files, 64); ++i)
    {
        (void)info.filePath(i);
        FUZZ_CHECK(info.fileSize(i) >= 0);
        const TorrentInfo::PieceRange range = info.filePieces(i);
        FUZZ_CHECK((range.first >= 0) && (range.size >= 0));
        // An empty range has no last piece, so last() is asked only when the range holds
        // something.
        if (range.size > 0)
            FUZZ_CHECK(range.last() < pieces);
    }
    // The nearest indexes outside the range, -1 and the count itself, must give an empty path and
    // a size of -1.
    FUZZ_CHECK(info.filePath(-1).isEmpty() && info.filePath(files).isEmpty());
    FUZZ_CHECK((info.fileSize(-1) == -1) && (info.fileSize(files) == -1));

    // Both ends and the middle stand for all pieces. With a single piece the list is 0, 1, 0, -1,
    // 0, and the 1 and the -1 are skipped.
    for (const int piece : {0, 1, (pieces / 2), (pieces - 2), (pieces - 1)})
    {
        if ((piece < 0) || (piece >= pieces))
            continue;
        for (const int index : info.fileIndexesOfPiece(piece))
            FUZZ_CHECK((index >= 0) && (index < files));
        (void)info.filesForPiece(piece);
    }
    FUZZ_CHECK(info.fileIndexesOfPiece(-1).isEmpty() && info.fileIndexesOfPiece(pieces).isEmpty());

    // The list holds a hash for each piece, so the limit keeps a small input that declares very
    // many pieces from costing much time and memory.
    if (pieces <= 4096)
    {
        const QList<QByteArray> hashes = info.pieceHashes();
        FUZZ_CHECK(hashes.isEmpty() || (hashes.size() == pieces));
    }

    // Built again from the native object alone, the torrent must keep its identity and its file
    // count.
    const TorrentInfo copy {*info.nativeInfo()};
    FUZZ_CHECK(copy.infoHash() == info.infoHash());
    FUZZ_CHECK(copy.filesCount() == files);
    return 0;
}
