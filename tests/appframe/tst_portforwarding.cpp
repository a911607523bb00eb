// Port forwarding against a real UPnP gateway: miniupnpd in a network
// namespace of its own, the program (or a session run by this test as a
// child) in a second one, joined by a veth pair. Neither namespace has a
// route out, so nothing leaves the machine.

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/settingsstorage.h"
#include "netservices/portforwarder.h"
#include "session/session.h"
#include "support/appframeprogram.h"
#include "support/parentbound.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"

namespace
{
    // Builds two network namespaces, starts the gateway in one and checks from the other which
    // ports it has mapped. The executable has two roles: main() runs the session child when the
    // first argument is this one, and the Qt tests otherwise. Setup records why it can't go on in
    // a skip reason, which init() looks at before each test. One test runs the real program, the
    // other drives the child with command lines; both judge the result by asking the gateway
    // through upnpc. Cleanup ends the gateway first and then deletes the namespaces.
    const QString CHILD_ARG = u"--forwarding-child"_qs;

    const QString GATEWAY_ADDRESS = u"192.168.77.1"_qs;
    const QString CLIENT_ADDRESS = u"192.168.77.2"_qs;
    // not a reserved address, which miniupnpd would refuse as its external
    // one; it only exists inside the gateway's namespace
    const QString EXTERNAL_ADDRESS = u"100.128.0.1"_qs;
    // Goes into the gateway's configuration and into the description URL given to upnpc, which
    // then needs no discovery to find the gateway.
    const int GATEWAY_HTTP_PORT = 5000;

    // The hooked chains only jump to empty ones, which miniupnpd fills with its rules. The table
    // and chain names must match the upnp_ entries of the configuration written in
    // setUpNamespaces().
    const QByteArray CHAINS = R"(
table inet fwupnp {
    chain forward {
        type filter hook forward priority 0; policy accept;
        jump miniupnpd
    }
    chain miniupnpd {
    }
    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
    }
    chain prerouting_miniupnpd {
    }
    chain postrouting_miniupnpd {
    }
}
)";

    // True only for a normal exit with code 0. The output includes standard error and is also
    // filled in when the command fails with an exit code, so callers can show the reason; after a
    // timeout or a failed start it is left as it was.
    bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess proc;
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(program, args);
        if (!proc.waitForFinished(20000))
        {
            proc.kill();
            proc.waitForFinished();
            return false;
        }
        if (output)
            *output = proc.readAll();
        return (proc.exitStatus() == QProcess::NormalExit) && (proc.exitCode() == 0);
    }

    // The child: a session in the client namespace whose port forwarder
    // takes one command a line from standard input and answers "ok".
    int runChild(const QStringList &args)
    {
        // The argument is the folder that profilesAndSwitch() passes after CHILD_ARG. The address
        // and the forwarding switch are stored before the session starts, so they are in place
        // when it comes up.
        SessionTestServices::start(args.value(2));
        SessionLoopback::applySettings(args.value(2) + u"/downloads"_qs);
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, CLIENT_ADDRESS);
        SettingsStorage::instance()->setValue(u"Network/PortForwardingEnabled"_qs, true);
        if (!SessionLoopback::startSession())
            return 2;

        // Commands are read from the event loop, so the session and its forwarder keep working
        // between them.
        QSocketNotifier notifier {STDIN_FILENO, QSocketNotifier::Read};
        QByteArray pending;
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&pending]()
        {
            char buffer[256];
            const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            // End of input, as when the parent closes its write channel, or a read error: the
            // event loop ends and the child returns 0.
            if (size <= 0)
            {
                QCoreApplication::exit(0);
                return;
            }
            pending.append(buffer, static_cast<int>(size));
            // One read may bring part of a line or several lines. After "map webui 50" the loop
            // does nothing; once "00\n" follows, it takes the whole command with port 5000 and
            // leaves any rest in pending.
            for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n'))
            {
                const QStringList words = QString::fromLatin1(pending.left(end)).split(u' ');
                pending.remove(0, end + 1);
                auto *forwarder = Net::PortForwarder::instance();
                if (words.value(0) == u"map")
                    forwarder->setPorts(words.value(1), {static_cast<quint16>(words.value(2).toUInt())});
                else if (words.value(0) == u"unmap")
                    forwarder->removePorts(words.value(1));
                else if (words.value(0) == u"enable")
                    forwarder->setEnabled(words.value(1) == u"on");
                // Says that the line was taken, not that the gateway has acted on it, so the tests
                // go on to poll isMapped().
                std::fputs("ok\n", stdout);
                // Standard output is a pipe here and thus fully buffered; without the flush the
                // parent would wait for an answer stuck in this process.
                std::fflush(stdout);
            }
        });
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        const int code = QCoreApplication::exec();
        SessionTestServices::stop();
        return code;
    }
}

