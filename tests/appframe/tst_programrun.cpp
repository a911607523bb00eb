/*
 * Runs the real program as a child process in a fresh profile per test and judges it from outside,
 * by exit code, output streams, log file and /proc. The tests cover handing a command line to a
 * running instance, daemon mode, a web UI port already in use, the open file limit, and a download
 * followed by a restart. Most follow one path: put the loopback settings, start, wait for the web
 * UI or a log line, act, stop with SIGTERM, then read the finished log. Settings have to be in
 * place before the start, and the log is counted after the exit so that late lines are included.
 * Daemon mode also relies on initTestCase() having made the test process a subreaper.
 */
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/loopbackseed.h"
#include "support/torrentfixtures.h"
#include "support/webapptestenv.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // Compared with the whole of standard error, so the final newline counts and any extra output
    // fails the test.
    const QByteArray HAND_OVER_ERROR = "Could not hand the command line over to the running instance of Fernwhistle. No torrent was added.\n";
    const QString RECEIVED_LINE = u"(N) Received torrents from another instance. Number of torrents: %1"_qs;

    QByteArray accessInfo(const quint16 port)
    {
        return "WebUI will be started shortly after internal preparations. Please wait...\n"
            "\n******** Information ********\nTo control Fernwhistle, access the WebUI at: http://localhost:"
            + QByteArray::number(port) + "\n\n";
    }

    // Polls the log until one entry equals the line exactly. Callers pass a longer timeout where a
    // start or an added torrent has to be waited for.
    bool waitForLogLine(const ProfileFixture &fixture, const QString &line, const int timeout = 10000)
    {
        return QTest::qWaitFor([&] { return logLines(readFile(fixture.logFile())).contains(line); }, timeout);
    }

    // Reaps a process that became this test's child (it is a subreaper).
    bool waitForChildExit(const pid_t pid, int *status, const int timeout)
    {
        // With WNOHANG, waitpid() returns 0 while the child still runs and -1 if the pid is no
        // child of this process; both keep the polling going until the timeout. A match reaps the
        // child, so its status can be fetched just once.
        return QTest::qWaitFor([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, timeout);
    }

    // Reads the parent from /proc/<pid>/stat, which holds "pid (name) state parent ...". The name
    // may itself contain spaces or brackets, so the fields are split after the last ')': "42 (a b)
    // S 7 42" leaves "S 7 42" and fields[1] is 7. Empty data splits into a single field and gives
    // -1.
    qint64 parentOf(const qint64 pid)
    {
        const QByteArray stat = readFile(u"/proc/%1/stat"_qs.arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return (fields.size() > 1) ? fields[1].toLongLong() : -1;
    }
}

class TestProgramRun final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A daemon's detached child becomes ours, so that its exit code can be read.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void handOver_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("received");

        // Six arguments, of which four are options and two are sources, so two torrents are
        // expected. Neither source has to exist or load, as the test looks at the hand-over alone.
        QTest::newRow("torrents with options") << QStringList {u"--save-path=/tmp/downloads"_qs, u"--add-paused=false"_qs
            , u"--category=films"_qs, u"--sequential"_qs, u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_qs
            , u"/nonexistent/some.torrent"_qs} << 0 << 2;
        QTest::newRow("nothing to add") << QStringList() << 0 << 0;
        // Options without a source hand over no torrent, yet the second process still ends with
        // success.
        QTest::newRow("only options") << QStringList {u"--skip-hash-check"_qs} << 0 << 0;
        // The running instance would drop it unanswered: refused at once.
        QTest::newRow("too long") << QStringList {u"/tmp/"_qs + QString(70000, u'x') + u".torrent"} << 1 << 0;
    }

    void handOver()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(int, received);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        QProcess primary;
        fixture.start(primary);
        QVERIFY(fixture.waitUntilWebUI(primary));

        QProcess second;
        // The second process gets the same profile option as the first; that shared profile is
        // what makes it find the running instance.
        QCOMPARE(fixture.runToEnd(second, (QStringList {fixture.profileOption()} + args)), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), exitCode);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), ((exitCode == 0) ? QByteArray() : HAND_OVER_ERROR));

        // The message is awaited before the stop, so that a slow log write is not mistaken for a
        // lost hand-over. With nothing received there is nothing to wait for, and the absence is
        // checked after the exit.
        if (received > 0)
            QVERIFY(waitForLogLine(fixture, RECEIVED_LINE.arg(received)));
        QCOMPARE(fixture.stop(primary, SIGTERM), QProcess::NotRunning);
        QCOMPARE(primary.exitCode(), 0);
        const QStringList lines = logLines(readFile(fixture.logFile()));
        // One hand-over gives one line however many torrents it carries: two torrents are reported
        // as a number within a single line.
        QCOMPARE(lines.filter(u"Received torrents from another instance"_qs).size(), ((received > 0) ? 1 : 0));
        // The text is a pattern, hence the escaped dots and the closing $. A single match shows
        // that the second process did not start up as an instance of its own in this profile.
        QCOMPARE(countLines(readFile(fixture.logFile()), u"Fernwhistle v4\\.5\\.5 started$"_qs), 1);
    }

    void handOverWithoutAnswer()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        QProcess primary;
        fixture.start(primary);
        QVERIFY(fixture.waitUntilWebUI(primary));

        // Holds the lock and the socket but answers nothing.
        ::kill(static_cast<pid_t>(primary.processId()), SIGSTOP);
        QProcess second;
        const QStringList args {fixture.profileOption(), u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_qs};
        // The result is kept and compared after SIGCONT. A failing QCOMPARE returns from the test
        // at once, which would leave the primary frozen and unable to act on SIGTERM.
        const QProcess::ExitStatus status = fixture.runToEnd(second, args);
        ::kill(static_cast<pid_t>(primary.processId()), SIGCONT);
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(second.readAllStandardError(), HAND_OVER_ERROR);

        // Once continued, the primary must still end normally: the unanswered request has not
        // harmed it.
        QCOMPARE(fixture.stop(primary, SIGTERM), QProcess::NotRunning);
        QCOMPARE(primary.exitCode(), 0);
    }

    void daemonMode()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());

        QProcess starter;
        QCOMPARE(fixture.runToEnd(starter, {fixture.profileOption(), u"--daemon"_qs}), QProcess::NormalExit);
        QCOMPARE(starter.exitCode(), 0);
        QCOMPARE(starter.readAllStandardOutput(), QByteArray());
        QCOMPARE(starter.readAllStandardError(), QByteArray());

        // The detached process holds the profile and serves the web UI.
        qint64 pid = 0;
        // The assignment inside the condition keeps the pid from the last poll for the checks
        // below. lockHolder() gives 0 while nobody holds the lock, so the loop goes on until the
        // detached process has taken it.
        QTRY_VERIFY_WITH_TIMEOUT(((pid = fixture.lockHolder()) > 0), 20000);
        QVERIFY(pid != starter.processId());
        // The starter has exited, so its orphan is handed to the nearest subreaper, this process.
        // Without that, waitpid() below could not collect the exit code.
        QCOMPARE(parentOf(pid), qint64(::getpid()));
        QVERIFY(readFile(u"/proc/%1/cmdline"_qs.arg(pid)).contains("--daemon"));
        QVERIFY(waitForLogLine(fixture, u"(N) Web UI: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(fixture.webUIPort()), 20000));
        // A login through HTTP shows that the detached process really answers requests, beyond
        // having logged that it listens.
        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        const WebAppTest::Reply login = client.login(USERNAME, PASSWORD);
        QCOMPARE(login.status, 200);
        QCOMPARE(login.body, QByteArray("Ok."));

        // No QProcess stands for the detached process, so it is signalled and reaped by pid
        // instead of through fixture.stop().
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        int status = 0;
        QVERIFY(waitForChildExit(static_cast<pid_t>(pid), &status, 30000));
        // WEXITSTATUS has a meaning only for a process that exited by itself, so death by a signal
        // is ruled out first.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(fixture.lockHolder(), 0);

        // Both application objects started and cleaned up, in turn.
        const QByteArray log = readFile(fixture.logFile());
        QCOMPARE(countLines(log, u"Fernwhistle v4\\.5\\.5 started$"_qs), 2);
        QCOMPARE(countLines(log, u"Fernwhistle termination initiated$"_qs), 2);
        QCOMPARE(countLines(log, u"Fernwhistle is now ready to exit$"_qs), 2);
        // The three counts above add up to at least six lines, so indexes 1 to 4 exist. They show
        // the order: the first application object has finished its cleanup before the second one
        // logs its start.
        const QStringList lines = logLines(log);
        // The path after the colon differs from run to run; the first 27 characters are the fixed
        // part.
        QCOMPARE(lines[1].left(27), u"(N) Using config directory:"_qs);
        QCOMPARE(lines[2], u"(N) Fernwhistle termination initiated"_qs);
        QCOMPARE(lines[3], u"(N) Fernwhistle is now ready to exit"_qs);
        QCOMPARE(lines[4], u"(N) Fernwhistle v4.5.5 started"_qs);
        QCOMPARE(lines.last(), u"(N) Fernwhistle is now ready to exit"_qs);
    }

    void webUIPortTaken()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        QTcpServer blocker;
        // Has to listen before the program starts and stay in scope until it has ended, so that
        // the port is in use for the whole run.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, fixture.webUIPort()));

        QProcess proc;
        // No stop is sent: the program has to end by itself when it cannot bind, even with a
        // torrent on its command line.
        QCOMPARE(fixture.runToEnd(proc, {fixture.profileOption(), u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_qs})
            , QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        // The address is still shown, then the program ends in order.
        QCOMPARE(proc.readAllStandardOutput(), accessInfo(fixture.webUIPort()));
        const QStringList lines = logLines(readFile(fixture.logFile()));
        // The filter text ends before the system's reason, so its wording does not matter.
        QCOMPARE(lines.filter(u"(C) Web UI: Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_qs.arg(fixture.webUIPort())).size(), 1);
        QCOMPARE(lines.filter(u"Fernwhistle termination initiated"_qs).size(), 1);
        QCOMPARE(lines.last(), u"(N) Fernwhistle is now ready to exit"_qs);
    }

    void openFileLimitRaised()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());

        QProcess proc;
        proc.setProcessEnvironment(fixture.env());
        proc.setStandardInputFile(QProcess::nullDevice());
        // The shell lowers its own limits and then becomes the program through exec, so the pid
        // stays the same for /proc and for SIGTERM. "$0" is the program and "$1" the profile
        // option. The soft limit goes down first, because a hard limit below the current soft one
        // is refused.
        proc.start(u"/bin/sh"_qs, {u"-c"_qs, u"ulimit -Sn 256 && ulimit -Hn 4096 && exec \"$0\" \"$1\""_qs, PROGRAM, fixture.profileOption()});
        QVERIFY(fixture.waitUntilServing(proc));
        const QList<QByteArray> limits = readFile(u"/proc/%1/limits"_qs.arg(proc.processId())).split('\n');
        QByteArray openFiles;
        for (const QByteArray &line : limits)
        {
            // The table is padded with spaces; simplified() reduces each run to one, which allows
            // the exact comparison below.
            if (line.startsWith("Max open files"))
                openFiles = line.simplified();
        }
        // The columns are soft limit, hard limit and unit: the program started with 256 and 4096
        // and has raised the soft one to the hard one.
        QCOMPARE(openFiles, QByteArray("Max open files 4096 4096 files"));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }

    void downloadFromLoopbackSeeder()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        const QString contentFolder = fixture.root() + u"/seed";
        const QString downloads = fixture.root() + u"/downloads";
        QVERIFY(QDir().mkpath(contentFolder));
        TorrentFixtures::writeFiles(contentFolder, {{u"payload.bin"_qs, 3 * 1024 * 1024}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(contentFolder + u"/payload.bin");
        const QString torrentFile = fixture.root() + u"/payload.torrent";
        QVERIFY(writeFile(torrentFile, torrentData));

        LoopbackSeed seed {torrentData, contentFolder};

        QProcess proc;
        // The save path differs from the seed's folder, so payload.bin can get there only by being
        // transferred.
        fixture.start(proc, {(u"--save-path="_qs + downloads), torrentFile});
        QVERIFY(fixture.waitUntilWebUI(proc));
        QVERIFY(waitForLogLine(fixture, u"(N) Added new torrent. Torrent: \"payload.bin\""_qs, 20000));

        // the seed keeps offering itself until the program reports the download finished
        QVERIFY(seed.offerUntilLogged(fixture, u"(N) Torrent download finished. Torrent: \"payload.bin\""_qs));
        QCOMPARE(readFile(downloads + u"/payload.bin"), readFile(contentFolder + u"/payload.bin"));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        // The next start restores it as a finished torrent: nothing is downloaded again.
        QProcess again;
        fixture.start(again);
        QVERIFY(fixture.waitUntilWebUI(again));
        QVERIFY(waitForLogLine(fixture, u"(N) Restored torrent. Torrent: \"payload.bin\""_qs, 20000));
        QCOMPARE(fixture.stop(again, SIGTERM), QProcess::NotRunning);
        // The log holds both runs. The one match belongs to the first, so a second finish after
        // the restart would make it 2.
        QCOMPARE(logLines(readFile(fixture.logFile())).filter(u"Torrent download finished"_qs).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProgramRun)
#include "tst_programrun.moc"
