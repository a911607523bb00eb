/*
 * Checks how a TorrentInfo reads torrent data, by comparing its answers with files written on the
 * spot. Fixtures are created on disk, turned into torrent data and loaded from a file or from
 * memory; names, sizes, piece ranges and hashes are then worked out a second time and compared.
 * Padding is the recurring theme: pad files take up space in pieces and hashes but must not appear
 * among the listed files. The remaining tests feed in malformed, deeply nested or oversized input
 * and compare the exact error text. Each test has its own data, so none depends on another having
 * run.
 */
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/global.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentinfo.h"

using BitTorrent::TorrentInfo;
using TorrentFixtures::FileSpec;

namespace
{
    // An unreadable file gives the same empty array as an empty one. In the comparisons below such
    // a failure therefore shows as a wrong size or hash, not as a read error.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // Succeeds only if the full length was accepted. The file is closed on return, so the loader
    // called next can read it.
    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    // The byte stream the v1 piece hashes cover: every engine file in order,
    // pad files as zeros.
    QByteArray v1Payload(const lt::file_storage &files, const QString &parentPath)
    {
        QByteArray payload;
        for (const lt::file_index_t index : files.file_range())
        {
            // Pad files do not exist on disk, so zeros of their size stand in for them. For the
            // others the engine's path already begins with the torrent's name, so parentPath has
            // to be the folder above the content.
            if (files.pad_file_at(index))
                payload.append(QByteArray(static_cast<qsizetype>(files.file_size(index)), '\0'));
            else
                payload.append(readFile(parentPath + u'/' + QString::fromStdString(files.file_path(index))));
        }
        return payload;
    }

    // Hashes piece by piece as v1 torrents do. The last piece is hashed at its real length: 42100
    // bytes in pieces of 16384 give two full ones and one of 9332. No payload gives no hashes.
    // pieceLength must be positive or the loop would not advance.
    QList<QByteArray> sha1Pieces(const QByteArray &payload, const int pieceLength)
    {
        QList<QByteArray> hashes;
        for (qsizetype offset = 0; offset < payload.size(); offset += pieceLength)
            hashes.append(QCryptographicHash::hash(payload.mid(offset, pieceLength), QCryptographicHash::Sha1));
        return hashes;
    }

    // Every listed file is reported by exactly the pieces its range covers.
    void verifyPieceMapping(const TorrentInfo &info)
    {
        // Compares both directions of the mapping for all pairs of piece and file. A failing check
        // in here returns from this helper alone; the test that called it is marked as failed but
        // runs on.
        for (int piece = 0; piece < info.piecesCount(); ++piece)
        {
            const QList<int> indexes = info.fileIndexesOfPiece(piece);
            for (int file = 0; file < info.filesCount(); ++file)
            {
                const TorrentInfo::PieceRange range = info.filePieces(file);
                // An empty file has a range of size 0 and lies in no piece, so the size is tested
                // before the bounds are used.
                const bool covers = (range.size > 0) && (piece >= range.first) && (piece <= range.last());
                QVERIFY2(indexes.contains(file) == covers, qPrintable(u"piece %1 file %2"_qs.arg(piece).arg(file)));
            }
            // The paths must name the same files as the indexes, in the same order.
            PathList expectedPaths;
            for (const int index : indexes)
                expectedPaths.append(info.filePath(index));
            QCOMPARE(info.filesForPiece(piece), expectedPaths);
        }
    }

    // Spells out the value of TorrentInfo::MaxTorrentFileSize, so a change of that limit has to be
    // repeated here.
    const QString sizeLimitError = u"File size exceeds max limit 100.0 MiB"_qs;
}

// Where a slot has a partner ending in _data, Qt Test calls that first and then runs the slot once
// per row.
class tst_TorrentInfo : public QObject
{
    Q_OBJECT

private slots:
    void defaultValue();
    void engineFixtures_data();
    void engineFixtures();
    void padFilesAndEmptyFile();
    void namesComeFromMetadata();
    void outsideCreator();
    void malformedFiles_data();
    void malformedFiles();
    void decodeLimits();
    void fileSizeLimit();
    void unreadableFile();
};

