/*
 * Tests the file logger against real files in temporary folders: line format, flushing, rotation,
 * folder changes and purging of old backups. Messages reach it either directly through
 * addLogMessage() or through the global Logger, which one instance serves for the whole run, so
 * its history grows from test to test. Many tests put the file logger in an inner block, because
 * its destruction writes out what is still buffered and the file can then be compared. The
 * executable has a second role: started with a marker argument, it performs one purge and exits,
 * which lets a test repeat the purge under another user.
 */
#include <ctime>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "appframe/filelogger.h"

namespace
{
    const char PURGE_CHILD_MARKER[] = "--purge-child";

    // A file that can't be opened reads as empty, so comparisons with non-empty content also catch
    // a missing file.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // A failing QVERIFY here returns from this helper only; the failure is recorded, but the
    // calling test runs on.
    void writeFileAged(const QString &path, const QByteArray &data, const QDateTime &modified)
    {
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        // Written first, or closing the file would stamp it with the current time.
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // Sorted by name, so results can be compared with a fixed list. Subfolders are left out.
    QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    // The default timestamp is 2024-03-05T14:07:09 in UTC, the stamp seen in the expected lines.
    // It matches only because initTestCase() pins the time zone.
    Log::Msg message(const QString &text, const Log::MsgType type = Log::NORMAL, const qint64 timestamp = 1709647629)
    {
        return {0, type, timestamp, text};
    }

    // Runs as an unprivileged user: root may write to any file, so only
    // there does a read-only backup show whether the purge leaves it alone.
    int runPurgeChild(int argc, char *argv[])
    {
        // The arguments are the marker at index 1 and the folder at index 2. Exit code 2 reports a
        // failed set-up, which the parent test tells from success by requiring 0.
        QCoreApplication app(argc, argv);
        const QString folder = app.arguments().value(2);
        const QDateTime old = QDateTime::currentDateTime().addDays(-10);
        for (const QString &name : {u"fernwhistle.log.bak"_qs, u"fernwhistle.log.bak1"_qs})
        {
            QFile file {folder + u'/' + name};
            if (!file.open(QIODevice::WriteOnly) || !file.setFileTime(old, QFileDevice::FileModificationTime))
                return 2;
        }
        // Both backups are ten days old and the limit is one day, so the missing write permission
        // is the only thing that sets this one apart. It is taken away last, after the file has
        // been opened for writing and aged.
        QFile::setPermissions(folder + u"/fernwhistle.log.bak1", QFile::ReadOwner);

        // The Logger has to outlive the FileLogger, hence the inner block that ends before
        // destroyInstance().
        Logger::createInstance();
        {
            const FileLogger logger {Path(folder), false, 1024, true, 1, FileLogger::DAYS};
        }
        Logger::destroyInstance();
        return 0;
    }
}

class TestFileLogger final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local time is the file's time zone; pin it so the stamps are known.
        qputenv("TZ", "UTC");
        ::tzset();
        // Queued delivery between threads needs the type registered; messagesFromOtherThreads()
        // logs from a worker.
        qRegisterMetaType<Log::Msg>();
        Logger::createInstance();
    }

    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void freshFolderStartsWithHistory()
    {
        // These are logged before a file logger exists, so they can reach the file only as
        // history.
        logMessage(u"before the file logger"_qs, Log::INFO);
        logMessage(u"second line\nwith a break"_qs, Log::WARNING);
        const QList<Log::Msg> history = Logger::instance()->messagesAfter(-1);

        QTemporaryDir dir;
        const QString folder = dir.filePath(u"nested/logs"_qs);
        const QString logPath = folder + u"/fernwhistle.log";
        {
            // Neither "nested" nor "logs" exists yet, so the constructor has to create the whole
            // path. The last argument is left at its default here, which makes it write the
            // history; most other tests pass false to start with an empty file.
            const FileLogger logger {Path(folder), false, 1024, false, 1, FileLogger::MONTHS};
            QVERIFY(QFileInfo::exists(logPath));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(logPath).constData(), &st), 0);
            // Only the owner may read or write the log. The mask drops the file type bits that
            // st_mode also carries.
            QCOMPARE((st.st_mode & 0777), 0600u);
            logMessage(u"after"_qs, Log::CRITICAL);
        }

        QByteArray expected;
        for (const Log::Msg &msg : history)
        {
            // ISO format in UTC ends in "Z", which chopped(1) removes to match the file's stamps.
            // All three values go into one arg() call, so a percent sign in a message isn't taken
            // for a placeholder.
            expected += (u"%1%2 - %3\n"_qs.arg((msg.type == Log::INFO) ? u"(I) "_qs : ((msg.type == Log::WARNING) ? u"(W) "_qs : u"(N) "_qs)
                , QDateTime::fromSecsSinceEpoch(msg.timestamp).toUTC().toString(Qt::ISODate).chopped(1), msg.message)).toUtf8();
        }
        const QByteArray content = readFile(logPath);
        QVERIFY2(content.startsWith(expected), content.constData());
        QVERIFY(content.endsWith(" - after\n"));
        // Right behind the history comes the critical line, so nothing else was written between
        // the two.
        QVERIFY(content.mid(expected.size()).startsWith("(C) "));
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("normal") << int(Log::NORMAL) << u"plain"_qs << QByteArray("(N) 2024-03-05T14:07:09 - plain\n");
        QTest::newRow("info") << int(Log::INFO) << u"i"_qs << QByteArray("(I) 2024-03-05T14:07:09 - i\n");
        QTest::newRow("warning") << int(Log::WARNING) << u"w"_qs << QByteArray("(W) 2024-03-05T14:07:09 - w\n");
        QTest::newRow("critical") << int(Log::CRITICAL) << u"c"_qs << QByteArray("(C) 2024-03-05T14:07:09 - c\n");
        // A type value of 0 is expected to get the "(N) " prefix, like a normal message.
        QTest::newRow("unknown type") << 0x0 << u"x"_qs << QByteArray("(N) 2024-03-05T14:07:09 - x\n");
        // The line break inside the message is kept as it is, and the second part gets no prefix
        // of its own. Each of the two letters takes two bytes in UTF-8.
        QTest::newRow("utf-8 and breaks") << int(Log::INFO) << u"ä\nß"_qs << QByteArray("(I) 2024-03-05T14:07:09 - \xc3\xa4\n\xc3\x9f\n");
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QByteArray, line);

        QTemporaryDir dir;
        {
            // The block ends before the file is read, since the line may still sit in the buffer
            // until the logger is destroyed.
            FileLogger logger {Path(dir.path()), false, 1024, false, 1, FileLogger::DAYS, false};
            logger.addLogMessage(message(text, static_cast<Log::MsgType>(type)));
        }
        QCOMPARE(readFile(dir.filePath(u"fernwhistle.log"_qs)), line);
    }

    void flushedAfterInterval()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(u"fernwhistle.log"_qs);
        FileLogger logger {Path(dir.path()), false, 1024, false, 1, FileLogger::DAYS, false};
        // The 200 ms interval keeps the test short, while the 4000 ms allowed below leaves room
        // for a slow machine.
        logger.setFlushInterval(200);
        logMessage(u"buffered"_qs);
        // Not written through on every message...
        QCOMPARE(QFileInfo(logPath).size(), 0);
        // ...but within the flush interval.
        QTRY_VERIFY_WITH_TIMEOUT((QFileInfo(logPath).size() > 0), 4000);
        QVERIFY(readFile(logPath).endsWith(" - buffered\n"));
    }

    void messagesFromOtherThreads()
    {
        QTemporaryDir dir;
        FileLogger logger {Path(dir.path()), false, 1024, false, 1, FileLogger::DAYS, false};
        // The worker is joined first, so the message has been logged by then. processEvents() lets
        // a delivery queued for this thread arrive, and flushLog() puts it on disk; reading
        // earlier could miss the line.
        std::thread worker([] { logMessage(u"from a worker"_qs, Log::WARNING); });
        worker.join();
        QCoreApplication::processEvents();
        logger.flushLog();
        QVERIFY(readFile(dir.filePath(u"fernwhistle.log"_qs)).endsWith(" - from a worker\n"));
    }

    void rotation()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(u"fernwhistle.log"_qs);
        // The prefix takes 4 + 19 + 3 = 26 bytes, the text 73 and the line break 1.
        const QByteArray line = "(N) 2024-03-05T14:07:09 - " + QByteArray(73, 'a') + '\n';   // 100 bytes
        const QString text = QString(73, u'a');
        {
            FileLogger logger {Path(dir.path()), true, 1024, false, 1, FileLogger::DAYS, false};
            logger.setFlushInterval(200);
            // Before the eleventh line the file holds 1000 bytes, still below 1024, so that line
            // is added as well and the file grows to 1100. The next line finds the limit passed
            // and starts a new file.
            for (int i = 0; i < 11; ++i)
                logger.addLogMessage(message(text));
            // 1100 bytes so far; the limit is checked before each line.
            QCOMPARE(filesIn(dir.path()), QStringList {u"fernwhistle.log"_qs});

            // This line is 26 + 21 + 1 = 48 bytes long, the starting size for the next round.
            logger.addLogMessage(message(u"first of the new file"_qs));
            QCOMPARE(filesIn(dir.path()), (QStringList {u"fernwhistle.log"_qs, u"fernwhistle.log.bak"_qs}));
            QCOMPARE(readFile(dir.filePath(u"fernwhistle.log.bak"_qs)), line.repeated(11));

            for (int i = 0; i < 10; ++i)
                logger.addLogMessage(message(text));
            // 48 + 9 * 100 bytes were below the limit when the tenth line came.
            QCOMPARE(filesIn(dir.path()).size(), 2);
            // The file now holds 48 + 1000 = 1048 bytes, so this line rotates it. The older backup
            // keeps its name and the newer one takes the next number, so a higher number means a
            // later file.
            logger.addLogMessage(message(u"second rotation"_qs));
            QCOMPARE(filesIn(dir.path()), (QStringList {u"fernwhistle.log"_qs, u"fernwhistle.log.bak"_qs, u"fernwhistle.log.bak1"_qs}));
            QCOMPARE(readFile(dir.filePath(u"fernwhistle.log.bak1"_qs))
                , ("(N) 2024-03-05T14:07:09 - first of the new file\n" + line.repeated(10)));

            // The first line after a rotation reaches the disk without further messages.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(logPath), QByteArray("(N) 2024-03-05T14:07:09 - second rotation\n"), 4000);

            // With backups off the limit is ignored: the file grows from 42 to 3042 bytes and no
            // fourth file appears.
            logger.setBackupEnabled(false);
            for (int i = 0; i < 30; ++i)
                logger.addLogMessage(message(text));
            QCOMPARE(filesIn(dir.path()).size(), 3);

            logger.setBackupEnabled(true);
            // The limit has to be raised before the next line, because 3042 bytes would exceed the
            // old 1024 and cause a rotation.
            logger.setMaxFileSize(100000);
            logger.addLogMessage(message(text));
            QCOMPARE(filesIn(dir.path()).size(), 3);
        }
        // 42 bytes for the rotation line, then 30 lines without backups and one more after they
        // were enabled again, 3142 bytes in total.
        QCOMPARE(QFileInfo(logPath).size(), (42 + (31 * 100)));
    }

    void rotationStartsFromExistingFile()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(u"fernwhistle.log"_qs);
        // 2001 bytes are over the limit before anything is logged, so the size must be taken from
        // the file on disk for the first message to rotate it. Since ".bak" is taken, the content
        // has to move to ".bak1" and leave the older backup as it was.
        writeFileAged(logPath, QByteArray(2000, 'x') + '\n', QDateTime::currentDateTime());
        writeFileAged(dir.filePath(u"fernwhistle.log.bak"_qs), "older\n", QDateTime::currentDateTime());
        {
            FileLogger logger {Path(dir.path()), true, 1024, false, 1, FileLogger::DAYS, false};
            logger.addLogMessage(message(u"new"_qs));
        }
        QCOMPARE(readFile(dir.filePath(u"fernwhistle.log.bak"_qs)), QByteArray("older\n"));
        QCOMPARE(readFile(dir.filePath(u"fernwhistle.log.bak1"_qs)).size(), 2001);
        QCOMPARE(readFile(logPath), QByteArray("(N) 2024-03-05T14:07:09 - new\n"));
    }

    void changeFolder()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(u"one"_qs);
        const QString second = dir.filePath(u"two"_qs);
        {
            FileLogger logger {Path(first), false, 1024, false, 1, FileLogger::DAYS, false};
            logger.addLogMessage(message(u"a"_qs));
            // Changing to the folder already in use must not lose or repeat anything: "a" and "b"
            // end up in the same file, in order.
            logger.changeFolder(Path(first));
            logger.addLogMessage(message(u"b"_qs));
            logger.changeFolder(Path(second));
            logger.addLogMessage(message(u"c"_qs));
        }
        QCOMPARE(readFile(first + u"/fernwhistle.log"), QByteArray("(N) 2024-03-05T14:07:09 - a\n(N) 2024-03-05T14:07:09 - b\n"));
        QCOMPARE(readFile(second + u"/fernwhistle.log"), QByteArray("(N) 2024-03-05T14:07:09 - c\n"));
    }

    void unusableFolder()
    {
        QTemporaryDir dir;
        // A folder can't be created below a plain file, not even by root, so opening the log fails
        // for every user.
        const QString blocker = dir.filePath(u"plainfile"_qs);
        writeFileAged(blocker, "x", QDateTime::currentDateTime());

        const QString error = u"An error occurred while trying to open the log file. Logging to file is disabled."_qs;
        // The shared Logger already holds messages from earlier tests; skipping that many leaves
        // just those the constructor added.
        const int before = Logger::instance()->messagesAfter(-1).size();
        FileLogger logger {Path(blocker + u"/logs"), false, 1024, false, 1, FileLogger::DAYS, false};
        const QList<Log::Msg> added = Logger::instance()->messagesAfter(-1).mid(before);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0].message, error);
        QCOMPARE(added[0].type, Log::CRITICAL);

        logger.addLogMessage(message(u"dropped"_qs));
        // A usable folder brings logging back. The message sent in between is not kept for later,
        // so only "kept" is in the new file.
        logger.changeFolder(Path(dir.filePath(u"good"_qs)));
        logger.addLogMessage(message(u"kept"_qs));
        logger.flushLog();
        QCOMPARE(readFile(dir.filePath(u"good/fernwhistle.log"_qs)), QByteArray("(N) 2024-03-05T14:07:09 - kept\n"));
    }

    void reenablingDoesNotRepeatHistory()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(u"fernwhistle.log"_qs);
        const int historySize = Logger::instance()->messagesAfter(-1).size();
        {
            const FileLogger first {Path(dir.path()), false, 1024, false, 1, FileLogger::DAYS};
        }
        const int linesAfterFirst = readFile(logPath).count('\n');
        // A message may contain line breaks and so fill several lines, which is why the count may
        // exceed the number of messages.
        QVERIFY(linesAfterFirst >= historySize);
        {
            // The false at the end suppresses the history, and the existing file is appended to,
            // so exactly one line is added.
            const FileLogger again {Path(dir.path()), false, 1024, false, 1, FileLogger::DAYS, false};
            logMessage(u"after re-enabling"_qs);
        }
        const QByteArray content = readFile(logPath);
        QCOMPARE(content.count('\n'), (linesAfterFirst + 1));
        QVERIFY(content.endsWith(" - after re-enabling\n"));
    }

    void purge_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QStringList>("remaining");

        // These names don't have the form of a backup of this log. purge() makes them three years
        // old, so their names alone must protect them, even with a limit of zero days.
        const QStringList untouched {u"fernwhistle.log"_qs, u"other.bak"_qs, u"xfernwhistle.log.bak9"_qs};
        // The backups are 40, 20 and 5 days old. One month removes the first, ten days the first
        // two, zero days all three and one year none.
        QTest::newRow("one month") << 1 << int(FileLogger::MONTHS)
            << (untouched + QStringList {u"fernwhistle.log.bak1"_qs, u"fernwhistle.log.bak2"_qs});
        QTest::newRow("ten days") << 10 << int(FileLogger::DAYS) << (untouched + QStringList {u"fernwhistle.log.bak2"_qs});
        QTest::newRow("zero days") << 0 << int(FileLogger::DAYS) << untouched;
        QTest::newRow("one year") << 1 << int(FileLogger::YEARS)
            << (untouched + QStringList {u"fernwhistle.log.bak"_qs, u"fernwhistle.log.bak1"_qs, u"fernwhistle.log.bak2"_qs});
        QTest::newRow("unknown unit means years") << 1 << 7
            << (untouched + QStringList {u"fernwhistle.log.bak"_qs, u"fernwhistle.log.bak1"_qs, u"fernwhistle.log.bak2"_qs});
    }

    void purge()
    {
        QFETCH(int, age);
        QFETCH(int, unit);
        QFETCH(QStringList, remaining);

        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTime();
        writeFileAged(dir.filePath(u"fernwhistle.log.bak"_qs), "40 days", now.addDays(-40));
        writeFileAged(dir.filePath(u"fernwhistle.log.bak1"_qs), "20 days", now.addDays(-20));
        writeFileAged(dir.filePath(u"fernwhistle.log.bak2"_qs), "5 days", now.addDays(-5));
        writeFileAged(dir.filePath(u"fernwhistle.log"_qs), "", now.addYears(-3));
        writeFileAged(dir.filePath(u"other.bak"_qs), "", now.addYears(-3));
        writeFileAged(dir.filePath(u"xfernwhistle.log.bak9"_qs), "", now.addYears(-3));

        // Through the constructor, as at start-up; the direct call is the same path.
        {
            const FileLogger logger {Path(dir.path()), false, 1024, true, age, unit, false};
        }
        // filesIn() returns names in order, while the rows append the surviving backups after the
        // untouched files.
        remaining.sort();
        QCOMPARE(filesIn(dir.path()), remaining);
    }

    void purgeWithoutFolderTouchesNothing()
    {
        QTemporaryDir dir;
        writeFileAged(dir.filePath(u"fernwhistle.log.bak"_qs), "", QDateTime::currentDateTime().addYears(-3));
        const QString oldCwd = QDir::currentPath();
        // An empty path could be taken for the current directory. Working inside the folder with
        // an old backup makes such a mistake visible, since a limit of zero days would delete it.
        QVERIFY(QDir::setCurrent(dir.path()));
        {
            FileLogger logger {Path(), false, 1024, true, 0, FileLogger::DAYS, false};
            logger.purgeOldBackups(0, FileLogger::DAYS);
        }
        // Later tests should not run in a directory that is removed when this test ends.
        QDir::setCurrent(oldCwd);
        QCOMPARE(filesIn(dir.path()), QStringList {u"fernwhistle.log.bak"_qs});
    }

    void purgeKeepsReadOnlyBackups()
    {
        // Only root may switch to another user here, and root itself ignores the missing write
        // permission.
        if (::geteuid() != 0)
            QSKIP("needs root to run the purge as an unprivileged user");
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_qs);
        if (setpriv.isEmpty())
            QSKIP("setpriv is not available");

        QTemporaryDir dir;
        // A temporary folder is open to its owner only; the child runs as a different user and has
        // to create and delete files in it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));

        QProcess child;
        // Starts this same executable again with the marker, so main() goes to runPurgeChild()
        // instead of the tests.
        child.start(setpriv, {u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs
            , QCoreApplication::applicationFilePath(), QString::fromLatin1(PURGE_CHILD_MARKER), dir.path()});
        QVERIFY(child.waitForFinished(15000));
        QVERIFY2((child.exitStatus() == QProcess::NormalExit) && (child.exitCode() == 0), child.readAllStandardError().constData());

        // The writable backup is gone and the read-only one is left. The log itself was created by
        // the child's file logger.
        QCOMPARE(filesIn(dir.path()), (QStringList {u"fernwhistle.log"_qs, u"fernwhistle.log.bak1"_qs}));
    }
};

int main(int argc, char *argv[])
{
    // Checked before the application object is made, because the child creates its own and the
    // test framework would not know the marker argument.
    if ((argc >= 2) && (qstrcmp(argv[1], PURGE_CHILD_MARKER) == 0))
        return runPurgeChild(argc, argv);

    QCoreApplication app(argc, argv);
    TestFileLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filelogger.moc"