class TestPortForwarding final : public QObject
{
    Q_OBJECT

private:
    // Both names stay empty until setUpNamespaces() picks them, which tells cleanupTestCase()
    // whether there is anything to delete.
    QString m_gatewayNs;
    QString m_clientNs;
    // Empty while the tests can run.
    QString m_skipReason;
    QTemporaryDir m_work;
    QProcess m_gateway;

    QString upnpc() const
    {
        return QStandardPaths::findExecutable(u"upnpc"_qs);
    }

    // The gateway's mapping lines ("TCP 8080->192.168.77.2:8080 ..."), asked
    // from the client's namespace.
    QStringList mappings() const
    {
        QByteArray output;
        run(u"ip"_qs, {u"netns"_qs, u"exec"_qs, m_clientNs, upnpc()
            , u"-u"_qs, u"http://%1:%2/rootDesc.xml"_qs.arg(GATEWAY_ADDRESS).arg(GATEWAY_HTTP_PORT), u"-l"_qs}, &output);
        QStringList lines;
        for (const QString &line : QString::fromLatin1(output).split(u'\n'))
        {
            // upnpc pads its columns with spaces; reducing each run to one space lets isMapped()
            // compare with a fixed text.
            if (line.contains(u"->"))
                lines << line.simplified();
        }
        return lines;
    }

    bool isMapped(const quint16 port, const QString &protocol = u"TCP"_qs) const
    {
        const QString wanted = u"%1 %2->%3:%2 "_qs.arg(protocol).arg(port).arg(CLIENT_ADDRESS);
        const QStringList lines = mappings();
        return std::any_of(lines.cbegin(), lines.cend(), [&wanted](const QString &line) { return line.contains(wanted); });
    }