// A default-constructed value has to answer all queries. Numbers come back as -1, which cannot be
// mistaken for a real count or size of 0, and index 0 is already out of range.
void tst_TorrentInfo::defaultValue()
{
    const TorrentInfo info;
    QVERIFY(!info.isValid());
    QVERIFY(!info.infoHash().isValid());
    QVERIFY(info.name().isEmpty());
    QVERIFY(info.creationDate().isNull());
    QVERIFY(info.creator().isEmpty());
    QVERIFY(info.comment().isEmpty());
    QVERIFY(!info.isPrivate());
    QCOMPARE(info.totalSize(), -1);
    QCOMPARE(info.filesCount(), -1);
    QCOMPARE(info.pieceLength(), -1);
    QCOMPARE(info.piecesCount(), -1);
    QVERIFY(info.filePath(0).isEmpty());
    QCOMPARE(info.fileSize(0), -1);
    QCOMPARE(info.filePieces(0), TorrentInfo::PieceRange());
    QVERIFY(info.fileIndexesOfPiece(0).isEmpty());
    QVERIFY(info.filesForPiece(0).isEmpty());
    QVERIFY(info.filePaths().isEmpty());
    QVERIFY(info.pieceHashes().isEmpty());
    QVERIFY(!info.nativeInfo());
    QVERIFY(info.nativeIndexes().isEmpty());
}

// Two layouts in three formats. The column names and types must match the QFETCH lines of the
// test. The engine's flag type is stored as an int, since the table needs types known to Qt's meta
// system.
void tst_TorrentInfo::engineFixtures_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<FileSpec>>("files");

    // The sizes avoid easy cases. With 16 KiB pieces, 100000 is six pieces and 1696 bytes. In the
    // list below, 40000 ends inside a piece and needs 9152 bytes of padding when files are
    // aligned, while 16384 is exactly one piece.
    const QList<FileSpec> single {{u"single.bin"_qs, 100000}};
    const QList<FileSpec> multi {{u"a.bin"_qs, 40000}, {u"sub/b.bin"_qs, 16384}, {u"sub/c.bin"_qs, 70001}};
    const int v1 = static_cast<int>(static_cast<std::uint32_t>(lt::create_torrent::v1_only));
    const int v2 = static_cast<int>(static_cast<std::uint32_t>(lt::create_torrent::v2_only));

    QTest::newRow("v1 single file") << v1 << single;
    QTest::newRow("v1 multi-file") << v1 << multi;
    QTest::newRow("v2 single file") << v2 << single;
    QTest::newRow("v2 multi-file") << v2 << multi;
    // No flag at all means both formats in one torrent.
    QTest::newRow("hybrid single file") << 0 << single;
    QTest::newRow("hybrid multi-file (pad files)") << 0 << multi;
}

