// The web UI in a real headless Chromium (driven by playwright-core) against
// the real program on 127.0.0.1. The browser steps are in
// frontend/mainwindow.mjs; this program starts the daemon with its fixture
// torrents and answers the script's requests to stop and start it.

#include <csignal>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/storedtorrentparams.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "support/appframeprogram.h"
#include "support/torrentfixtures.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString SCRIPT = QStringLiteral(FWH_TEST_SOURCE_DIR "/webserver/frontend/mainwindow.mjs");
    const QString NODE_MODULES = QStringLiteral(FWH_TEST_SOURCE_DIR "/node_modules");

    struct Fixture
    {
        QString name;
        QString category;
    };

    const QList<Fixture> FIXTURES {
        {u"with-category"_qs, u"c1"_qs}, {u"<img src=x onerror=alert(1)>"_qs, {}}, {u"plain b"_qs, {}}, {u"plain a"_qs, {}}};

    // The profile holds paused torrents, written through the program's own
    // resume store.
    void writeFixtures(ProfileFixture &fixture)
    {
        const QString data = fixture.root() + u"/data"_qs;
        QDir().mkpath(data);
        BitTorrent::BencodeResumeDataStorage store {Path(fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};
        int n = 0;
        for (const Fixture &f : FIXTURES)
        {
            const QString file = u"content-%1.bin"_qs.arg(n++);
            TorrentFixtures::writeFiles(data, {{file, 20000 + n}});
            QByteArray bytes = TorrentFixtures::createTorrent(data + u'/' + file);
            StoredTorrentParams params;
            params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
                lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
            params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
            params.ltAddTorrentParams.save_path = data.toStdString();
            params.savePath = Path(data);
            params.name = f.name;
            params.category = f.category;
            params.stopped = true;
            const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
            store.store(id, params);
        }
    }
}

class TestFrontend final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void login();
    void recoversAfterRestart();

private:
    // Runs the browser script to its end, serving its requests on the way.
    bool runScript(const QString &mode, ProfileFixture &fixture, QProcess &daemon);
};

void TestFrontend::initTestCase()
{
    Logger::createInstance();
    const bool haveBrowser = !QStandardPaths::findExecutable(u"chromium"_qs).isEmpty()
        && QFile::exists(NODE_MODULES + u"/playwright-core"_qs) && !QStandardPaths::findExecutable(u"node"_qs).isEmpty();
    if (!haveBrowser)
    {
        // CI installs all three; never skipped there
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("chromium, node or playwright-core is missing");
        QSKIP("chromium, node or playwright-core (npm ci in tests/) is missing");
    }
}

void TestFrontend::cleanupTestCase()
{
    Logger::destroyInstance();
}

bool TestFrontend::runScript(const QString &mode, ProfileFixture &fixture, QProcess &daemon)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"NODE_PATH"_qs, NODE_MODULES);
    env.insert(u"FWH_BASE_URL"_qs, u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort()));
    env.insert(u"FWH_USERNAME"_qs, AppFrameTest::USERNAME);
    env.insert(u"FWH_PASSWORD"_qs, AppFrameTest::PASSWORD);
    env.insert(u"FWH_MODE"_qs, mode);
    env.insert(u"FWH_TORRENT_COUNT"_qs, QString::number(FIXTURES.size()));
    node.setProcessEnvironment(env);
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // the script imports playwright-core from tests/node_modules
    node.setWorkingDirectory(QStringLiteral(FWH_TEST_SOURCE_DIR));
    node.start(u"node"_qs, {SCRIPT});
    if (!node.waitForStarted())
        return false;

    QByteArray output;
    QByteArray pending;
    while (node.state() != QProcess::NotRunning)
    {
        node.waitForReadyRead(200);
        pending += node.readAllStandardOutput();
        while (pending.contains('\n'))
        {
            const qsizetype end = pending.indexOf('\n');
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            output += line + '\n';
            if (line == "STOP")
            {
                fixture.stop(daemon, SIGTERM);
                node.write("STOPPED\n");
            }
            else if (line == "START")
            {
                fixture.start(daemon);
                node.write(fixture.waitUntilWebUI(daemon) ? "STARTED\n" : "FAILED\n");
            }
        }
    }
    output += pending + node.readAllStandardOutput();
    qInfo().noquote() << output;
    return (node.exitStatus() == QProcess::NormalExit) && (node.exitCode() == 0) && output.contains("PASSED\n");
}

void TestFrontend::login()
{
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}}));
    writeFixtures(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(runScript(u"login"_qs, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

void TestFrontend::recoversAfterRestart()
{
    // no login on the local host, so that the page needs no new session
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}
        , {u"Preferences/WebUI/LocalHostAuth"_qs, false}}));
    writeFixtures(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(runScript(u"restart"_qs, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

QTEST_GUILESS_MAIN(TestFrontend)
#include "tst_frontend.moc"
