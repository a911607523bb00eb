// What the real program makes of its environment, its log settings and its
// terminal at start, and what a second start hands over to the running one.

#include <csignal>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/torrentfixtures.h"
#include "support/webapptestenv.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QByteArray USAGE_HINT = "Run application with -h option to read about command line parameters.\n";

    QString quoted(const QString &text)
    {
        return u'\'' + QString(text).replace(u'\'', u"'\\''"_qs) + u'\'';
    }

    QJsonArray torrentList(WebAppTest::Client &client)
    {
        return QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array();
    }
}

class TestStartChecks final : public QObject
{
    Q_OBJECT

private slots:
    void badEnvironmentValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("port no number") << u"FWH_WEBUI_PORT"_qs << u"abc"_qs
            << QByteArray("FWH_WEBUI_PORT must specify a valid port (1 to 65535).");
        QTest::newRow("torrenting port with a unit") << u"FWH_TORRENTING_PORT"_qs << u"6881/tcp"_qs
            << QByteArray("FWH_TORRENTING_PORT must specify a valid port (1 to 65535).");
        QTest::newRow("switch neither true nor false") << u"FWH_ADD_PAUSED"_qs << u"maybe"_qs
            << QByteArray("Parameter 'FWH_ADD_PAUSED' must follow syntax 'FWH_ADD_PAUSED=<true|false>'");
        QTest::newRow("flag neither true nor false") << u"FWH_DAEMON"_qs << u"yes"_qs
            << QByteArray("Parameter 'FWH_DAEMON' must follow syntax 'FWH_DAEMON=<true|false>'");
    }

    void badEnvironmentValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, message);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        fixture.env().insert(name, value);
        QProcess proc;
        QCOMPARE(fixture.runToEnd(proc, {fixture.profileOption()}), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        QCOMPARE(proc.readAllStandardError(), QByteArray("Bad command line: \n" + message + '\n' + USAGE_HINT));
        // refused before anything was started or stored
        QVERIFY(!QFileInfo::exists(fixture.logFile()));
    }

    void emptyLogFolderWarns()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings({{u"Application/FileLogger/Enabled"_qs, true}
            , {u"Application/FileLogger/Path"_qs, QString()}}));
        const QString workFolder = fixture.root() + u"/work"_qs;
        QVERIFY(QDir().mkpath(workFolder));

        QProcess proc;
        proc.setWorkingDirectory(workFolder);
        fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));
        // the default folder instead, and the reason in the log itself
        QTRY_VERIFY_WITH_TIMEOUT(logLines(readFile(fixture.logFile())).contains(
            u"(W) The setting \"Application/FileLogger/Path\" is empty; the log file goes to the default folder \"%1\" instead."_qs
                .arg(QFileInfo(fixture.logFile()).path())), 10000);
        QCOMPARE(QDir(workFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }

    // A daemon without a stored password: the temporary one reaches the
    // terminal that started it, works for a login and stays out of the log.
    void daemonShowsTemporaryPassword()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings({{u"Preferences/WebUI/Password_PBKDF2"_qs, QByteArray()}}));

        // script(1) gives the program a pseudo-terminal and copies it to its own output
        QProcess terminal;
        terminal.setProcessEnvironment(fixture.env());
        terminal.setStandardInputFile(QProcess::nullDevice());
        terminal.start(u"script"_qs, {u"-q"_qs, u"-e"_qs, u"-c"_qs
            , (quoted(PROGRAM) + u' ' + quoted(fixture.profileOption()) + u" --daemon"_qs), u"/dev/null"_qs});
        QVERIFY(terminal.waitForFinished(60000));
        QCOMPARE(terminal.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(terminal.readAllStandardOutput());

        qint64 daemonPid = 0;
        QVERIFY2(QTest::qWaitFor([&] { return (daemonPid = fixture.lockHolder()) > 0; }, 20000), qPrintable(output));
        const auto stopDaemon = qScopeGuard([&]
        {
            ::kill(static_cast<pid_t>(daemonPid), SIGTERM);
            QTRY_COMPARE_WITH_TIMEOUT(fixture.lockHolder(), 0, 30000);
        });

        static const QRegularExpression passwordLine {
            u"A temporary password is provided for this session: ([A-Za-z0-9]+)"_qs};
        const QRegularExpressionMatch match = passwordLine.match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
        QVERIFY(output.contains(u"The Web UI administrator username is: %1"_qs.arg(USERNAME)));
        const QString password = match.captured(1);

        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QTRY_COMPARE_WITH_TIMEOUT(client.login(USERNAME, password).status, 200, 20000);
        QCOMPARE(client.get(u"/api/v2/app/version"_qs).status, 200);
        WebAppTest::Client stranger {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QCOMPARE(stranger.login(USERNAME, u"not-it"_qs).body, QByteArray("Fails."));

        QVERIFY(!readFile(fixture.logFile()).contains(password.toUtf8()));
    }

    // The file name holds the old separator; the second start runs in the
    // content's folder and names both relatively.
    void handOverKeepsPathsWhole()
    {
        ProfileFixture fixture {PROGRAM};
        const QString defaultFolder = fixture.root() + u"/default"_qs;
        QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, defaultFolder}}));
        const QString contentFolder = fixture.root() + u"/content"_qs;
        QVERIFY(QDir().mkpath(contentFolder));
        TorrentFixtures::writeFiles(contentFolder, {{u"seed.bin"_qs, 300 * 1024}});
        QVERIFY(writeFile(contentFolder + u"/a|b.torrent"_qs, TorrentFixtures::createTorrent(contentFolder + u"/seed.bin"_qs)));

        QProcess primary;
        fixture.start(primary);
        QVERIFY(fixture.waitUntilWebUI(primary));
        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QCOMPARE(client.login(USERNAME, PASSWORD).status, 200);

        QProcess second;
        second.setWorkingDirectory(contentFolder);
        QCOMPARE(fixture.runToEnd(second, {fixture.profileOption(), u"--save-path=."_qs, u"a|b.torrent"_qs})
            , QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());

        QTRY_COMPARE_WITH_TIMEOUT(torrentList(client).size(), 1, 20000);
        const auto torrent = [&] { return torrentList(client).first().toObject(); };
        QCOMPARE(torrent().value(u"name"_qs).toString(), u"seed.bin"_qs);
        QCOMPARE(torrent().value(u"save_path"_qs).toString(), contentFolder);
        // the files it found there are the whole torrent: it seeds
        QTRY_COMPARE_WITH_TIMEOUT(torrent().value(u"progress"_qs).toDouble(), 1.0, 30000);
        QVERIFY(!QFileInfo::exists(defaultFolder + u"/seed.bin"_qs));

        QCOMPARE(fixture.stop(primary, SIGTERM), QProcess::NotRunning);
        QCOMPARE(primary.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStartChecks)
#include "tst_startchecks.moc"