void tst_TorrentInfo::engineFixtures()
{
    QFETCH(int, flags);
    QFETCH(QList<FileSpec>, files);

    const lt::create_flags_t createFlags {static_cast<std::uint32_t>(flags)};
    // Each format is present unless the flag for the other one excludes it, so with 0 both are
    // true.
    const bool hasV1 = !(createFlags & lt::create_torrent::v2_only);
    const bool hasV2 = !(createFlags & lt::create_torrent::v1_only);
    const bool isSingle = (files.size() == 1);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A torrent made from a folder takes the folder's name, here "content". For a single file the
    // file itself is the content and lies directly in the temporary folder.
    const QString root = isSingle ? dir.path() : (dir.path() + u"/content"_qs);
    TorrentFixtures::writeFiles(root, files);
    const QString contentPath = isSingle ? (root + u'/' + files[0].relativePath) : root;

    TorrentFixtures::TorrentOptions options;
    options.flags = createFlags;
    options.creator = u"fixture creator"_qs;
    // The non-ASCII letter shows whether text survives the way through UTF-8.
    options.comment = u"fixture comment ü"_qs;
    options.isPrivate = true;
    const QByteArray torrentData = TorrentFixtures::createTorrent(contentPath, options);
    const QString torrentPath = dir.filePath(u"fixture.torrent"_qs);
    QVERIFY(writeFile(torrentPath, torrentData));

    const auto loaded = TorrentInfo::loadFromFile(Path(torrentPath));
    // The message is chosen by the result, because error() may be asked for only if loading
    // failed.
    QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error()));
    const TorrentInfo info = loaded.value();
    QVERIFY(info.isValid());

    // identity
    const InfoHash infoHash = info.infoHash();
    QVERIFY(infoHash.isValid());
    QCOMPARE(infoHash.v1().isValid(), hasV1);
    QCOMPARE(infoHash.v2().isValid(), hasV2);
    QCOMPARE(infoHash.isHybrid(), hasV1 && hasV2);
    const BitTorrent::TorrentID id = infoHash.toTorrentID();
    // The identifier has 40 hex digits. A v1 hash fits as it is; a v2 hash has 64 and is cut. A
    // hybrid torrent has both and goes by its v2 hash.
    if (hasV2)
        QCOMPARE(id.toString(), infoHash.v2().toString().left(40));
    else
        QCOMPARE(id.toString(), infoHash.v1().toString());

    // descriptive fields
    QCOMPARE(info.name(), isSingle ? files[0].relativePath : u"content"_qs);
    QCOMPARE(info.creator(), options.creator);
    QCOMPARE(info.comment(), options.comment);
    QVERIFY(info.isPrivate());
    QVERIFY(info.creationDate().isValid());
    // The fixture was made moments ago. Ten minutes of tolerance leave room for a slow machine,
    // and would still reveal a date read in the wrong time zone.
    QVERIFY(qAbs(info.creationDate().secsTo(QDateTime::currentDateTimeUtc())) < 600);

    // files: padding never shows
    QCOMPARE(info.filesCount(), files.size());
    PathList expectedPaths;
    qint64 payloadSize = 0;
    for (int i = 0; i < files.size(); ++i)
    {
        // Paths in a multi-file torrent begin with the torrent's name; in a single-file one the
        // path is just the file name.
        const Path expected = isSingle ? Path(files[i].relativePath) : (Path(u"content"_qs) / Path(files[i].relativePath));
        QCOMPARE(info.filePath(i), expected);
        QCOMPARE(info.fileSize(i), files[i].size);
        expectedPaths.append(expected);
        payloadSize += files[i].size;
    }
    // the engine lists files of a multi-file torrent in its own order
    const PathList listedPaths = info.filePaths();
    QCOMPARE(QSet<Path>(listedPaths.cbegin(), listedPaths.cend()),
             QSet<Path>(expectedPaths.cbegin(), expectedPaths.cend()));
    // Both ends are tried: -1 and the first index past the last file. Neither may be answered with
    // the data of a neighbouring file.
    QVERIFY(info.filePath(-1).isEmpty());
    QVERIFY(info.filePath(info.filesCount()).isEmpty());
    QCOMPARE(info.fileSize(info.filesCount()), -1);
    // The total may exceed the sum of the listed files, since it counts pad bytes too.
    QVERIFY(info.totalSize() >= payloadSize);

    const std::shared_ptr<lt::torrent_info> native = info.nativeInfo();
    QVERIFY(native);
    // The layout as the metadata has it, pad files included. nativeIndexes() leads from the listed
    // files into this longer list.
    const lt::file_storage &nativeFiles = native->orig_files();
    QCOMPARE(info.nativeIndexes().size(), files.size());
    for (const lt::file_index_t index : info.nativeIndexes())
        QVERIFY(!nativeFiles.pad_file_at(index));
    if (!isSingle && hasV2)
        QVERIFY(nativeFiles.num_files() > files.size());  // aligned with pad files

    // pieces
    QCOMPARE(info.pieceLength(), options.pieceSize);
    // Division rounded up, so a partial last piece counts: (100000 + 16383) / 16384 is 7. It
    // starts from the total with padding, because pad bytes fill pieces as well.
    QCOMPARE(info.piecesCount(), static_cast<int>((info.totalSize() + options.pieceSize - 1) / options.pieceSize));
    verifyPieceMapping(info);
    QVERIFY(info.fileIndexesOfPiece(-1).isEmpty());
    QVERIFY(info.fileIndexesOfPiece(info.piecesCount()).isEmpty());

    // The hashes are recomputed from the files on disk. A torrent with v2 alone has no such flat
    // list of SHA-1 hashes, so there the result must be empty.
    const QList<QByteArray> pieceHashes = info.pieceHashes();
    if (hasV1)
        QCOMPARE(pieceHashes, sha1Pieces(v1Payload(nativeFiles, QFileInfo(contentPath).absolutePath()), info.pieceLength()));
    else
        QVERIFY(pieceHashes.isEmpty());

    // the same bytes load the same way from memory
    const auto fromMemory = TorrentInfo::load(torrentData);
    QVERIFY(fromMemory);
    QCOMPARE(fromMemory.value().infoHash(), infoHash);
}

