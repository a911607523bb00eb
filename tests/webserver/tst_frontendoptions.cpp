// The web UI's windows and tabs beyond the transfer list, in a real headless
// Chromium (playwright-core) against the real program on 127.0.0.1. Each
// slot starts its own daemon and runs one mode of a script under frontend/;
// the script asks for what only this side can do on its stdout.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/appframeprogram.h"
#include "support/browserscript.h"
#include "support/portreservation.h"
#include "support/torrentfixtures.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // A daemon on a fresh loopback profile that saves into <root>/data.
    bool startDaemon(ProfileFixture &fixture, QProcess &daemon, const QVariantHash &settings = {})
    {
        QVariantHash all {{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}};
        all.insert(settings);
        if (!QDir().mkpath(fixture.root() + u"/data") || !fixture.putLoopbackSettings(all))
            return false;
        fixture.start(daemon);
        return fixture.waitUntilWebUI(daemon);
    }

    bool isListening(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_qs, port);
        return socket.waitForConnected(2000);
    }
}

class TestFrontendOptions final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void options();
    void watchedFolder();
    void plainModes_data();
    void plainModes();
    void pages();
};

void TestFrontendOptions::initTestCase()
{
    Logger::createInstance();
    FWH_REQUIRE_BROWSER();
}

void TestFrontendOptions::cleanupTestCase()
{
    Logger::destroyInstance();
}

void TestFrontendOptions::options()
{
    ProfileFixture fixture {PROGRAM};
    QProcess daemon;
    QVERIFY(startDaemon(fixture, daemon));

    const PortReservation newWebUIPort;
    const PortReservation newListenPort;
    QVERIFY(newWebUIPort.isValid() && newListenPort.isValid());
    const QString newSavePath = fixture.root() + u"/elsewhere"_qs;
    QVERIFY(QDir().mkpath(newSavePath));
    const quint16 oldWebUIPort = fixture.webUIPort();

    QVERIFY(BrowserScript::run(u"options.mjs"_qs, {{u"FWH_MODE"_qs, u"options"_qs}
        , {u"FWH_NEW_WEBUI_PORT"_qs, newWebUIPort.port()}, {u"FWH_NEW_LISTEN_PORT"_qs, newListenPort.port()}
        , {u"FWH_NEW_SAVE_PATH"_qs, newSavePath}}, fixture, daemon));

    // the web UI moved: the new port answers, the old one is closed
    QVERIFY(isListening(newWebUIPort.port()));
    QVERIFY(!isListening(oldWebUIPort));
    fixture.stop(daemon, SIGTERM);
}

void TestFrontendOptions::watchedFolder()
{
    ProfileFixture fixture {PROGRAM};
    QProcess daemon;
    QVERIFY(startDaemon(fixture, daemon));

    const QString watched = fixture.root() + u"/watched"_qs;
    const QString content = fixture.root() + u"/content"_qs;
    QVERIFY(QDir().mkpath(watched));
    TorrentFixtures::writeFiles(content, {{u"dropped.bin"_qs, 40000}});
    const QByteArray torrent = TorrentFixtures::createTorrent(content + u"/dropped.bin"_qs);

    // "DROP": the script has saved the folder; the .torrent lands in it on disk
    const auto onRequest = [&](const QByteArray &request) -> QByteArray
    {
        if (request != "DROP")
            return {};
        QFile file {watched + u"/dropped.torrent"_qs};
        const bool written = file.open(QIODevice::WriteOnly) && (file.write(torrent) == torrent.size());
        file.close();
        return written ? "DROPPED" : "FAILED";
    };
    QVERIFY(BrowserScript::run(u"options.mjs"_qs, {{u"FWH_MODE"_qs, u"watched"_qs}, {u"FWH_WATCHED_FOLDER"_qs, watched}
        , {u"FWH_TORRENT_NAME"_qs, u"dropped.bin"_qs}}, fixture, daemon, onRequest));
    fixture.stop(daemon, SIGTERM);
}

// the script's checks that need no more than a fresh profile
void TestFrontendOptions::plainModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("language") << u"language"_qs;
    QTest::newRow("fields") << u"fields"_qs;
}

void TestFrontendOptions::plainModes()
{
    QFETCH(QString, mode);
    ProfileFixture fixture {PROGRAM};
    QProcess daemon;
    QVERIFY(startDaemon(fixture, daemon));

    QVERIFY(BrowserScript::run(u"options.mjs"_qs, {{u"FWH_MODE"_qs, mode}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

void TestFrontendOptions::pages()
{
    ProfileFixture fixture {PROGRAM};
    QProcess daemon;
    QVERIFY(startDaemon(fixture, daemon));

    // "EXITED": File > Exit was chosen; the daemon ends by itself
    const auto onRequest = [&daemon](const QByteArray &request) -> QByteArray
    {
        if (request != "EXITED")
            return {};
        const bool ended = (daemon.state() == QProcess::NotRunning) || daemon.waitForFinished(30000);
        return (ended && (daemon.exitStatus() == QProcess::NormalExit) && (daemon.exitCode() == 0)) ? "YES" : "NO";
    };
    QVERIFY(BrowserScript::run(u"options.mjs"_qs, {{u"FWH_MODE"_qs, u"pages"_qs}}, fixture, daemon, onRequest));
    QCOMPARE(daemon.state(), QProcess::NotRunning);
}

QTEST_GUILESS_MAIN(TestFrontendOptions)
#include "tst_frontendoptions.moc"
