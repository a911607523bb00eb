// The roads a download can take besides a plain connection: TLS to a server
// whose certificate nobody vouches for (refused unless the user switched
// certificate errors off), and proxies that want a password, SOCKS5
// (microsocks) and HTTP (a forwarding proxy of this test).

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/settingsstorage.h"
#include "netservices/downloadmanager.h"
#include "netservices/proxyconfigurationmanager.h"
#include "support/httpstestserver.h"
#include "support/logprobe.h"
#include "support/parentbound.h"
#include "support/portreservation.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"

using Net::ProxyConfiguration;
using Net::ProxyConfigurationManager;
using Net::ProxyType;

namespace
{
    const QString IGNORE_SSL_ERRORS = u"Network/IgnoreSSLErrors"_qs;
    const QString USER = u"fern"_qs;
    // Where credentials travel as user:password, as in HTTP Basic, this password tests the split:
    // fern:s3cret:pw has to be cut at the first colon, not the last.
    const QString PASSWORD = u"s3cret:pw"_qs;

    // Runs the event loop until the download reports back, so the tests can read as straight code.
    // The slot copies the result into a local before it sets the flag that ends the wait.
    Net::DownloadResult fetch(const QString &url)
    {
        Net::DownloadResult result;
        bool done = false;
        Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(Net::DownloadRequest(url));
        QObject::connect(handler, &Net::DownloadHandler::finished, handler, [&](const Net::DownloadResult &r)
        {
            result = r;
            done = true;
        });
        // When the 30 seconds run out, the status keeps its default and only this text is set; the
        // failure message in proxies() prints it.
        if (!QTest::qWaitFor([&done]() { return done; }, 30000))
            result.errorString = u"no result in time"_qs;
        return result;
    }

    // The torrents-only flag is cleared first because the transfers here are plain downloads. An
    // empty configuration, as init() and cleanup() pass, puts the default one back.
    void useProxy(const ProxyConfiguration &config)
    {
        ProxyConfigurationManager::instance()->setProxyOnlyForTorrents(false);
        ProxyConfigurationManager::instance()->setProxyConfiguration(config);
    }

    // microsocks on 127.0.0.1 with a user and password.
    class SocksProxy
    {
    public:
        // stop() may run twice, so a row that already stopped the proxy and a row that left early
        // through a failed QVERIFY both end well here.
        ~SocksProxy()
        {
            stop();
        }

        // Returns true only once the proxy accepts connections, so a caller can use port() at
        // once. It gives false when no port could be reserved, the program does not start, or
        // nothing answers within ten seconds.
        bool start()
        {
            if (!m_port.isValid())
                return false;
            // readAll() in log() reads standard output only; merging brings in whatever the proxy
            // prints to standard error.
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            ParentBound::start(m_process, u"microsocks"_qs, {u"-i"_qs, u"127.0.0.1"_qs, u"-p"_qs, QString::number(m_port.port())
                , u"-u"_qs, USER, u"-P"_qs, PASSWORD});
            if (!m_process.waitForStarted())
                return false;
            // given up just before; wait until it answers on it
            m_port.release();
            // A refused connection ends a try early and qWaitFor starts the next one. The probe
            // sends no SOCKS request, so it leaves no "connected to" line that proxies() could
            // mistake for a download.
            return QTest::qWaitFor([this]
            {
                QTcpSocket socket;
                socket.connectToHost(u"127.0.0.1"_qs, m_port.port());
                return socket.waitForConnected(200);
            }, 10000);
        }

        void stop()
        {
            if (m_process.state() == QProcess::NotRunning)
                return;
            m_process.kill();
            // The wait makes sure the process is gone, and its listening port with it, before the
            // next download is tried.
            m_process.waitForFinished();
        }

        quint16 port() const { return m_port.port(); }

        // "client[N] 127.0.0.1: connected to HOST:PORT" per connection it made
        QString log()
        {
            // readAll() empties the pipe, so the text is gathered in a member. Without that, a
            // repeated call from QTRY_COMPARE would lose the lines seen earlier.
            m_output += m_process.readAll();
            return QString::fromUtf8(m_output);
        }