// Puts several files, a pad file and an empty file into one piece. The indexes of the listed files
// and those of the engine then differ, and a mix-up of the two shows.
void tst_TorrentInfo::padFilesAndEmptyFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TorrentFixtures::writeFiles(dir.path(), {{u"t/a"_qs, 1000}, {u"t/b"_qs, 1000}, {u"t/empty"_qs, 0}, {u"t/c"_qs, 40000}});

    // a piece that spans a, a pad file and b, so the pad file sits inside a piece
    lt::file_storage files;
    // Offsets in the stream: a covers 0 to 999, the pad file 1000 to 1099, b 1100 to 2099, empty
    // has no bytes at 2100, and c covers 2100 to 42099.
    files.add_file("t/a", 1000);
    files.add_file("t/.pad/100", 100, lt::file_storage::flag_pad_file);
    files.add_file("t/b", 1000);
    files.add_file("t/empty", 0);
    files.add_file("t/c", 40000);

    TorrentFixtures::TorrentOptions options;
    // Only v1 allows two files to share a piece; in v2 each file starts at a piece boundary, which
    // would undo this layout.
    options.flags = lt::create_torrent::v1_only;
    const auto loaded = TorrentInfo::load(TorrentFixtures::createTorrent(files, dir.path(), options));
    QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error()));
    const TorrentInfo info = loaded.value();

    QCOMPARE(info.filesCount(), 4);
    QCOMPARE(info.filePaths(), (PathList {Path(u"t/a"_qs), Path(u"t/b"_qs), Path(u"t/empty"_qs), Path(u"t/c"_qs)}));
    // Engine index 1 is the pad file and is left out, so listed files 1, 2 and 3 are engine files
    // 2, 3 and 4.
    QCOMPARE(info.nativeIndexes(), (QList<lt::file_index_t> {lt::file_index_t {0}, lt::file_index_t {2}, lt::file_index_t {3}, lt::file_index_t {4}}));
    // 1000 + 100 + 1000 + 0 + 40000, the pad bytes included. In pieces of 16384 that is 2.57, so
    // three pieces.
    QCOMPARE(info.totalSize(), 42100);
    QCOMPARE(info.piecesCount(), 3);

    // a, pad, b, empty and the start of c share piece 0: only real files report
    QCOMPARE(info.fileIndexesOfPiece(0), (QList<int> {0, 1, 3}));
    // Piece 2 starts at 32768, well inside c.
    QCOMPARE(info.fileIndexesOfPiece(2), (QList<int> {3}));
    QCOMPARE(info.filesForPiece(0), (PathList {Path(u"t/a"_qs), Path(u"t/b"_qs), Path(u"t/c"_qs)}));

    QCOMPARE(info.filePieces(0), (TorrentInfo::PieceRange {0, 1}));
    QCOMPARE(info.filePieces(1), (TorrentInfo::PieceRange {0, 1}));
    QCOMPARE(info.filePieces(2), (TorrentInfo::PieceRange {0, 0}));  // 2100 / 16384
    // c starts at 2100 in piece 0 and ends at 42099 in piece 2, so its range has three pieces.
    QCOMPARE(info.filePieces(3), (TorrentInfo::PieceRange {0, 3}));
    verifyPieceMapping(info);

    // Works from the hand-made file list, so the 100 zeros of the pad file enter the first hash.
    QCOMPARE(info.pieceHashes(), sha1Pieces(v1Payload(files, dir.path()), 16384));
}

