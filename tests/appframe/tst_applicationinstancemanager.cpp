/*
 * Tests that one process at a time owns a folder, through its lock file and socket, and that later
 * starts hand their message to it. The program is its own second process: main() turns to
 * runChild() when the first argument is CHILD_MARKER, and ChildProcess starts it that way and
 * follows its standard output. Some tests pair an ApplicationInstanceManager with such a child,
 * others let a raw socket in this process misbehave towards a QtLocalPeer, and the last one tries
 * QtLockedFile alone. While this process is the primary its event loop has to run, or the child
 * waits for an answer in vain.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/global.h"
#include "foundation/path.h"
#include "appframe/applicationinstancemanager.h"
#include "appframe/qtlocalpeer.h"
#include "appframe/qtlockedfile.h"
#include "support/parentbound.h"

namespace
{
    const char CHILD_MARKER[] = "--instance-child";

    // Counts warnings on their way to the test framework's own handler.
    std::atomic_int warningsSeen = 0;
    // The handler that countingHandler displaced; peerDisconnectingEarly fills it in and installs
    // it again.
    QtMessageHandler frameworkHandler = nullptr;

    void countingHandler(const QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            ++warningsSeen;
        // Has to be passed on: the framework's handler is what matches a warning with
        // ignoreMessage(), and an expected message that never gets there fails the test.
        frameworkHandler(type, context, message);
    }

    void say(const QByteArray &line)
    {
        const QByteArray text = line + '\n';
        std::fputs(text.constData(), stdout);
        // Standard output is a pipe here and buffered in blocks. Without the flush, a serving
        // child would keep its lines while the parent waits for them.
        std::fflush(stdout);
    }

    // The second process of a test: "send FOLDER HEX" hands a message over
    // (HEX is its UTF-8 in hex, or "size:N" for N letters), "serve FOLDER"
    // stays primary and prints what it receives until told "quit".
    int runChild(int argc, char *argv[])
    {
        QCoreApplication app(argc, argv);
        // Index 1 is the marker, 2 the mode, 3 the folder and 4 the message. value() gives an
        // empty string for an index that isn't there.
        const QStringList args = app.arguments();
        const QString mode = args.value(2);
        ApplicationInstanceManager manager {Path(args.value(3))};
        say(manager.isPrimaryInstance() ? "primary" : "secondary");

        if (mode == u"send")
        {
            // The exit code tells the parent how it went: 0 for sent or served, 2 for a failed
            // hand-over, 3 for the wrong role and 4 for an unknown mode.
            if (manager.isPrimaryInstance())
                return 3;
            // Hex is plain ASCII, so a text with ä gets through the argument list whatever the
            // locale. It doubles the length, though, so long messages are named by size:
            // "size:65535" becomes 65535 letters x.
            const QString messageSpecifier = args.value(4);
            const QString message = messageSpecifier.startsWith(u"size:")
                ? QString(messageSpecifier.mid(5).toInt(), u'x')
                : QString::fromUtf8(QByteArray::fromHex(messageSpecifier.toLatin1()));
            const bool sent = manager.sendMessage(message);
            say(sent ? "sent" : "failed");
            return sent ? 0 : 2;
        }

        if (mode == u"serve")
        {
            if (!manager.isPrimaryInstance())
                return 3;
            QObject::connect(&manager, &ApplicationInstanceManager::messageReceived, &app, [&app](const QString &message)
            {
                say("message:" + message.toUtf8());
                // This only ends the event loop. The manager is destroyed when runChild() returns,
                // and that is the clean end the tests rely on.
                if (message == u"quit")
                    app.quit();
            });
            // Ends a child that is never told to quit; 60 s is well beyond the 15 s the parent
            // waits for a line.
            QTimer::singleShot(60000, &app, &QCoreApplication::quit);
            return app.exec();
        }
        return 4;
    }

    QString testProgram()
    {
        return QCoreApplication::applicationFilePath();
    }

    // Raw client end, so a misbehaving peer can live in this process beside
    // the receiver.
    int connectRaw(const QString &socketPath)
    {
        // Without SOCK_CLOEXEC a child started meanwhile would inherit the descriptor and keep the
        // connection open after this process closed its end.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        // sun_path is a fixed array. A longer path is cut and still ends with a zero, and
        // connect() then looks for the shortened name.
        qstrncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path));
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
        {
            ::close(fd);
            return -1;
        }
        // The caller owns the descriptor and has to close it; -1 means there is nothing to close.
        return fd;
    }

    class ChildProcess
    {
    public:
        explicit ChildProcess(const QStringList &args)
        {
            m_process.setProcessChannelMode(QProcess::SeparateChannels);
            m_process.setInputChannelMode(QProcess::ManagedInputChannel);
            // The marker must come first, as main() looks for it in argv[1] only.
            ParentBound::start(m_process, testProgram(), QStringList {QString::fromLatin1(CHILD_MARKER)} + args);
        }

        // Also runs when a failed QVERIFY leaves the test early, so that no serving child stays
        // behind with the folder's lock.
        ~ChildProcess()
        {
            if (m_process.state() != QProcess::NotRunning)
            {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }

        QProcess &process() { return m_process; }

        // Collects stdout while the event loop runs, so this process can
        // answer the child meanwhile.
        bool waitForLine(const QByteArray &text, const int timeout = 15000)
        {
            // The search covers all output so far, so a line that came earlier satisfies the wait
            // at once; wait for a text that is new. The newline keeps a half-received line from
            // counting.
            const QByteArray line = text + '\n';
            // ends early when the child is gone; the line decides
            [[maybe_unused]] const bool ended = QTest::qWaitFor([&]
            {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(line)
                    || ((m_process.state() == QProcess::NotRunning) && (m_process.bytesAvailable() == 0));
            }, timeout);
            // Picks up what arrived between the last look and the end of the wait.
            m_output += m_process.readAllStandardOutput();
            return m_output.contains(line);
        }

        bool waitForExit(const int timeout = 15000)
        {
            QElapsedTimer timer;
            timer.start();
            // The child may be waiting for an answer from this very process, so one long
            // waitForFinished() would starve it until it gave up. Short turns of the event loop
            // alternate with short looks at the process instead.
            while ((m_process.state() != QProcess::NotRunning) && (timer.elapsed() < timeout))
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                m_process.waitForFinished(5);
            }
            m_output += m_process.readAllStandardOutput();
            return m_process.state() == QProcess::NotRunning;
        }

        // Holds only what waitForLine() and waitForExit() have collected, so call one of them
        // first.
        QByteArray output() const { return m_output; }

    private:
        QProcess m_process;
        QByteArray m_output;
    };

    // The counterpart of fromHex() in runChild().
    QByteArray hexOf(const QString &text)
    {
        return text.toUtf8().toHex();
    }
}

// Each test works in a temporary folder of its own, so it never meets the lock file or socket of
// another.
class TestApplicationInstanceManager final : public QObject
{
    Q_OBJECT

private slots:
    void firstStartOnEmptyFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socketPath = dir.filePath(u"ipc-socket"_qs);
        const QString lockPath = dir.filePath(u"lockfile"_qs);

        {
            // Lives in an inner block, so that its destructor has run before the checks on what
            // remains in the folder.
            ApplicationInstanceManager manager {Path(dir.path())};
            QVERIFY(manager.isPrimaryInstance());

            QVERIFY(QFileInfo::exists(lockPath));
            // Only the lock on the file matters; nothing is written into it.
            QCOMPARE(QFileInfo(lockPath).size(), 0);

            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(socketPath).constData(), &st), 0);
            QVERIFY(S_ISSOCK(st.st_mode));
            // Only the owning user may connect.
            QCOMPARE((st.st_mode & 0777), 0700u);
            QCOMPARE(st.st_uid, ::geteuid());
            // And nobody else may open the lock file to hold a lock on it.
            QCOMPARE(::stat(QFile::encodeName(lockPath).constData(), &st), 0);
            QCOMPARE((st.st_mode & 0077), 0u);

            // A primary has nobody to send to.
            QVERIFY(!manager.sendMessage(u"x"_qs));
        }

        QVERIFY(!QFileInfo::exists(socketPath));
        // The lock file outlives the primary (see lockFileKeepsOneOwner).
        QVERIFY(QFileInfo::exists(lockPath));
    }

    void separateFoldersAreSeparateInstances()
    {
        QTemporaryDir dirA;
        QTemporaryDir dirB;
        // Both live in one process at the same time, so an identity taken from the user or the
        // process instead of the folder would make b a secondary.
        ApplicationInstanceManager a {Path(dirA.path())};
        ApplicationInstanceManager b {Path(dirB.path())};
        QVERIFY(a.isPrimaryInstance());
        QVERIFY(b.isPrimaryInstance());
    }

    void secondStartHandsMessageOver_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("delivered");

        QTest::newRow("parameters") << u"@savePath=/d|@addPaused=1|magnet:?xt=urn:btih:0123|/t/ä ö.torrent"_qs << true;
        // An empty message is still a message: it must arrive as one signal with an empty text.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("65535 bytes") << u"size:65535"_qs << true;
        // The limit counts bytes, and x takes one byte in UTF-8, so this is exactly one byte more
        // than the row above that must get through.
        QTest::newRow("65536 bytes") << u"size:65536"_qs << false;
    }

    void secondStartHandsMessageOver()
    {
        QFETCH(QString, message);
        QFETCH(bool, delivered);

        QTemporaryDir dir;
        ApplicationInstanceManager primary {Path(dir.path())};
        QVERIFY(primary.isPrimaryInstance());
        QSignalSpy spy {&primary, &ApplicationInstanceManager::messageReceived};

        const bool bySize = message.startsWith(u"size:");
        ChildProcess child {{u"send"_qs, dir.path(), bySize ? message : QString::fromLatin1(hexOf(message))}};
        QVERIFY(child.waitForExit());
        QVERIFY(child.output().startsWith("secondary\n"));
        QCOMPARE(child.process().exitCode(), delivered ? 0 : 2);
        QCOMPARE(child.output().contains("sent\n"), delivered);

        // the message goes on once the sender has hung up
        if (delivered)
            QTRY_COMPARE(spy.count(), 1);
        // One more round of events gives a duplicate signal, or one for a refused message, the
        // chance to show up before the count.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), delivered ? 1 : 0);
        if (delivered)
        {
            const QString received = spy.at(0).at(0).toString();
            if (bySize)
                QCOMPARE(received, QString(message.mid(5).toInt(), u'x'));
            else
                QCOMPARE(received, message);
        }
    }

    void lockFileKeepsOneOwner()
    {
        QTemporaryDir dir;

        ChildProcess first {{u"serve"_qs, dir.path()}};
        // The child must have the lock before this process tries for it, or the roles would be
        // swapped.
        QVERIFY(first.waitForLine("primary"));

        // Kept alive to the end of the test, across the change from the first primary to the
        // second.
        ApplicationInstanceManager waiting {Path(dir.path())};
        QVERIFY(!waiting.isPrimaryInstance());
        QVERIFY(waiting.sendMessage(u"hello"_qs));
        QVERIFY(first.waitForLine("message:hello"));

        // The first primary ends cleanly and another start takes over.
        QVERIFY(waiting.sendMessage(u"quit"_qs));
        QVERIFY(first.waitForExit());
        QCOMPARE(first.process().exitCode(), 0);
        // If the file were removed, this process would still have the old one open while the next
        // start created and locked a new one, and both could become primary.
        QVERIFY(QFileInfo::exists(dir.filePath(u"lockfile"_qs)));

        ChildProcess second {{u"serve"_qs, dir.path()}};
        QVERIFY(second.waitForLine("primary"));

        // This process still holds the old lock file open; it must find the
        // new primary, not become a second one beside it.
        QVERIFY(waiting.sendMessage(u"still there"_qs));
        QVERIFY(second.waitForLine("message:still there"));
        QVERIFY(waiting.sendMessage(u"quit"_qs));
        QVERIFY(second.waitForExit());

        // With nobody left, the waiting instance takes the lock on its next try.
        QVERIFY(!waiting.sendMessage(u"nobody"_qs));
        // The second primary took its socket file along when it ended, so this one was made by the
        // waiting instance as it took over, although its message had nobody to go to.
        QVERIFY(QFileInfo::exists(dir.filePath(u"ipc-socket"_qs)));
    }

    void staleSocketFileIsReplaced()
    {
        QTemporaryDir dir;
        {
            ChildProcess killed {{u"serve"_qs, dir.path()}};
            QVERIFY(killed.waitForLine("primary"));
            // kill() sends SIGKILL, which leaves the child no chance to remove its socket file.
            killed.process().kill();
            QVERIFY(killed.waitForExit());
        }
        // Makes sure that there is a leftover to deal with; without it the rest would be an
        // ordinary first start.
        QVERIFY(QFileInfo::exists(dir.filePath(u"ipc-socket"_qs)));

        ApplicationInstanceManager primary {Path(dir.path())};
        // The kernel drops a lock when its owner dies, so the leftover socket file alone must not
        // make this start a secondary. The message sent below then shows that the replacement
        // takes connections.
        QVERIFY(primary.isPrimaryInstance());
        QSignalSpy spy {&primary, &ApplicationInstanceManager::messageReceived};

        ChildProcess sender {{u"send"_qs, dir.path(), QString::fromLatin1(hexOf(u"after crash"_qs))}};
        QVERIFY(sender.waitForExit());
        QCOMPARE(sender.process().exitCode(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), u"after crash"_qs);
    }

    void peerDisconnectingEarly()
    {
        QTemporaryDir dir;
        QtLocalPeer peer {dir.path()};
        // False means that no other instance was found; from then on this peer listens on the
        // socket that connectRaw() reaches.
        QVERIFY(!peer.probeRunningInstance());
        QSignalSpy spy {&peer, &QtLocalPeer::messageReceived};

        QTest::ignoreMessage(QtWarningMsg, "QtLocalPeer: Peer disconnected");
        warningsSeen = 0;
        frameworkHandler = qInstallMessageHandler(countingHandler);
        const int fd = connectRaw(dir.filePath(u"ipc-socket"_qs));
        // Each step runs only if the one before it succeeded: without a connection there is
        // nothing to close, and no warning to wait for.
        const bool warned = (fd >= 0) && (::close(fd) == 0)
            && QTest::qWaitFor([] { return warningsSeen > 0; }, 10000);
        // Put back before any check, since a failing QVERIFY returns at once and would leave the
        // counting handler in place for the tests that follow.
        qInstallMessageHandler(frameworkHandler);
        QVERIFY(fd >= 0);
        QVERIFY(warned);
        QCOMPARE(spy.count(), 0);
    }

    // A peer that connects and stays silent holds nothing up: another
    // start's message is answered and passed on meanwhile.
    void messageBesideSilentPeer()
    {
        QTemporaryDir dir;
        QtLocalPeer peer {dir.path()};
        QVERIFY(!peer.probeRunningInstance());
        // far beyond the sender's own waits
        peer.setReceiveDeadline(60000);
        QSignalSpy spy {&peer, &QtLocalPeer::messageReceived};

        const int fd = connectRaw(dir.filePath(u"ipc-socket"_qs));
        QVERIFY(fd >= 0);
        ChildProcess sender {{u"send"_qs, dir.path(), QString::fromLatin1(hexOf(u"beside"_qs))}};
        QVERIFY(sender.waitForExit());
        const QByteArray output = sender.output();
        QCOMPARE(sender.process().exitCode(), 0);
        QCOMPARE(output, QByteArray("secondary\nsent\n"));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), u"beside"_qs);

        char byte = 0;
        // -1 with EAGAIN means that the connection is open and has nothing to read. A result of 0
        // would mean that the receiver had already dropped the silent peer.
        QCOMPARE(::recv(fd, &byte, 1, MSG_DONTWAIT), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        ::close(fd);
    }

    // A sender that gives up before the answer (its own wait ran out) still
    // delivered a whole message; its end is gone when the answer is written.
    void senderGoneBeforeTheAnswer()
    {
        QTemporaryDir dir;
        QtLocalPeer peer {dir.path()};
        QVERIFY(!peer.probeRunningInstance());
        QSignalSpy spy {&peer, &QtLocalPeer::messageReceived};

        for (int i = 0; i < 3; ++i)
        {
            const int fd = connectRaw(dir.filePath(u"ipc-socket"_qs));
            QVERIFY(fd >= 0);
            // A frame is a four-byte length, highest byte first, and then the text: 5 for "late"
            // and one digit. The size 4 must be given, as the literal would otherwise end at its
            // first zero byte.
            const QByteArray frame = QByteArray("\0\0\0\x05", 4) + "late" + QByteArray::number(i);
            QCOMPARE(::send(fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
            ::close(fd);
        }
        QTRY_COMPARE(spy.count(), 3);
        QStringList messages;
        for (const QList<QVariant> &arguments : spy)
            messages.append(arguments.at(0).toString());
        // Three separate connections needn't be handled in the order they were made, so the texts
        // are sorted first.
        messages.sort();
        QCOMPARE(messages, (QStringList {u"late0"_qs, u"late1"_qs, u"late2"_qs}));
    }

    void misbehavingPeerIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("trickle");
        // An empty pattern means that no warning is expected and no least time is checked.
        QTest::addColumn<QString>("warning");

        QTest::newRow("silent") << QByteArray() << false << u"^QtLocalPeer: Message reception timed out$"_qs;
        QTest::newRow("half a length") << QByteArray("\0\0", 2) << false << u"^QtLocalPeer: Message reception timed out$"_qs;
        // Promises 10 bytes and sends 3. The literal is split because a, b and c are hex digits
        // too and would be read as part of \x0a; 4 + 3 makes the 7.
        QTest::newRow("stalled payload") << QByteArray("\0\0\0\x0a" "abc", 7) << false << u"^QtLocalPeer: Message reception failed"_qs;
        // Each byte comes well within the per-chunk wait; only the overall deadline ends it.
        QTest::newRow("trickling payload") << QByteArray("\0\0\x01\0", 4) << true << u"^QtLocalPeer: Message reception failed"_qs;
        // The length reads 65536, one more than the longest message that is let through. It is
        // refused without waiting for the deadline.
        QTest::newRow("oversized length") << QByteArray("\0\x01\0\0", 4) << false << QString();
    }

    void misbehavingPeerIsCutOff()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, trickle);
        QFETCH(QString, warning);

        const int deadline = 1000;
        QTemporaryDir dir;
        QtLocalPeer peer {dir.path()};
        QVERIFY(!peer.probeRunningInstance());
        // Set before the connection is made, so that it applies to this peer from the start.
        peer.setReceiveDeadline(deadline);
        QSignalSpy spy {&peer, &QtLocalPeer::messageReceived};

        const int fd = connectRaw(dir.filePath(u"ipc-socket"_qs));
        QVERIFY(fd >= 0);
        // In the silent row the header is empty, and send() returns 0, which matches its size.
        QCOMPARE(::send(fd, header.constData(), static_cast<size_t>(header.size()), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));

        std::atomic_bool stop = false;
        std::thread writer;
        if (trickle)
        {
            // The trickling row promises 256 bytes; at one every 200 ms they would take about 51
            // s, far beyond the deadline of 1 s. The loop also ends by itself once the receiver
            // has closed, as send() then fails.
            writer = std::thread([fd, &stop]
            {
                // the pace is the point: each byte well within the per-chunk wait
                while (!stop && (::send(fd, "z", 1, MSG_NOSIGNAL) == 1))
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
            });
        }

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

        QElapsedTimer timer;
        timer.start();
        // The receiver gives up on the peer at its deadline; then our end
        // sees the socket closed.
        char buffer[8];
        const bool dropped = QTest::qWaitFor([&]
        {
            // Only 0, the other end closed, ends the wait. A -1 is simply tried again, be it for
            // no data yet or for an error.
            return (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) == 0);
        }, 15000);
        // Read before the join, so that the writer's last pause of up to 200 ms doesn't count.
        const qint64 elapsed = timer.elapsed();

        // The thread uses stop by reference and writes to fd, so it has to be joined before fd is
        // closed and before the function returns.
        stop = true;
        if (writer.joinable())
            writer.join();
        ::close(fd);

        // The checks come this late because a failing one returns at once, and destroying a
        // std::thread that is still joinable ends the whole program.
        QVERIFY(dropped);
        QCOMPARE(spy.count(), 0);
        // A trickling peer that only a per-read wait would let through is
        // cut off near the deadline; the slack covers a loaded machine.
        QVERIFY2(elapsed < (deadline + 6000), qPrintable(QString::number(elapsed)));
        // Rows with a warning end by the deadline, so being cut off before 950 ms is wrong too.
        // The oversized length has only the upper bound of 7000 ms.
        if (!warning.isEmpty())
            QVERIFY2(elapsed >= (deadline - 50), qPrintable(QString::number(elapsed)));
    }

    void lockedFile()
    {
        QTemporaryDir dir;
        QtLP_Private::QtLockedFile file {dir.filePath(u"f"_qs)};

        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::lock(): file is not opened");
        QVERIFY(!file.lock(QtLP_Private::QtLockedFile::WriteLock, false));

        QTest::ignoreMessage(QtWarningMsg, "QtLockedFile::open(): Truncate mode not allowed.");
        // Truncating would empty the file on opening, before any lock could be held, so the mode
        // is refused and the file stays closed.
        QVERIFY(!file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QVERIFY(!file.isOpen());

        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.lock(QtLP_Private::QtLockedFile::ReadLock, false));
        QCOMPARE(file.lockMode(), QtLP_Private::QtLockedFile::ReadLock);
        // Goes from the read lock to the write lock directly, without an unlock in between.
        QVERIFY(file.lock(QtLP_Private::QtLockedFile::WriteLock, false));
        QCOMPARE(file.lockMode(), QtLP_Private::QtLockedFile::WriteLock);
        // Asking for NoLock is another way to release; the unlock() after it finds nothing locked
        // and must still succeed.
        QVERIFY(file.lock(QtLP_Private::QtLockedFile::NoLock));
        QVERIFY(!file.hasLock());
        QVERIFY(file.unlock());
    }
};

int main(int argc, char *argv[])
{
    // Decided before anything else: runChild() makes its own QCoreApplication, of which a process
    // may have only one, and the test framework must not see the child's arguments.
    if ((argc >= 2) && (qstrcmp(argv[1], CHILD_MARKER) == 0))
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    TestApplicationInstanceManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applicationinstancemanager.moc"
