// The running program's instance socket while other processes of the same
// user hold connections to it that never send anything: the web UI keeps
// answering and a real hand-over still gets through.

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/webapptestenv.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString HASH = u"0123456789abcdef0123456789abcdef01234567"_qs;

    int connectRaw(const QString &socketPath)
    {
        const int fd = ::socket(AF_UNIX, (SOCK_STREAM | SOCK_CLOEXEC), 0);
        if (fd < 0)
            return -1;
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        qstrncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path));
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Still open at the program's end: nothing to read yet, no end of stream.
    bool stillHeld(const int fd)
    {
        char byte = 0;
        return (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0) && ((errno == EAGAIN) || (errno == EWOULDBLOCK));
    }

    bool droppedByProgram(const int fd)
    {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

    class SilentPeers
    {
    public:
        ~SilentPeers()
        {
            for (const int fd : m_fds)
                ::close(fd);
        }

        bool connect(const QString &socketPath, const int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const int fd = connectRaw(socketPath);
                if (fd < 0)
                    return false;
                m_fds.append(fd);
            }
            return true;
        }

        bool allHeld() const
        {
            return std::all_of(m_fds.cbegin(), m_fds.cend(), stillHeld);
        }

        bool allDropped() const
        {
            return std::all_of(m_fds.cbegin(), m_fds.cend(), droppedByProgram);
        }

    private:
        QList<int> m_fds;
    };
}

class TestInstanceChannel final : public QObject
{
    Q_OBJECT

private slots:
    void silentPeersBlockNothing()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        QProcess program;
        fixture.start(program);
        QVERIFY(fixture.waitUntilWebUI(program));

        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QCOMPARE(client.login().status, 200);

        // Each would hold a receiver that waits on its connection for
        // seconds; three of them for three times as long.
        SilentPeers peers;
        QVERIFY(peers.connect(fixture.configFolder() + u"/ipc-socket"_qs, 3));

        // Requests one after another: the program's event loop has taken
        // the connections by the second one at the latest. Each is answered
        // while every silent peer still holds its connection.
        for (int i = 0; i < 3; ++i)
        {
            const WebAppTest::Reply reply = client.get(u"/api/v2/app/version"_qs);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, QByteArray("v4.5.5"));
            QVERIFY2(peers.allHeld(), "the web request waited until the silent peers were dropped");
        }

        // A second start hands its torrent over beside them.
        QProcess second;
        QCOMPARE(fixture.runToEnd(second, {fixture.profileOption(), u"--add-paused=true"_qs
            , u"magnet:?xt=urn:btih:"_qs + HASH}), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array().size(), 1, 20000);
        QCOMPARE(QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array().at(0)[u"hash"_qs].toString(), HASH);

        // The program still lets go of them in the end.
        QTRY_VERIFY_WITH_TIMEOUT(peers.allDropped(), 30000);
        const WebAppTest::Reply after = client.get(u"/api/v2/app/version"_qs);
        QCOMPARE(after.status, 200);

        QCOMPARE(fixture.stop(program, SIGTERM), QProcess::NotRunning);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
