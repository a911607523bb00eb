/*
 * Checks where a file searcher finds a torrent's files and which names it reports. The
 * table-driven test lays empty files in a save and a download folder, runs one search directly and
 * compares the single searchFinished signal, argument by argument, with the row. A second test
 * posts twenty searches to a searcher living in another thread and expects the answers back in the
 * main thread in posting order. Both build their input with the same helpers, and only the
 * existence of a file matters, as nothing is written into it.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "foundation/global.h"
#include "foundation/path.h"
#include "session/filesearcher.h"

namespace
{
    // Answers are compared as whole lists in this order, so expected names must keep it, including
    // the names of files that exist nowhere.
    const QStringList TORRENT_FILES {u"a/b.bin"_qs, u"c.txt"_qs, u"d/e/f.dat"_qs};

    void createFiles(const QString &root, const QStringList &files)
    {
        for (const QString &file : files)
        {
            const QString path = root + u'/' + file;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile out {path};
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
    }

    PathList toPaths(const QStringList &names)
    {
        PathList paths;
        for (const QString &name : names)
            paths.append(Path(name));
        return paths;
    }
}

class TestFileSearcher final : public QObject
{
    Q_OBJECT

private slots:
    void search_data()
    {
        QTest::addColumn<QStringList>("inSavePath");
        QTest::addColumn<QStringList>("inDownloadPath");
        QTest::addColumn<bool>("withDownloadPath");
        QTest::addColumn<bool>("forceAppendExt");
        QTest::addColumn<QString>("expectedFolder");  // "save" or "download"
        QTest::addColumn<QStringList>("expectedNames");

        const QStringList plain = TORRENT_FILES;
        const QStringList suffixed {u"a/b.bin.!fW"_qs, u"c.txt.!fW"_qs, u"d/e/f.dat.!fW"_qs};

        // With a download path set, missing files keep plain names in the save folder although the
        // suffix is on; compare the third row, where no download path is given and c.txt becomes
        // c.txt.!fW.
        QTest::newRow("complete in save path, download path set") << QStringList {u"a/b.bin"_qs} << QStringList {u"c.txt"_qs} << true << true
            << u"save"_qs << plain;
        QTest::newRow("complete in save path, no download path, suffix off") << QStringList {u"a/b.bin"_qs} << QStringList() << false << false
            << u"save"_qs << plain;
        QTest::newRow("complete in save path, no download path, suffix on") << QStringList {u"a/b.bin"_qs} << QStringList() << false << true
            << u"save"_qs << QStringList {u"a/b.bin"_qs, u"c.txt.!fW"_qs, u"d/e/f.dat.!fW"_qs};
        QTest::newRow("all complete, suffix on") << plain << QStringList() << false << true
            << u"save"_qs << plain;
        // One suffixed file is enough to choose the save folder, although the download folder
        // holds all three complete files.
        QTest::newRow("incomplete in save path wins over download path") << QStringList {u"c.txt.!fW"_qs} << plain << true << true
            << u"save"_qs << QStringList {u"a/b.bin"_qs, u"c.txt.!fW"_qs, u"d/e/f.dat"_qs};
        QTest::newRow("incomplete in save path, suffix off") << QStringList {u"a/b.bin.!fW"_qs} << QStringList() << false << false
            << u"save"_qs << QStringList {u"a/b.bin.!fW"_qs, u"c.txt"_qs, u"d/e/f.dat"_qs};
        QTest::newRow("incomplete in download path, suffix on") << QStringList() << QStringList {u"a/b.bin.!fW"_qs} << true << true
            << u"download"_qs << suffixed;
        QTest::newRow("complete in download path, suffix on") << QStringList() << QStringList {u"a/b.bin"_qs} << true << true
            << u"download"_qs << QStringList {u"a/b.bin"_qs, u"c.txt.!fW"_qs, u"d/e/f.dat.!fW"_qs};
        // With the option off, the suffix stays on the file found with it and is not added to the
        // other two.
        QTest::newRow("incomplete in download path, suffix off") << QStringList() << QStringList {u"d/e/f.dat.!fW"_qs} << true << false
            << u"download"_qs << QStringList {u"a/b.bin"_qs, u"c.txt"_qs, u"d/e/f.dat.!fW"_qs};
        QTest::newRow("nothing, no download path, suffix on") << QStringList() << QStringList() << false << true
            << u"save"_qs << suffixed;
        QTest::newRow("nothing, no download path, suffix off") << QStringList() << QStringList() << false << false
            << u"save"_qs << plain;
        QTest::newRow("nothing, download path, suffix off") << QStringList() << QStringList() << true << false
            << u"download"_qs << plain;
        // Neither folder matches, so the answer falls to the download folder, and each name must
        // get one suffix, not one for each folder tried.
        QTest::newRow("nothing, download path, suffix on: suffix once") << QStringList() << QStringList() << true << true
            << u"download"_qs << suffixed;
        QTest::newRow("a folder named like a file counts") << QStringList {u"c.txt/inner"_qs} << QStringList() << true << true
            << u"save"_qs << plain;
    }

    void search()
    {
        QFETCH(QStringList, inSavePath);
        QFETCH(QStringList, inDownloadPath);
        QFETCH(bool, withDownloadPath);
        QFETCH(bool, forceAppendExt);
        QFETCH(QString, expectedFolder);
        QFETCH(QStringList, expectedNames);

        QTemporaryDir tmp;
        const QString savePath = tmp.path() + u"/save"_qs;
        const QString downloadPath = tmp.path() + u"/download"_qs;
        createFiles(savePath, inSavePath);
        createFiles(downloadPath, inDownloadPath);

        FileSearcher searcher;
        QSignalSpy finished {&searcher, &FileSearcher::searchFinished};
        const auto id = BitTorrent::TorrentID::fromString(QString(40, u'e'));
        searcher.search(id, toPaths(TORRENT_FILES), Path(savePath), (withDownloadPath ? Path(downloadPath) : Path())
            , forceAppendExt);

        // No event loop runs between the call and this check, so the signal has to be emitted
        // before search returns.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<BitTorrent::TorrentID>(), id);
        QCOMPARE(finished.at(0).at(1).value<Path>(), Path((expectedFolder == u"save") ? savePath : downloadPath));
        QCOMPARE(finished.at(0).at(2).value<PathList>(), toPaths(expectedNames));
    }

    void answersAcrossThreadsInOrder()
    {
        QTemporaryDir tmp;
        createFiles(tmp.path(), {u"c.txt.!fW"_qs});

        QThread ioThread;
        // No parent, because an object with a parent cannot be moved to another thread;
        // deleteLater on the thread's finished signal frees it instead.
        auto *searcher = new FileSearcher;
        searcher->moveToThread(&ioThread);
        connect(&ioThread, &QThread::finished, searcher, &QObject::deleteLater);
        ioThread.start();

        QList<BitTorrent::TorrentID> order;
        QList<PathList> names;
        // Declared after the two lists its lambda fills, so it is destroyed first and the
        // connection is cut before they go. As a main-thread object it makes the queued lambda run
        // there.
        QObject receiver;
        connect(searcher, &FileSearcher::searchFinished, &receiver
            , [&](const BitTorrent::TorrentID &id, const Path &, const PathList &fileNames)
        {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            order.append(id);
            names.append(fileNames);
        }, Qt::QueuedConnection);

        QList<BitTorrent::TorrentID> posted;
        for (int i = 0; i < 20; ++i)
        {
            // Pads to 40 hex digits: 7 becomes 39 zeros and a 7, 12 becomes 38 zeros and 12, so
            // the ids differ and show the order.
            const auto id = BitTorrent::TorrentID::fromString(QString::number(i).rightJustified(40, u'0'));
            posted.append(id);
            QMetaObject::invokeMethod(searcher, [searcher, id, path = Path(tmp.path())]
            {
                searcher->search(id, toPaths(TORRENT_FILES), path, Path(), false);
            }, Qt::QueuedConnection);
        }
        QVERIFY(QTest::qWaitFor([&] { return order.size() == posted.size(); }, 10000));
        QCOMPARE(order, posted);
        QCOMPARE(names.first(), toPaths({u"a/b.bin"_qs, u"c.txt.!fW"_qs, u"d/e/f.dat"_qs}));

        ioThread.quit();
        ioThread.wait();
    }
};

QTEST_GUILESS_MAIN(TestFileSearcher)
#include "tst_filesearcher.moc"
