/*
 * Shows that a port held by PortReservation is kept from automatic binds while a server or a
 * torrent session can still listen on it. The first check starts this same program again in a
 * network namespace of its own; main() sees the special argument and runs the child, whose exit
 * code and printed count the parent compares. The other checks listen on the reserved port
 * directly, or have the reservation hand its socket to the server.
 */
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <libtorrent/session.hpp>

#include "support/fcorechild.h"
#include "support/portreservation.h"
#include "support/torrentfixtures.h"

namespace
{
    const char NAMESPACE_CHILD_ARG[] = "--port-range-child";

    // A port-0 bind as other programs do it; the port, or 0 when none is left.
    int bindAnyPort(const bool reuseAddress, std::vector<int> &keep)
    {
        const int fd = ::socket(AF_INET, (SOCK_STREAM | SOCK_CLOEXEC), 0);
        // -1 marks a socket that could not be made, apart from 0 for a failed bind; neither counts
        // as a port.
        if (fd < 0)
            return -1;
        const int on = 1;
        if (reuseAddress)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        {
            ::close(fd);
            return 0;
        }
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        // Must stay open: a closed socket would free its port, and a later bind could count it
        // twice.
        keep.push_back(fd);
        return ntohs(address.sin_port);
    }

    bool bringLoopbackUp()
    {
        const int fd = ::socket(AF_INET, (SOCK_DGRAM | SOCK_CLOEXEC), 0);
        ifreq request {};
        std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
        // The flags are read, IFF_UP is added and they are written back, so the others survive.
        // The comma expression puts the change between the two calls.
        const bool ok = (fd >= 0) && (::ioctl(fd, SIOCGIFFLAGS, &request) == 0)
            && ((request.ifr_flags |= IFF_UP), (::ioctl(fd, SIOCSIFFLAGS, &request) == 0));
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    // Inside a network namespace of its own with ten ephemeral ports: the
    // other binds get all of them but the reserved one, then none.
    int runNamespaceChild()
    {
        QFile range {QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")};
        if (!bringLoopbackUp() || !range.open(QIODevice::WriteOnly) || (range.write("40000 40009\n") <= 0))
            return 2;
        // Closing flushes the buffered write, so the narrow range is in force before the
        // reservation takes its port.
        range.close();

        const PortReservation reservation;
        if (!reservation.isValid())
            return 3;

        std::vector<int> keep;
        int handedOut = 0;
        // Twenty tries on ten ports with one reserved: 9 succeed and 11 find nothing. Every second
        // try sets SO_REUSEADDR, as the reserved port must be kept from both kinds of bind.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const int port = bindAnyPort((attempt % 2) == 0, keep);
            if (port == reservation.port())
                return 4;
            if (port > 0)
                ++handedOut;
        }
        for (const int fd : keep)
            ::close(fd);
        std::printf("handed out %d\n", handedOut);
        return 0;
    }
}

class TestPortReservation final : public QObject
{
    Q_OBJECT

private slots:
    void reservedPortIsNeverHandedOut()
    {
        if (!FcoreTest::isRoot())
            QSKIP("needs root for a network namespace with a narrow port range");

        const FcoreTest::ChildResult result = FcoreTest::runSelf({QString::fromLatin1(NAMESPACE_CHILD_ARG)}
            , QProcessEnvironment::systemEnvironment(), {QStringLiteral("unshare"), QStringLiteral("-n")});
        QVERIFY2(result.finished, result.err.constData());
        // 2 is a failed setup, 3 no reservation, 4 the reserved port given away.
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("handed out 9\n"));
    }

    void serverListensOnReservedPort()
    {
        PortReservation reservation;
        QVERIFY(reservation.isValid());
        QVERIFY(reservation.port() > 0);

        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress::LocalHost, reservation.port()), qPrintable(server.errorString()));
        QCOMPARE(server.serverPort(), reservation.port());

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, reservation.port());
        QVERIFY(server.waitForNewConnection(5000));
        delete server.nextPendingConnection();
    }

    void engineListensOnReservedPort()
    {
        const PortReservation reservation;
        QVERIFY(reservation.isValid());

        lt::settings_pack pack = TorrentFixtures::loopbackSettings();
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + std::to_string(reservation.port()));
        lt::session engine {lt::session_params {pack}};
        // The session opens its sockets in its own thread, so the port is polled for up to 10
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(engine.listen_port(), reservation.port(), 10000);
        QVERIFY(engine.is_listening());
    }

    void handsOverBoundSocket()
    {
        PortReservation reservation;
        // Read first, because listen() gives the socket away and leaves the reservation invalid.
        const quint16 port = reservation.port();
        QTcpServer server;
        QVERIFY(reservation.listen(server));
        QVERIFY(server.isListening());
        QCOMPARE(server.serverPort(), port);
        QVERIFY(!reservation.isValid());

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(server.waitForNewConnection(5000));
        delete server.nextPendingConnection();
    }
};

int main(int argc, char *argv[])
{
    // Comes before qExec(), which would reject the unknown argument. The child needs no
    // application object.
    if ((argc == 2) && (qstrcmp(argv[1], NAMESPACE_CHILD_ARG) == 0))
        return runNamespaceChild();

    QCoreApplication app {argc, argv};
    TestPortReservation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portreservation.moc"