    bool setUpNamespaces()
    {
        // The process ID keeps runs at the same time apart. The prefixes are short because Linux
        // allows 15 characters in an interface name: "fwg" and a seven-digit ID make 10.
        const QString suffix = QString::number(QCoreApplication::applicationPid());
        m_gatewayNs = u"fwgw"_qs + suffix;
        m_clientNs = u"fwcl"_qs + suffix;
        const QString gatewayLink = u"fwg"_qs + suffix;
        const QString clientLink = u"fwc"_qs + suffix;
        const QString chainsFile = m_work.path() + u"/chains.nft"_qs;
        const QString configFile = m_work.path() + u"/miniupnpd.conf"_qs;
        AppFrameTest::writeFile(chainsFile, CHAINS);
        // The external interface is the gateway's own loopback, which gets EXTERNAL_ADDRESS in the
        // steps below, so no second link is needed. Secure mode lets a client map ports to its own
        // address only, and the allow rule covers ports from 1024 up; the deny rule after it
        // refuses the rest.
        AppFrameTest::writeFile(configFile, u"ext_ifname=lo\n"
            "ext_ip=%1\n"
            "listening_ip=%2\n"
            "port=%3\n"
            "enable_natpmp=yes\n"
            "enable_upnp=yes\n"
            "secure_mode=yes\n"
            "upnp_table_name=fwupnp\n"
            "upnp_nat_table_name=fwupnp\n"
            "upnp_forward_chain=miniupnpd\n"
            "upnp_nat_chain=prerouting_miniupnpd\n"
            "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
            "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
            "allow 1024-65535 192.168.77.0/24 1024-65535\n"
            "deny 0-65535 0.0.0.0/0 0-65535\n"_qs.arg(EXTERNAL_ADDRESS, gatewayLink).arg(GATEWAY_HTTP_PORT).toLatin1());

        // The order counts. The links move into their namespaces before they get addresses, since
        // a move drops those, and they are up before routes are added through them. The chains are
        // loaded last but still before miniupnpd starts, as it adds its rules to them.
        const QList<QStringList> steps {
            {u"netns"_qs, u"add"_qs, m_gatewayNs},
            {u"netns"_qs, u"add"_qs, m_clientNs},
            {u"link"_qs, u"add"_qs, gatewayLink, u"type"_qs, u"veth"_qs, u"peer"_qs, u"name"_qs, clientLink},
            {u"link"_qs, u"set"_qs, gatewayLink, u"netns"_qs, m_gatewayNs},
            {u"link"_qs, u"set"_qs, clientLink, u"netns"_qs, m_clientNs},
            {u"-n"_qs, m_gatewayNs, u"addr"_qs, u"add"_qs, GATEWAY_ADDRESS + u"/24"_qs, u"dev"_qs, gatewayLink},
            {u"-n"_qs, m_gatewayNs, u"addr"_qs, u"add"_qs, EXTERNAL_ADDRESS + u"/32"_qs, u"dev"_qs, u"lo"_qs},
            {u"-n"_qs, m_gatewayNs, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs},
            {u"-n"_qs, m_gatewayNs, u"link"_qs, u"set"_qs, gatewayLink, u"up"_qs},
            {u"-n"_qs, m_gatewayNs, u"route"_qs, u"add"_qs, u"224.0.0.0/4"_qs, u"dev"_qs, gatewayLink},
            {u"-n"_qs, m_clientNs, u"addr"_qs, u"add"_qs, CLIENT_ADDRESS + u"/24"_qs, u"dev"_qs, clientLink},
            {u"-n"_qs, m_clientNs, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs},
            {u"-n"_qs, m_clientNs, u"link"_qs, u"set"_qs, clientLink, u"up"_qs},
            // SSDP discovery is multicast; there is no default route
            {u"-n"_qs, m_clientNs, u"route"_qs, u"add"_qs, u"224.0.0.0/4"_qs, u"dev"_qs, clientLink},
            {u"netns"_qs, u"exec"_qs, m_gatewayNs, u"nft"_qs, u"-f"_qs, chainsFile}};
        for (const QStringList &step : steps)
        {
            QByteArray output;
            if (!run(u"ip"_qs, step, &output))
            {
                m_skipReason = u"cannot set up the network namespaces (ip %1: %2)"_qs
                    .arg(step.join(u' '), QString::fromLocal8Bit(output).trimmed());
                // Earlier steps are not undone here: the names are already set, so
                // cleanupTestCase() deletes what was created.
                return false;
            }
        }

        // to a file: a full pipe would stop the gateway in the middle of a request
        m_gateway.setProcessChannelMode(QProcess::MergedChannels);
        m_gateway.setStandardOutputFile(m_work.path() + u"/miniupnpd.log"_qs);
        // With -d miniupnpd stays in the foreground, and "ip netns exec" replaces itself with the
        // command. The process behind m_gateway is therefore the gateway itself, so its state can
        // be watched and terminate() reaches it.
        ParentBound::start(m_gateway, u"ip"_qs, {u"netns"_qs, u"exec"_qs, m_gatewayNs, u"miniupnpd"_qs
            , u"-f"_qs, configFile, u"-d"_qs, u"-P"_qs, m_work.path() + u"/miniupnpd.pid"_qs});
        // Kept apart from the result of the wait, which is also true when the gateway has ended
        // without ever answering.
        bool answering = false;
        [[maybe_unused]] const bool ended = QTest::qWaitFor([&]
        {
            answering = isGatewayAnswering();
            return answering || (m_gateway.state() == QProcess::NotRunning);
        }, 15000);
        if (!answering)
        {
            m_skipReason = u"miniupnpd does not answer: %1"_qs
                .arg(QString::fromLocal8Bit(AppFrameTest::readFile(m_work.path() + u"/miniupnpd.log"_qs)));
        }
        return answering;
    }

