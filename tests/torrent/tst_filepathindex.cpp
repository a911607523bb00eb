#include <QtTest>

#include "foundation/global.h"
#include "foundation/path.h"
#include "torrent/filepathindex.h"

using BitTorrent::FilePathIndex;
using BitTorrent::TorrentImpl;

namespace
{
    FilePathIndex::Key keyOf(const QString &folder, const QString &relativePath)
    {
        return FilePathIndex::pathKey(FilePathIndex::folderKey(Path(folder)), Path(relativePath));
    }

    // stand-ins for two torrents: the index only compares owners
    const auto *const A = reinterpret_cast<const TorrentImpl *>(0x10);
    const auto *const B = reinterpret_cast<const TorrentImpl *>(0x20);
}

class tst_FilePathIndex : public QObject
{
    Q_OBJECT

private slots:
    // One absolute path, one key, wherever the save folder ends: a torrent
    // saved in /d/a meets one saved in /d with a top folder a.
    void keys()
    {
        QCOMPARE(keyOf(u"/d"_qs, u"a/b/c.bin"_qs), keyOf(u"/d/a"_qs, u"b/c.bin"_qs));
        QCOMPARE(keyOf(u"/d"_qs, u"a/b/c.bin"_qs), keyOf(u"/d/a/b"_qs, u"c.bin"_qs));
        QCOMPARE(keyOf(u"/"_qs, u"d/x"_qs), keyOf(u"/d"_qs, u"x"_qs));
        QVERIFY(keyOf(u"/d"_qs, u"ab"_qs) != keyOf(u"/d/a"_qs, u"b"_qs));
        QVERIFY(keyOf(u"/d"_qs, u"x"_qs) != keyOf(u"/d"_qs, u"X"_qs));
        QVERIFY(keyOf(u"/d"_qs, u"x"_qs) != keyOf(u"/e"_qs, u"x"_qs));
    }

    // A path of two torrents stays taken until both have let go of it.
    void sharedPaths()
    {
        FilePathIndex index;
        const FilePathIndex::Key key = keyOf(u"/d"_qs, u"x"_qs);
        QVERIFY(!index.isTaken(key, A));

        index.insert(key, A);
        QVERIFY(!index.isTaken(key, A));
        QVERIFY(index.isTaken(key, B));

        index.insert(key, B);
        QVERIFY(index.isTaken(key, A));
        index.remove(key, A);
        QVERIFY(index.isTaken(key, A));
        QVERIFY(!index.isTaken(key, B));
        index.remove(key, A);
        QVERIFY(!index.isTaken(key, B));
        index.remove(key, B);
        QVERIFY(!index.isTaken(key, A));
    }

    // A claim takes the path for everybody, its owner too, once per claim.
    void claims()
    {
        FilePathIndex index;
        const FilePathIndex::Key key = keyOf(u"/d"_qs, u"x"_qs);
        index.claim(key);
        index.claim(key);
        QVERIFY(index.isTaken(key, A));
        index.release(key);
        QVERIFY(index.isTaken(key, A));
        index.release(key);
        QVERIFY(!index.isTaken(key, A));
        index.release(key);
        QVERIFY(!index.isTaken(key, A));
    }
};

QTEST_GUILESS_MAIN(tst_FilePathIndex)
#include "tst_filepathindex.moc"
