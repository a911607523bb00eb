// Removing torrents, with and without their content, over a real session on
// loopback; the content and the resume records are read back from disk.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    // Works for files and folders. A new QFileInfo on each call reads the disk again, so the
    // result can be polled.
    bool exists(const QString &path)
    {
        return QFileInfo(path).exists();
    }

    // True while either of the two record files is there, so waiting for false means waiting until
    // both are gone.
    bool hasRecord(const TorrentID &id)
    {
        return exists((backupFolder() / Path(id.toString() + u".fastresume"_qs)).data())
            || exists((backupFolder() / Path(id.toString() + u".torrent"_qs)).data());
    }
}

// Each test gets a session of its own, adds content to it, removes it and then checks three
// places: the session, the log and the disk. The downloads folder is shared by the whole class, so
// the tests use different torrent names. Removal is finished in the background, which is why the
// log and the records are polled with a timeout while the session's own list is checked at once.
class TestSessionRemoval final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_downloads;

    // Content written into the downloads folder and added as a seed.
    Torrent *addSeed(const QString &name, const QList<TorrentFixtures::FileSpec> &files)
    {
        const QByteArray data = makeTorrent(m_downloads, name, files);
        AddTorrentParams params;
        // The files were just written by makeTorrent() into the folder the torrent is saved to, so
        // the torrent can count as complete without hashing them.
        params.skipChecking = true;
        params.addPaused = true;
        return addAndWait(torrentInfo(data), params);
    }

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

    void init()
    {
        // Applied again before each start, so that a test does not depend on settings left by the
        // one before.
        applyLoopbackSettings(m_downloads);
        QVERIFY(startSession());
    }

    void cleanup()
    {
        endSession(m_downloads);
    }

    void keepContent()
    {
        Torrent *torrent = addSeed(u"kept"_qs, {{u"a.bin"_qs, 50000}, {u"sub/b.bin"_qs, 20000}});
        QVERIFY(torrent);
        // A copy, because the torrent object must not be used once it is removed.
        const TorrentID id = torrent->id();
        // The record has to exist first. Otherwise the later wait for its absence could succeed
        // before it was ever written.
        QTRY_VERIFY_WITH_TIMEOUT(hasRecord(id), 10000);

        QStringList aboutToBeRemoved;
        connect(session(), &Session::torrentAboutToBeRemoved, this, [&aboutToBeRemoved](Torrent *t)
        {
            // still a valid object here
            aboutToBeRemoved.append(t->name());
        });
        const int logId = lastLogId();
        QVERIFY(session()->removeTorrent(id, KeepContent));
        // Already filled when removeTorrent() returns, so the signal is sent during the call and
        // no wait is needed.
        QCOMPARE(aboutToBeRemoved, QStringList({u"kept"_qs}));
        QVERIFY(!session()->findTorrent(id));
        QCOMPARE(session()->torrentsCount(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(countLogged(logId, Log::NORMAL, u"Removed torrent. Torrent: \"kept\""_qs), 1, 10000);
        QVERIFY(exists(m_downloads + u"/kept/a.bin"_qs));
        QVERIFY(exists(m_downloads + u"/kept/sub/b.bin"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!hasRecord(id), 10000);

        // a second removal finds nothing and announces nothing
        QVERIFY(!session()->removeTorrent(id, KeepContent));
        QVERIFY(!session()->removeTorrent(id, DeleteContent));
        QCOMPARE(aboutToBeRemoved.size(), 1);
        // The lambda refers to a local list, so it must be cut off before the method ends.
        disconnect(session(), nullptr, this, nullptr);

        // A new session loads torrents from the stored records. A record left behind would bring
        // the torrent back here.
        QVERIFY(restartSession());
        QCOMPARE(session()->torrentsCount(), 0);
        QVERIFY(!hasRecord(id));
    }

    void deleteContent()
    {
        Torrent *torrent = addSeed(u"gone"_qs, {{u"a.bin"_qs, 50000}, {u"sub/deeper/b.bin"_qs, 20000}});
        QVERIFY(torrent);
        const TorrentID id = torrent->id();
        QTRY_VERIFY_WITH_TIMEOUT(hasRecord(id), 10000);
        const int logId = lastLogId();
        QVERIFY(session()->removeTorrent(id, DeleteContent));

        // This line reports the deletion as done, so the folder is checked right after it without
        // a wait. The nested folders must go as well, but not the downloads folder itself.
        QTRY_COMPARE_WITH_TIMEOUT(countLogged(logId, Log::NORMAL, u"Removed torrent and deleted its content. Torrent: \"gone\""_qs), 1, 10000);
        QVERIFY(!exists(m_downloads + u"/gone"_qs));
        QVERIFY(exists(m_downloads));
        QTRY_VERIFY_WITH_TIMEOUT(!hasRecord(id), 10000);
        QCOMPARE(countLogged(logId, Log::NORMAL, u"Removed torrent. Torrent: \"gone\""_qs), 0);

        QVERIFY(restartSession());
        QCOMPARE(session()->torrentsCount(), 0);
    }

    void deleteContentKeepsUserFiles()
    {
        Torrent *torrent = addSeed(u"top"_qs, {{u"a.bin"_qs, 50000}, {u"sub/b.bin"_qs, 20000}, {u"zsub/c.bin"_qs, 10000}});
        QVERIFY(torrent);
        const TorrentID id = torrent->id();
        QTRY_VERIFY_WITH_TIMEOUT(hasRecord(id), 10000);
        // the user's own file beside the content, and a file the system
        // leaves in folders it shows
        QVERIFY(writeFile(Path(m_downloads + u"/top/zsub/notes.txt"_qs), "mine"));
        QVERIFY(writeFile(Path(m_downloads + u"/top/sub/.DS_Store"_qs), "x"));

        const int logId = lastLogId();
        QVERIFY(session()->removeTorrent(id, DeleteContent));
        // The text stops after the opening quote of the error, so the test does not depend on the
        // wording that follows.
        QTRY_COMPARE_WITH_TIMEOUT(countLogged(logId, Log::WARNING
            , u"Removed torrent but failed to delete its content and/or partfile. Torrent: \"top\". Error: \""_qs), 1, 10000);
        // The short text covers both normal messages, the one for a plain removal and the one for
        // deleted content.
        QCOMPARE(countLogged(logId, Log::NORMAL, u"Removed torrent"_qs), 0);

        QCOMPARE(readFile(Path(m_downloads + u"/top/zsub/notes.txt"_qs)), QByteArray("mine"));
        QVERIFY(!exists(m_downloads + u"/top/a.bin"_qs));
        QVERIFY(!exists(m_downloads + u"/top/zsub/c.bin"_qs));
        // emptied down to ignorable files: pruned
        QVERIFY(!exists(m_downloads + u"/top/sub"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!hasRecord(id), 10000);

        QVERIFY(restartSession());
        QCOMPARE(session()->torrentsCount(), 0);
    }

    void deleteContentWithoutMetadata()
    {
        // Created before the add, since the torrent arrives through the signal later and would be
        // missed by a spy set up afterwards.
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        AddTorrentParams params;
        params.addPaused = true;
        // Without metadata there is no name to take from the torrent, so the one given here is
        // what the log lines show.
        params.name = u"no metadata"_qs;
        QVERIFY(session()->addTorrent(MagnetUri(u"magnet:?xt=urn:btih:00112233445566778899aabbccddeeff00112233"_qs), params));
        QVERIFY(addedSpy.wait(10000));
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        QVERIFY(!torrent->hasMetadata());
        const TorrentID id = torrent->id();
        QTRY_VERIFY_WITH_TIMEOUT(hasRecord(id), 10000);

        // nothing to delete: the engine reports a deletion failure without an error
        const int logId = lastLogId();
        QVERIFY(session()->removeTorrent(id, DeleteContent));
        QTRY_COMPARE_WITH_TIMEOUT(countLogged(logId, Log::NORMAL, u"Removed torrent. Torrent: \"no metadata\""_qs), 1, 10000);
        // Searches for the torrent's name, so a warning about it with any wording fails the test.
        QCOMPARE(countLogged(logId, Log::WARNING, u"no metadata"_qs), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!hasRecord(id), 10000);
    }
};

QTEST_GUILESS_MAIN(TestSessionRemoval)
#include "tst_sessionremoval.moc"