    bool isGatewayAnswering() const
    {
        QByteArray output;
        run(u"ip"_qs, {u"netns"_qs, u"exec"_qs, m_clientNs, upnpc()
            , u"-u"_qs, u"http://%1:%2/rootDesc.xml"_qs.arg(GATEWAY_ADDRESS).arg(GATEWAY_HTTP_PORT), u"-s"_qs}, &output);
        // Looking for the external address shows more than an open port: the gateway has read its
        // configuration and answers UPnP requests from the client's namespace.
        const QByteArray wanted = "ExternalIPAddress = " + EXTERNAL_ADDRESS.toLatin1();
        return output.contains(wanted);
    }

private slots:
    // The first thing found missing becomes the skip reason, so a machine without root or the
    // tools skips the tests instead of failing them. The /usr/sbin paths are tried as well because
    // findExecutable() searches just PATH, which may leave that folder out.
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        if (::geteuid() != 0)
            m_skipReason = u"network namespaces need root"_qs;
        else if (QStandardPaths::findExecutable(u"miniupnpd"_qs).isEmpty() && !QFile::exists(u"/usr/sbin/miniupnpd"_qs))
            m_skipReason = u"miniupnpd is not installed (Debian miniupnpd-nftables)"_qs;
        else if (upnpc().isEmpty())
            m_skipReason = u"upnpc is not installed (Debian miniupnpc)"_qs;
        else if (QStandardPaths::findExecutable(u"nft"_qs).isEmpty() && !QFile::exists(u"/usr/sbin/nft"_qs))
            m_skipReason = u"nft is not installed (Debian nftables)"_qs;
        else
            setUpNamespaces();
    }

    void cleanupTestCase()
    {
        // The gateway has to end first: a network namespace lives on after its name is deleted
        // while a process still runs in it.
        if (m_gateway.state() != QProcess::NotRunning)
        {
            m_gateway.terminate();
            if (!m_gateway.waitForFinished(5000))
                m_gateway.kill();
            m_gateway.waitForFinished();
        }
        // the veth pair goes with the namespaces
        if (!m_gatewayNs.isEmpty())
        {
            run(u"ip"_qs, {u"netns"_qs, u"delete"_qs, m_gatewayNs});
            run(u"ip"_qs, {u"netns"_qs, u"delete"_qs, m_clientNs});
        }
    }

    void init()
    {
        // A skip in init() applies to the test about to run, so the reason is reported for each of
        // them.
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
    }

    // The program maps the web UI and tracker ports (TCP only) and takes the
    // mappings back when it ends.
    void programMapsItsPorts()
    {
        AppFrameTest::ProfileFixture profile {QStringLiteral(FWH_TEST_PROGRAM)};
        const quint16 trackerPort = PortReservation::reserveUntilExit();
        QVERIFY(profile.putLoopbackSettings({
            {u"BitTorrent/Session/InterfaceAddress"_qs, CLIENT_ADDRESS},
            {u"Network/PortForwardingEnabled"_qs, true},
            {u"Preferences/WebUI/UseUPnP"_qs, true},
            {u"BitTorrent/TrackerEnabled"_qs, true},
            {u"Preferences/Advanced/trackerPort"_qs, trackerPort},
            {u"Preferences/Advanced/trackerPortForwarding"_qs, true}}));
        const quint16 webUIPort = profile.webUIPort();

        QProcess program;
        program.setProcessEnvironment(profile.env());
        program.setStandardInputFile(QProcess::nullDevice());
        program.setProcessChannelMode(QProcess::MergedChannels);
        // Only the network is separate: the profile's files are shared with the test, which reads
        // the log directly while asking the gateway through the client's namespace.
        ParentBound::start(program, u"ip"_qs, {u"netns"_qs, u"exec"_qs, m_clientNs, QStringLiteral(FWH_TEST_PROGRAM), profile.profileOption()});
        QVERIFY(program.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(isMapped(webUIPort) && isMapped(trackerPort), 30000);
        // Checked once the TCP mappings exist; before that, a missing UDP mapping would prove
        // nothing.
        QVERIFY(!isMapped(webUIPort, u"UDP"_qs));
        QVERIFY(!isMapped(trackerPort, u"UDP"_qs));
        const QString logFile = profile.logFile();
        const QString succeeded = u"UPnP/NAT-PMP port mapping succeeded. Message: \"successfully mapped port using UPnP. local: %1 external port: TCP/%2\""_qs;
        // The mapping can show up at the gateway before the program has logged it, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(AppFrameTest::readFile(logFile).contains(succeeded.arg(CLIENT_ADDRESS).arg(webUIPort).toUtf8()), 10000);
        QVERIFY(AppFrameTest::readFile(logFile).contains(succeeded.arg(CLIENT_ADDRESS).arg(trackerPort).toUtf8()));
        QVERIFY(AppFrameTest::readFile(logFile).contains("UPnP/NAT-PMP support: ON"));
        QVERIFY(AppFrameTest::readFile(logFile).contains(u"Embedded Tracker: Now listening on IP: "_qs.toUtf8()));

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        // The program has ended by now, so its log is complete.
        QVERIFY(AppFrameTest::readFile(logFile).contains("UPnP/NAT-PMP support: OFF"));
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(webUIPort) && !isMapped(trackerPort), 15000);
    }

    // A port stays with the profile that asked first; switching forwarding
    // off takes every mapping back and switching it on restores them.
    void profilesAndSwitch()
    {
        QProcess child;
        // The child's errors go to the test's own standard error, which leaves its standard output
        // to the "ready" and "ok" lines.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ParentBound::start(child, u"ip"_qs, {u"netns"_qs, u"exec"_qs, m_clientNs, QCoreApplication::applicationFilePath(), CHILD_ARG, m_work.path() + u"/child"_qs});
        // Waits up to 100 times 100 ms, about 10 seconds, for a full line. Taking the answer
        // before the next command is sent keeps the two in step; without an answer the line is
        // empty and the result false.
        const auto command = [&child](const QByteArray &line)
        {
            child.write(line + '\n');
            for (int i = 0; (i < 100) && !child.canReadLine(); ++i)
                child.waitForReadyRead(100);
            return child.readLine().trimmed() == "ok";
        };
        // "ready" has to be read before the first command, or it would be taken for that command's
        // answer.
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 30000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));

        const quint16 shared = PortReservation::reserveUntilExit();
        const quint16 other = PortReservation::reserveUntilExit();
        QVERIFY(command("map webui " + QByteArray::number(shared)));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(shared), 20000);
        // the second profile gets nothing, neither now nor once the first lets go
        QVERIFY(command("map embeddedTracker " + QByteArray::number(shared)));
        QVERIFY(command("unmap webui"));
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(shared), 15000);

        QVERIFY(command("map webui " + QByteArray::number(other)));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(other), 20000);
        QVERIFY(command("enable off"));
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(other), 15000);
        // No map command is sent in between, so the port that returns is the one the forwarder
        // remembered for webui.
        QVERIFY(command("enable on"));
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(other), 20000);
        // The embeddedTracker profile's request for this port is still unanswered: switching off
        // and on doesn't give it the mapping either.
        QVERIFY(!isMapped(shared));

        // The child's next read finds the end of input, which ends its event loop with code 0.
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    // value() gives an empty string when there is no argument. The child branches off before the
    // test object exists, so it makes no work folder of its own.
    if (args.value(1) == CHILD_ARG)
        return runChild(args);

    TestPortForwarding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portforwarding.moc"