// Names must come from the metadata and not from renames made in the engine's object. The second
// half shows that a value cannot be changed through what it hands out.
void tst_TorrentInfo::namesComeFromMetadata()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TorrentFixtures::writeFiles(dir.path() + u"/content"_qs, {{u"a.bin"_qs, 100}, {u"b.bin"_qs, 200}});
    TorrentFixtures::TorrentOptions options;
    options.flags = lt::create_torrent::v1_only;
    const QByteArray data = TorrentFixtures::createTorrent(dir.path() + u"/content"_qs, options);

    lt::torrent_info native {data.constData(), static_cast<int>(data.size())};
    // A rename alters the engine's current file list, while the original list keeps "a.bin". The
    // value built from it must report the latter.
    native.rename_file(lt::file_index_t {0}, "content/renamed.bin");
    const TorrentInfo info {native};
    QCOMPARE(info.filePath(0), Path(u"content/a.bin"_qs));

    // the copy handed out is separate: changing it leaves the value alone
    const std::shared_ptr<lt::torrent_info> copy = info.nativeInfo();
    copy->rename_file(lt::file_index_t {1}, "content/other.bin");
    // Asks for a new copy, so a change that had reached the stored object would show here.
    QCOMPARE(info.nativeInfo()->files().file_path(lt::file_index_t {1}), std::string("content/b.bin"));

    // A copied value must give the same answers as its source.
    const TorrentInfo shared = info;
    QCOMPARE(shared.infoHash(), info.infoHash());
    QCOMPARE(shared.nativeIndexes(), info.nativeIndexes());
}

// Checks against a torrent that libtorrent did not write. The test is skipped where the tool is
// absent, so it adds no requirement for building or testing.
void tst_TorrentInfo::outsideCreator()
{
    const QString mktorrent = QStandardPaths::findExecutable(u"mktorrent"_qs);
    if (mktorrent.isEmpty())
        QSKIP("mktorrent is not installed (Debian package mktorrent)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<FileSpec> files {{u"one.bin"_qs, 50000}, {u"two/three.bin"_qs, 1}, {u"two/four.bin"_qs, 33000}};
    TorrentFixtures::writeFiles(dir.path() + u"/outside"_qs, files);
    const QString torrentPath = dir.filePath(u"outside.torrent"_qs);

    QProcess process;
    // Error output is merged into the normal output, so the failure message below contains
    // whatever the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir.path());
    // -l 15 sets the piece length to 2 to the power of 15, or 32768 bytes, and -p makes the
    // torrent private. Both are checked below. The content is named relative to the working
    // directory, so the torrent is called "outside".
    process.start(mktorrent, {u"-d"_qs, u"-p"_qs, u"-l"_qs, u"15"_qs, u"-t"_qs, u"1"_qs
        , u"-a"_qs, u"http://127.0.0.1:1/announce"_qs, u"-c"_qs, u"made outside"_qs
        , u"-o"_qs, torrentPath, u"outside"_qs});
    // Also false if the program could not be started, not just on a timeout.
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());

    const auto loaded = TorrentInfo::loadFromFile(Path(torrentPath));
    QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error()));
    const TorrentInfo info = loaded.value();

    QVERIFY(info.infoHash().v1().isValid());
    QVERIFY(!info.infoHash().v2().isValid());
    QCOMPARE(info.name(), u"outside"_qs);
    QCOMPARE(info.comment(), u"made outside"_qs);
    QVERIFY(info.isPrivate());
    QVERIFY(info.creationDate().isNull());  // -d: no date written
    QCOMPARE(info.pieceLength(), 32768);
    QCOMPARE(info.filesCount(), 3);

    QByteArray payload;
    qint64 total = 0;
    // Walks the files in the order the torrent lists them, which need not be the order above. The
    // payload must follow that order, as the piece hashes run across file boundaries.
    for (int i = 0; i < info.filesCount(); ++i)
    {
        const Path path = info.filePath(i);
        // The prefix is what allows the path to be appended to the temporary folder unchanged.
        QVERIFY(path.data().startsWith(u"outside/"));
        const QByteArray content = readFile(dir.path() + u'/' + path.data());
        QCOMPARE(info.fileSize(i), content.size());
        payload.append(content);
        total += content.size();
    }
    QCOMPARE(info.totalSize(), total);
    // The files are joined without zeros between them: this torrent has no pad files, and 83001
    // bytes make three pieces, the last one short.
    QCOMPARE(info.pieceHashes(), sha1Pieces(payload, info.pieceLength()));
    verifyPieceMapping(info);
}

