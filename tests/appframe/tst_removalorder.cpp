// A torrent removed with its content loses its stored record before its
// files: killed in between, the program must not restore a torrent whose
// files are gone.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/dbresumedatastorage.h"
#include "support/appframeprogram.h"
#include "support/smalldisk.h"
#include "support/torrentfixtures.h"
#include "support/webapidaemon.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    QString rowsOf(const QString &database, const QString &id)
    {
        QProcess sqlite;
        sqlite.start(u"sqlite3"_qs, {database, u"SELECT COUNT(*) FROM torrents WHERE torrent_id = '%1';"_qs.arg(id)});
        sqlite.waitForFinished(10000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }

    // Removes the torrent with its content while another writer holds the
    // database that still has its record: the content stays until that
    // record is gone.
    void deleteWhileDatabaseHeld(WebAPITest::Daemon &daemon, const QString &database, const QString &id,
                                 const QString &content)
    {
        QProcess locker;
        locker.start(u"sqlite3"_qs, {database});
        QVERIFY(locker.waitForStarted());
        locker.write(".timeout 5000\nBEGIN EXCLUSIVE;\n");
        // held once nobody else can even read
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(database, id), QString(), 10000);

        QCOMPARE(daemon.post(u"torrents/delete"_qs, {{u"hashes"_qs, id}, {u"deleteFiles"_qs, u"true"_qs}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(daemon.getArray(u"torrents/info"_qs).isEmpty(), 10000);
        QVERIFY(!QTest::qWaitFor([&content] { return !QFile::exists(content); }, 1500));

        locker.write("COMMIT;\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(content), 20000);
        QCOMPARE(rowsOf(database, id), u"0"_qs);
    }
}

class TestRemovalOrder final : public QObject
{
    Q_OBJECT

private slots:
    void contentGoesAfterTheRecord()
    {
        WebAPITest::Daemon daemon {PROGRAM, {{u"BitTorrent/Session/ResumeDataStorageType"_qs, u"SQLite"_qs}}};
        ProfileFixture &fixture = daemon.fixture();
        const QString content = daemon.savePath() + u"/gone.bin"_qs;
        TorrentFixtures::writeFiles(daemon.savePath(), {{u"gone.bin"_qs, 64 * 1024}});
        const QString id = daemon.storeTorrent(TorrentFixtures::createTorrent(content));
        QVERIFY(daemon.start(1));

        const QString database = fixture.profileRoot() + u"/Fernwhistle/data/torrents.db"_qs;
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(database, id), u"1"_qs, 10000);

        deleteWhileDatabaseHeld(daemon, database, id, content);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(daemon.stop());
    }

    // The database of a conversion into the folder that did not settle is
    // what the next start converts from: the content waits for it too.
    void contentGoesAfterTheRecordInTheOldStore()
    {
        WebAPITest::Daemon daemon {PROGRAM};
        ProfileFixture &fixture = daemon.fixture();
        const QString content = daemon.savePath() + u"/old.bin"_qs;
        TorrentFixtures::writeFiles(daemon.savePath(), {{u"old.bin"_qs, 64 * 1024}});
        const QString id = daemon.storeTorrent(TorrentFixtures::createTorrent(content));

        // the record as a run on the database store left it
        const QString dataFolder = fixture.profileRoot() + u"/Fernwhistle/data"_qs;
        const QString backupFolder = dataFolder + u"/BT_backup"_qs;
        const QString database = dataFolder + u"/torrents.db"_qs;
        {
            const BitTorrent::TorrentID torrentID = BitTorrent::TorrentID::fromString(id);
            const BitTorrent::BencodeResumeDataStorage folder {Path(backupFolder)};
            const BitTorrent::DBResumeDataStorage db {Path(database)};
            db.store(torrentID, folder.load(torrentID).value());
        }
        QVERIFY(QDir(backupFolder).removeRecursively());
        QVERIFY(QDir().mkpath(backupFolder));
        QCOMPARE(rowsOf(database, id), u"1"_qs);

        // the folder takes no record, so the conversion stays unsettled
        const SmallDisk disk {backupFolder, u"1m"_qs};
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        QVERIFY(disk.fill(u"filler"_qs));

        QVERIFY(daemon.start(1));
        QVERIFY(QFile::exists(database));

        deleteWhileDatabaseHeld(daemon, database, id, content);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(daemon.stop());
    }

    void contentOfALastMomentRemovalIsDeletedAtExit()
    {
        WebAPITest::Daemon daemon {PROGRAM};
        const QString content = daemon.savePath() + u"/late.bin"_qs;
        TorrentFixtures::writeFiles(daemon.savePath(), {{u"late.bin"_qs, 64 * 1024}});
        const QString id = daemon.storeTorrent(TorrentFixtures::createTorrent(content));
        QVERIFY(daemon.start(1));

        // the exit follows at once: the removal still deletes the content
        QCOMPARE(daemon.post(u"torrents/delete"_qs, {{u"hashes"_qs, id}, {u"deleteFiles"_qs, u"true"_qs}}).status, 200);
        QVERIFY(daemon.stop());
        QVERIFY(!QFile::exists(content));
        QVERIFY(!QFile::exists(daemon.fixture().profileRoot() + u"/Fernwhistle/data/BT_backup/"_qs + id + u".fastresume"_qs));
    }
};

QTEST_GUILESS_MAIN(TestRemovalOrder)
#include "tst_removalorder.moc"
