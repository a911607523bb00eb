// Torrent files exported by the session and the .torrent files found inside a
// finished torrent, over a real session downloading from a loopback seeder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;
using namespace SessionFixture;

namespace
{
    // A folder that does not exist gives an empty list, not an error. Names are sorted by
    // character code, where a space comes before a dot, so expected lists must be written in that
    // order.
    QStringList filesIn(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // A file that cannot be loaded gives an empty InfoHash, so a caller's comparison with a real
    // hash fails instead of the test reading a missing value.
    InfoHash infoHashOfFile(const Path &path)
    {
        const auto loaded = TorrentInfo::loadFromFile(path);
        return loaded ? loaded.value().infoHash() : InfoHash();
    }
}

class TestSessionFinished final : public QObject
{
    Q_OBJECT

private:
    // Holds the export folders for the whole run, so what one test or data row leaves there is
    // still present for the next.
    QTemporaryDir m_root;
    QString m_downloads;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_downloads = startServices(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    // Qt Test calls this before each test function and each data row. The settings go in first
    // because the session is started on them.
    void init()
    {
        applyLoopbackSettings(m_downloads);
        QVERIFY(startSession());
    }

    void cleanup()
    {
        endSession(m_downloads);
    }

    void exportNeverOverwrites()
    {
        QTemporaryDir content;
        // Two levels that nothing here creates, so the export itself has to make them.
        const QString exportFolder = m_root.path() + u"/exported/deeper"_qs;
        session()->setTorrentExportDirectory(Path(exportFolder));

        const TorrentInfo info = torrentInfo(makeTorrent(content.path(), u"My:Torrent"_qs, {{u"f.bin"_qs, 30000}}));
        AddTorrentParams params;
        // Paused, the torrent downloads nothing, so a file in the folder comes from adding it and
        // not from finishing it.
        params.addPaused = true;
        for (int i = 0; i < 3; ++i)
        {
            Torrent *torrent = addAndWait(info, params);
            QVERIFY(torrent);
            QCOMPARE(torrent->name(), u"My:Torrent"_qs);
            // Taken afresh in each round, so that the count below sees this removal alone and not
            // the earlier ones.
            const int logId = lastLogId();
            QVERIFY(session()->removeTorrent(torrent->id(), KeepContent));
            // the engine has let it go before it is added again
            QTRY_COMPARE_WITH_TIMEOUT(countLogged(logId, Log::NORMAL, u"Removed torrent."_qs), 1, 10000);
        }

        // The colon of the torrent's name becomes a space in the file name. The first export takes
        // the plain name and the next two get 1 and 2, yet the plain one sorts last because its
        // dot comes after a space.
        QCOMPARE(filesIn(exportFolder), QStringList({u"My Torrent 1.torrent"_qs, u"My Torrent 2.torrent"_qs, u"My Torrent.torrent"_qs}));
        for (const QString &name : filesIn(exportFolder))
            QCOMPARE(infoHashOfFile(Path(exportFolder + u'/' + name)), info.infoHash());
        session()->setTorrentExportDirectory({});
    }

    void finishedTorrent_data()
    {
        QTest::addColumn<bool>("otherDownloading");
        QTest::newRow("the only torrent") << false;
        QTest::newRow("another one downloading") << true;
    }

    void finishedTorrent()
    {
        QFETCH(bool, otherDownloading);

        QTemporaryDir seedDir;
        // The content covers three cases: a good torrent in a subfolder with an upper-case suffix,
        // a broken one whose dictionary stops after its first key, and a plain text that is later
        // swapped for a link. All must be on disk before the outer torrent is made from the
        // folder.
        const QByteArray innerData = makeTorrent(seedDir.path(), u"inner"_qs, {{u"x.bin"_qs, 20000}});
        const TorrentInfo innerInfo = torrentInfo(innerData);
        TorrentFixtures::writeFiles(seedDir.path() + u"/outer"_qs, {{u"data.bin"_qs, 60000}});
        QVERIFY(writeFile(Path(seedDir.path() + u"/outer/sub/A.TORRENT"_qs), innerData));
        QVERIFY(writeFile(Path(seedDir.path() + u"/outer/b.torrent"_qs), "d8:announce"));
        QVERIFY(writeFile(Path(seedDir.path() + u"/outer/c.torrent"_qs), "replaced by a link"));
        const QByteArray outerData = TorrentFixtures::createTorrent(seedDir.path() + u"/outer"_qs);
        const TorrentInfo outerInfo = torrentInfo(outerData);
        QVERIFY(outerInfo.isValid());

        Seeder seeder;
        QVERIFY(seeder.start(outerData, seedDir.path()));

        const QString finishedFolder = m_root.path() + u"/finished"_qs;
        // Both data rows use this folder, and the outer.torrent of the first would still be here
        // for the second.
        QDir(finishedFolder).removeRecursively();
        session()->setFinishedTorrentExportDirectory(Path(finishedFolder));

        if (otherDownloading)
        {
            // no peer has it: it stays unfinished
            QTemporaryDir otherDir;
            QVERIFY(addAndWait(torrentInfo(makeTorrent(otherDir.path(), u"other"_qs, {{u"o.bin"_qs, 20000}}))));
        }

        QSignalSpy finishedSpy {session(), &Session::torrentFinished};
        QSignalSpy possibleSpy {session(), &Session::recursiveTorrentDownloadPossible};
        QSignalSpy allFinishedSpy {session(), &Session::allTorrentsFinished};
        Torrent *outer = addAndWait(outerInfo);
        QVERIFY(outer);
        QVERIFY(connectUntil(outer, seeder.port, [&]() { return !finishedSpy.isEmpty(); }));
        QCOMPARE(finishedSpy.at(0).at(0).value<Torrent *>(), outer);

        // once, however many .torrent files it holds
        QCOMPARE(possibleSpy.count(), 1);
        QCOMPARE(possibleSpy.at(0).at(0).value<Torrent *>(), outer);
        // The unfinished second torrent holds this signal back: 1 without it, 0 with it.
        QCOMPARE(allFinishedSpy.count(), (otherDownloading ? 0 : 1));
        QCOMPARE(filesIn(finishedFolder), QStringList({u"outer.torrent"_qs}));
        QCOMPARE(infoHashOfFile(Path(finishedFolder + u"/outer.torrent"_qs)), outerInfo.infoHash());

        // nothing for a torrent the session does not have
        const int beforeUnknown = lastLogId();
        session()->recursiveTorrentDownload(TorrentID::fromString(u"0123456789abcdef0123456789abcdef01234567"_qs));
        QCOMPARE(countLogged(beforeUnknown, Log::NORMAL, u"Recursive download"_qs), 0);

        // a link in the content is not followed, whatever it points at
        QTemporaryDir elsewhere;
        const QString linkedTorrent = elsewhere.path() + u"/linked.torrent"_qs;
        QVERIFY(writeFile(Path(linkedTorrent), makeTorrent(elsewhere.path(), u"linked"_qs, {{u"l.bin"_qs, 20000}})));
        // The link takes the name of a file the torrent lists, and its target is a proper torrent.
        // Were it followed, two torrents would be added and only b.torrent would give a warning.
        const QString linkPath = m_downloads + u"/outer/c.torrent"_qs;
        QVERIFY(QFile::remove(linkPath));
        QVERIFY(QFile::link(linkedTorrent, linkPath));

        const int logId = lastLogId();
        const qsizetype countBefore = session()->torrentsCount();
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        session()->recursiveTorrentDownload(outer->id());

        const Path savePath {m_downloads};
        for (const QString &file : {u"outer/sub/A.TORRENT"_qs, u"outer/b.torrent"_qs, u"outer/c.torrent"_qs})
        {
            // Each of the three files is announced, including the two that then fail to load.
            QCOMPARE(countLogged(logId, Log::NORMAL, u"Recursive download .torrent file within torrent. Source torrent: \"outer\". File: \"%1\""_qs
                .arg((savePath / Path(file)).toString())), 1);
        }
        QCOMPARE(logMessages(logId, Log::WARNING).size(), 2);
        for (const QString &file : {u"outer/b.torrent"_qs, u"outer/c.torrent"_qs})
        {
            // The text stops at the opening quote of the error, so the reason may be worded in any
            // way.
            QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to load .torrent file within torrent. Source torrent: \"outer\". File: \"%1\". Error: \""_qs
                .arg((savePath / Path(file)).toString())), 1);
        }

        // Adding goes on after the call has returned, so the signal is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(addedSpy.count(), 1, 10000);
        QCOMPARE(addedSpy.count(), 1);
        Torrent *inner = addedSpy.at(0).at(0).value<Torrent *>();
        QCOMPARE(inner->infoHash(), innerInfo.infoHash());
        QCOMPARE(inner->savePath(), outer->savePath());
        QCOMPARE(session()->torrentsCount(), countBefore + 1);
        // the file inside the torrent is left where it is
        QVERIFY((savePath / Path(u"outer/sub/A.TORRENT"_qs)).exists());

        session()->setFinishedTorrentExportDirectory({});
    }
};

QTEST_GUILESS_MAIN(TestSessionFinished)
#include "tst_sessionfinished.moc"
