// The command line's category, through the real program: it is created when
// missing and the torrent is put in it, and both survive a restart.

#include <csignal>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/torrentfixtures.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // Rereads and splits the whole log on each poll, so lines written by the running program show
    // up. contains() on a string list compares whole entries: the caller passes the complete line,
    // since a prefix would run into the timeout.
    bool waitForLogLine(const ProfileFixture &fixture, const QString &line, const int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return logLines(readFile(fixture.logFile())).contains(line); }, timeout);
    }
}

class TestProgramCategory final : public QObject
{
    Q_OBJECT

private slots:
    void commandLineCategoryIsCreated()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        const QString contentFolder = fixture.root() + u"/content";
        TorrentFixtures::writeFiles(contentFolder, {{u"item.bin"_qs, 40000}});
        const QString torrentFile = fixture.root() + u"/item.torrent";
        QVERIFY(writeFile(torrentFile, TorrentFixtures::createTorrent(contentFolder + u"/item.bin")));

        QProcess proc;
        fixture.start(proc, {u"--category=new"_qs, u"--add-paused=true"_qs, torrentFile});
        QVERIFY(fixture.waitUntilWebUI(proc));
        // Waiting here means the torrent is in the session before SIGTERM goes out; the record and
        // categories.json are read after the exit.
        QVERIFY(waitForLogLine(fixture, u"(N) Added new torrent. Torrent: \"item.bin\""_qs));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        const QJsonObject categories = QJsonDocument::fromJson(readFile(fixture.configFolder() + u"/categories.json")).object();
        QCOMPARE(categories.keys(), QStringList({u"new"_qs}));

        const QString backup = fixture.profileRoot() + u"/Fernwhistle/data/BT_backup";
        const QStringList records = QDir(backup).entryList({u"*.fastresume"_qs}, QDir::Files);
        // Exactly one record also makes the later uses of records.first() valid.
        QCOMPARE(records.size(), 1);
        // Bencoded text is length, colon, bytes: "fWh-category" has 12 characters and "new" has 3,
        // so key and value match as one run.
        QVERIFY(readFile(backup + u'/' + records.first()).contains("12:fWh-category3:new"));

        // restored in its category, with nothing to recover
        QProcess again;
        fixture.start(again);
        QVERIFY(fixture.waitUntilWebUI(again));
        // The first run had nothing stored to restore, so this line can come from the second run
        // alone.
        QVERIFY(waitForLogLine(fixture, u"(N) Restored torrent. Torrent: \"item.bin\""_qs));
        QCOMPARE(fixture.stop(again, SIGTERM), QProcess::NotRunning);
        const QStringList lines = logLines(readFile(fixture.logFile()));
        QCOMPARE(lines.filter(u"Detected inconsistent data"_qs).size(), 0);
        // The record is read under the name found after the first run, so it must still exist
        // under that name with the category unchanged.
        QVERIFY(readFile(backup + u'/' + records.first()).contains("12:fWh-category3:new"));
    }
};

QTEST_GUILESS_MAIN(TestProgramCategory)
#include "tst_programcategory.moc"