// Makes one row per file found in the folder, with the error text expected for it.
void tst_TorrentInfo::malformedFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");

    const QDir malformedDir {QStringLiteral(FWH_TEST_SOURCE_DIR "/torrent/data/malformed")};
    // The texts are compared word for word, so a changed wording of a message shows up here as a
    // failure.
    const QMap<QString, QString> expected {
        {u"empty.torrent"_qs, u"unexpected end of file in bencoded string"_qs},
        {u"not-bencoded.torrent"_qs, u"expected value (list, dict, int or string) in bencoded string"_qs},
        {u"truncated.torrent"_qs, u"unexpected end of file in bencoded string"_qs},
        {u"too-deep.torrent"_qs, u"bencoded nesting depth exceeded"_qs},
        {u"integer-overflow.torrent"_qs, u"integer overflow"_qs},
        {u"string-length-overflow.torrent"_qs, u"unexpected end of file in bencoded string"_qs},
        {u"root-is-list.torrent"_qs, u"torrent file is not a dictionary"_qs},
        {u"info-is-integer.torrent"_qs, u"missing or invalid 'info' section in torrent file"_qs},
        {u"info-missing.torrent"_qs, u"missing or invalid 'info' section in torrent file"_qs},
        {u"piece-length-is-string.torrent"_qs, u"invalid or missing 'piece length' entry in torrent file"_qs},
        {u"name-is-integer.torrent"_qs, u"missing name in torrent file"_qs},
        {u"pieces-wrong-length.torrent"_qs, u"incorrect number of piece hashes in torrent file"_qs},
        {u"files-is-string.torrent"_qs, u"invalid length of torrent"_qs},
        {u"negative-length.torrent"_qs, u"invalid length of torrent"_qs},
        // the engine refuses it without an error code
        {u"v2-file-entry-is-list.torrent"_qs, u"failed to parse files from torrent file"_qs},
    };

    // every file of the folder must have its expectation
    const QStringList fileNames = malformedDir.entryList(QDir::Files, QDir::Name);
    // Together with the lookup in the loop this makes the two sets equal: a file without an entry
    // fails there, an entry without a file fails here.
    QCOMPARE(fileNames.size(), expected.size());
    for (const QString &fileName : fileNames)
    {
        QVERIFY2(expected.contains(fileName), qPrintable(fileName));
        QTest::newRow(qPrintable(fileName)) << malformedDir.filePath(fileName) << expected.value(fileName);
    }
}

