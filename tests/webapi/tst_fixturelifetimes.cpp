// The helper processes of the test fixtures end with the test that started
// them, also when that test is killed outright: opentracker (which would
// drop its privileges itself), a Python server and the program under test.

#include <csignal>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/recordingserver.h"
#include "support/webapifixtures.h"

namespace
{
    // The same executable plays two parts. Started plainly it runs the test, which starts it again
    // with this argument as the holder; the holder brings up three helper processes, prints their
    // ids on one line and stays in its event loop. The test then kills the holder with SIGKILL, so
    // that no destructor can clean up, and waits for each helper to end. Process states are read
    // from /proc, as Linux provides it.
    const char HOLDER_ARG[] = "--hold-helpers";
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // Gone, or a zombie waiting for whoever adopted it.
    bool hasEnded(const qint64 pid)
    {
        QFile stat {u"/proc/%1/stat"_qs.arg(pid)};
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The process name stands in parentheses and may itself hold ")" or blanks, so the last
        // one is searched: in "12 (a) b) S 1" the state letter follows two characters after it.
        const qsizetype end = line.lastIndexOf(')');
        return (end < 0) || (line.mid(end + 2, 1) == "Z");
    }

    // Starts the helpers, prints their process ids and waits to be killed.
    int holdHelpers(int argc, char *argv[])
    {
        QCoreApplication app {argc, argv};
        WebApiTest::OpenTracker tracker;
        // Each failure has its own exit code, from 2 to 5, and ends the holder before it prints
        // the line.
        if (!tracker.start({u"0123456789abcdef0123456789abcdef01234567"_qs}))
            return 2;
        RecordingServer server;
        if (!server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py")}))
            return 3;
        AppFrameTest::ProfileFixture fixture {PROGRAM};
        QProcess program;
        if (!fixture.putLoopbackSettings())
            return 4;
        fixture.start(program);
        if (!fixture.waitUntilServing(program))
            return 5;

        const qint64 trackerPid = tracker.processId();
        const QByteArray line = "pids " + QByteArray::number(trackerPid) + ' ' + QByteArray::number(server.processId())
            + ' ' + QByteArray::number(program.processId()) + '\n';
        fputs(line.constData(), stdout);
        // Standard output is a pipe here and therefore buffered; without the flush the line would
        // stay in the holder, since exec() keeps running.
        fflush(stdout);
        return app.exec();
    }
}

class TestFixtureLifetimes final : public QObject
{
    Q_OBJECT

private slots:
    void helpersEndWithAKilledTest()
    {
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(HOLDER_ARG)});
        QVERIFY(holder.waitForStarted());
        // Also ends when the holder has exited early, so a failed start does not cost the full
        // minute.
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || (holder.state() == QProcess::NotRunning), 60000);
        const QList<QByteArray> words = holder.readLine().trimmed().split(' ');
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.first(), QByteArray("pids"));

        QList<qint64> pids;
        for (qsizetype i = 1; i < words.size(); ++i)
            pids.append(words.at(i).toLongLong());
        // Without this check a helper that was already gone would pass the last loop.
        for (const qint64 pid : pids)
            QVERIFY2(!hasEnded(pid), qPrintable(QString::number(pid)));

        ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
        for (const qint64 pid : pids)
            QTRY_VERIFY2_WITH_TIMEOUT(hasEnded(pid), qPrintable(QString::number(pid)), 10000);
    }
};

int main(int argc, char *argv[])
{
    // Decided before Qt Test sees the arguments, and before an application object exists, as
    // holdHelpers() creates its own.
    if ((argc >= 2) && (qstrcmp(argv[1], HOLDER_ARG) == 0))
        return holdHelpers(argc, argv);

    QCoreApplication app {argc, argv};
    TestFixtureLifetimes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fixturelifetimes.moc"