    private:
        PortReservation m_port;
        QProcess m_process;
        QByteArray m_output;
    };
}

// QTest runs init() and cleanup() around each data row, so each row has its own DownloadManager,
// while the services and the origin server last for the whole run.
class TestDownloadRoutes final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    RecordingServer m_origin;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
        QVERIFY(m_origin.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py")}));
    }

    void cleanupTestCase()
    {
        m_origin.stop();
        SessionTestServices::stop();
    }

    // The proxy and the certificate switch are reset before the manager is created, so it starts
    // each row from the same settings and carries nothing over from the row before.
    void init()
    {
        useProxy({});
        SettingsStorage::instance()->setValue(IGNORE_SSL_ERRORS, false);
        Net::DownloadManager::createInstance();
        // proxies() compares the whole list of requests, so those of earlier rows have to go.
        m_origin.clear();
    }

    void cleanup()
    {
        Net::DownloadManager::destroyInstance();
        useProxy({});
    }

    void certificates_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("altNames");
        QTest::addColumn<bool>("ignoreErrors");
        QTest::addColumn<QString>("errors");  // the logged list; empty: nothing logged

        QTest::newRow("trusted") << true << u"IP:127.0.0.1"_qs << false << QString();
        QTest::newRow("trusted, switch on") << true << u"IP:127.0.0.1"_qs << true << QString();
        QTest::newRow("self-made") << false << u"IP:127.0.0.1"_qs << false << QString();
        QTest::newRow("self-made, switch on") << false << u"IP:127.0.0.1"_qs << true
            << u"The certificate is self-signed, and untrusted"_qs;
        QTest::newRow("self-made for another name, switch on") << false << u"DNS:other.invalid"_qs << true
            << u"The host name did not match any of the valid hosts for this certificate. The certificate is self-signed, and untrusted"_qs;
    }

    void certificates()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, altNames);
        QFETCH(bool, ignoreErrors);
        QFETCH(QString, errors);

        HttpsTestServer server;
        QVERIFY(server.start(trusted, altNames));
        QVERIFY(server.putFile(u"file.txt"_qs, "over TLS"));
        SettingsStorage::instance()->setValue(IGNORE_SSL_ERRORS, ignoreErrors);

        // Taken just before the download, so the log checks below count only what comes after it.
        const int logStart = LogProbe::lastId();
        const QString url = server.url(u"file.txt"_qs);
        const Net::DownloadResult result = fetch(url);
        // Of the five rows only "self-made" gives false here, with neither a trusted certificate
        // nor the switch.
        const bool served = trusted || ignoreErrors;
        QCOMPARE(result.status, (served ? Net::DownloadStatus::Success : Net::DownloadStatus::Failed));
        QCOMPARE(result.errorString, (served ? QString() : u"SSL/TLS handshake failed"_qs));
        QCOMPARE(result.data, (served ? QByteArray("over TLS") : QByteArray()));
        // The client has to give up during the handshake: in the refused row the server must never
        // have been asked for the file.
        QCOMPARE(server.log().contains(u"FILE:file.txt"_qs), served);

        // One download gives one warning, even in the row where two errors are ignored.
        QCOMPARE(LogProbe::count(u"Ignoring SSL error"_qs, logStart, Log::WARNING), (errors.isEmpty() ? 0 : 1));
        if (!errors.isEmpty())
        {
            const QString line = u"Ignoring SSL error, URL: \"%1\", errors: \"%2\""_qs.arg(url, errors);
            QStringList logged;
            for (const Log::Msg &message : Logger::instance()->messagesAfter(logStart))
                logged.append(message.message);
            QVERIFY2(logged.contains(line), qPrintable(logged.join(u'\n')));
        }
    }

    // Each proxy answers for itself: the right password gets the origin's
    // answer through it, a wrong one gets nothing from the origin, and with
    // the proxy gone the download fails although the origin still runs.
    void proxies_data()
    {
        QTest::addColumn<ProxyType>("type");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("served");

        QTest::newRow("SOCKS5") << ProxyType::SOCKS5_PW << PASSWORD << true;
        QTest::newRow("SOCKS5, wrong password") << ProxyType::SOCKS5_PW << u"wrong"_qs << false;
        // The row still hands over the right user and password, but the type without _PW must keep
        // them from being sent, so the proxy refuses.
        QTest::newRow("SOCKS5 without a password") << ProxyType::SOCKS5 << PASSWORD << false;
        QTest::newRow("HTTP") << ProxyType::HTTP_PW << PASSWORD << true;
        QTest::newRow("HTTP, wrong password") << ProxyType::HTTP_PW << u"wrong"_qs << false;
        QTest::newRow("HTTP without a password") << ProxyType::HTTP << PASSWORD << false;
    }

    void proxies()
    {
        QFETCH(ProxyType, type);
        QFETCH(QString, password);
        QFETCH(bool, served);

        const bool socks = (type == ProxyType::SOCKS5) || (type == ProxyType::SOCKS5_PW);
        SocksProxy socksProxy;
        RecordingServer httpProxy;
        quint16 proxyPort = 0;
        if (socks)
        {
            QVERIFY(socksProxy.start());
            proxyPort = socksProxy.port();
        }
        else
        {
            // The proxy is given the right password in every HTTP row; only the client's
            // configuration below takes the row's own.
            QVERIFY(httpProxy.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/authproxy.py"), USER, PASSWORD}));
            proxyPort = static_cast<quint16>(httpProxy.port());
        }
        useProxy({type, u"127.0.0.1"_qs, proxyPort, USER, password});

        const QString path = u"/redirect/0"_qs;
        const QString url = u"http://127.0.0.1:%1%2"_qs.arg(QString::number(m_origin.port()), path);
        const Net::DownloadResult result = fetch(url);
        QVERIFY2(result.status == (served ? Net::DownloadStatus::Success : Net::DownloadStatus::Failed)
            , qPrintable(result.errorString + u" / "_qs + QString::fromUtf8(httpProxy.lines().join(" | "))));
        QCOMPARE(result.data, (served ? QByteArray("arrived") : QByteArray()));
        // An unserved row must leave this list empty, which also catches a download that went
        // round the proxy straight to the origin.
        QCOMPARE(m_origin.requests(), (served ? QStringList {path} : QStringList()));
        if (socks)
        {
            const QString connected = u": connected to 127.0.0.1:%1"_qs.arg(m_origin.port());
            // The line comes through a pipe from another process and may arrive after the download
            // has finished, hence the retrying compare.
            QTRY_COMPARE(socksProxy.log().contains(connected), served);
        }
        else
        {
            const QList<QByteArray> lines = httpProxy.lines();
            // A plain HTTP request to a proxy names the full URL, so the whole address is looked
            // for, followed by the user the proxy let in.
            QCOMPARE(lines.contains("REQ " + url.toUtf8() + ' ' + USER.toUtf8()), served);
            // Only unserved rows need a DENIED line. Served rows may have one too, since a client
            // can be turned away once before it sends its password.
            QVERIFY(served || lines.contains("DENIED " + url.toUtf8()));
        }
        if (!served)
            return;

        // Only one of the two was started in this row; stopping the other does nothing that
        // matters here.
        socksProxy.stop();
        httpProxy.stop();
        // Drops the request recorded above, so that the last check sees only what the second
        // download causes. A fallback to a direct connection would show there.
        m_origin.clear();
        const Net::DownloadResult withoutProxy = fetch(url);
        QCOMPARE(withoutProxy.status, Net::DownloadStatus::Failed);
        QVERIFY(!withoutProxy.errorString.isEmpty());
        QVERIFY(m_origin.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownloadRoutes)
#include "tst_downloadroutes.moc"