// Loads the same bytes from the file and from memory. Both ways have to fail with the same text,
// so neither may add or lose context.
void tst_TorrentInfo::malformedFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QString, error);

    const auto loaded = TorrentInfo::loadFromFile(Path(fileName));
    QVERIFY(!loaded);
    QCOMPARE(loaded.error(), error);

    // For empty.torrent this passes an empty array, which must be reported as a decoding error
    // like any other.
    const auto fromMemory = TorrentInfo::load(readFile(fileName));
    QVERIFY(!fromMemory);
    QCOMPARE(fromMemory.error(), error);
}

void tst_TorrentInfo::decodeLimits()
{
    // lists nested 99 deep are allowed, 100 are not
    const QByteArray deepest = QByteArray(99, 'l') + QByteArray(99, 'e');
    const auto atLimit = TorrentInfo::load(deepest);
    // Loading still fails, but with a complaint about the root type. That error can arise only
    // after decoding, so the depth was accepted.
    QVERIFY(!atLimit);
    QCOMPARE(atLimit.error(), u"torrent file is not a dictionary"_qs);

    const QByteArray tooDeep = QByteArray(100, 'l') + QByteArray(100, 'e');
    // One level more, and the decoder itself refuses before the type of the root matters.
    QCOMPARE(TorrentInfo::load(tooDeep).error(), u"bencoded nesting depth exceeded"_qs);

    // a list of 10000000 integers is 10000001 tokens
    QByteArray manyTokens;
    // One byte for the opening, three for each of the 10000000 integers and one for the end.
    // Reserving them avoids repeated growth of a 30 MB array.
    manyTokens.reserve(30000002);
    manyTokens.append('l');
    for (int i = 0; i < 10000000; ++i)
        manyTokens.append("i0e", 3);
    manyTokens.append('e');
    QCOMPARE(TorrentInfo::load(manyTokens).error(), u"bencoded item count limit exceeded"_qs);
}

// Tests both sides of the limit with files that differ by one byte, to fix that the limit itself
// is still allowed.
void tst_TorrentInfo::fileSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TorrentFixtures::writeFiles(dir.path(), {{u"c.bin"_qs, 1000}});
    const QByteArray torrentData = TorrentFixtures::createTorrent(dir.filePath(u"c.bin"_qs));

    // a valid torrent padded to exactly the limit is read (the decoder stops
    // after the root dictionary)
    const QString atLimitPath = dir.filePath(u"at-limit.torrent"_qs);
    {
        QFile file {atLimitPath};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(torrentData), torrentData.size());
        // Extends the file with zeros. The torrent's own bytes stay at the start, and the block
        // closes the file before it is loaded.
        QVERIFY(file.resize(TorrentInfo::MaxTorrentFileSize));
    }
    const auto atLimit = TorrentInfo::loadFromFile(Path(atLimitPath));
    QVERIFY2(atLimit, atLimit ? "" : qPrintable(atLimit.error()));
    QCOMPARE(atLimit.value().name(), u"c.bin"_qs);

    const QString overLimitPath = dir.filePath(u"over-limit.torrent"_qs);
    QVERIFY(QFile::copy(atLimitPath, overLimitPath));
    {
        QFile file {overLimitPath};
        // A file can be resized without being opened. As the leading bytes are those that loaded
        // above, the size is the one reason left to refuse it.
        QVERIFY(file.resize(TorrentInfo::MaxTorrentFileSize + 1));
    }
    const auto overLimit = TorrentInfo::loadFromFile(Path(overLimitPath));
    QVERIFY(!overLimit);
    QCOMPARE(overLimit.error(), sizeLimitError);
}

// The expected text is taken from a failed QFile open on the same path, so the test does not
// depend on how the platform words the error.
void tst_TorrentInfo::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missingPath = dir.filePath(u"missing.torrent"_qs);

    QFile probe {missingPath};
    QVERIFY(!probe.open(QIODevice::ReadOnly));

    const auto loaded = TorrentInfo::loadFromFile(Path(missingPath));
    QVERIFY(!loaded);
    QCOMPARE(loaded.error(), probe.errorString());
}

// Supplies main() without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_TorrentInfo)
#include "tst_torrentinfo.moc"
