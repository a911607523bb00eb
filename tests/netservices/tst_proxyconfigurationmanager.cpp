// The proxy settings, their export to child processes and their reach into
// the download manager.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "netservices/downloadmanager.h"
#include "netservices/proxyconfigurationmanager.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"

using Net::ProxyConfiguration;
using Net::ProxyConfigurationManager;
using Net::ProxyType;

namespace
{
    ProxyConfigurationManager *manager()
    {
        return ProxyConfigurationManager::instance();
    }

    QString env(const char *name)
    {
        return QString::fromLocal8Bit(qgetenv(name));
    }

    // The three variables, "http_proxy|https_proxy|sock_proxy".
    QString exported()
    {
        return env("http_proxy") + u'|' + env("https_proxy") + u'|' + env("sock_proxy");
    }

    // Runs a download and waits for its one result.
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
        [[maybe_unused]] const bool finished = QTest::qWaitFor([&done]() { return done; }, 10000);
        return result;
    }
}

class TestProxyConfigurationManager final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    // A new manager over what the settings now hold.
    void recreate(const QVariantHash &stored)
    {
        ProxyConfigurationManager::destroyInstance();
        SettingsStorage *settings = SettingsStorage::instance();
        for (const QString &key : {u"Network/Proxy/OnlyForTorrents"_qs, u"Network/Proxy/Type"_qs, u"Network/Proxy/IP"_qs
                , u"Network/Proxy/Port"_qs, u"Network/Proxy/Username"_qs, u"Network/Proxy/Password"_qs})
        {
            settings->remove(key);
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings->setValue(it.key(), it.value());
        ProxyConfigurationManager::createInstance();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Whatever the test's own environment says must be overwritten.
        qputenv("http_proxy", "http://stale:1");
        SessionTestServices::start(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void freshProfile()
    {
        recreate({});
        const ProxyConfiguration config = manager()->proxyConfiguration();
        QCOMPARE(config.type, ProxyType::None);
        QCOMPARE(config.ip, u"0.0.0.0"_qs);
        QCOMPARE(config.port, quint16(8080));
        QVERIFY(config.username.isEmpty());
        QVERIFY(config.password.isEmpty());
        QVERIFY(!manager()->isProxyOnlyForTorrents());
        // set to empty strings, not removed
        QVERIFY(qEnvironmentVariableIsSet("http_proxy"));
        QVERIFY(qEnvironmentVariableIsSet("sock_proxy"));
        QCOMPARE(exported(), u"||"_qs);
    }

    void storedType_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ProxyType>("type");
        QTest::newRow("HTTP_PW") << QVariant(u"HTTP_PW"_qs) << ProxyType::HTTP_PW;
        QTest::newRow("SOCKS4") << QVariant(u"SOCKS4"_qs) << ProxyType::SOCKS4;
        QTest::newRow("lower case") << QVariant(u"http"_qs) << ProxyType::None;
        QTest::newRow("number") << QVariant(3) << ProxyType::None;
        QTest::newRow("other text") << QVariant(u"Tor"_qs) << ProxyType::None;
    }

    void storedType()
    {
        QFETCH(QVariant, stored);
        QFETCH(ProxyType, type);
        recreate({{u"Network/Proxy/Type"_qs, stored}});
        QCOMPARE(manager()->proxyConfiguration().type, type);
        QCOMPARE(manager()->isAuthenticationRequired(), (type == ProxyType::HTTP_PW));
    }

    void environment_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");

        QTest::newRow("HTTP") << u"HTTP"_qs << u"u"_qs << u"p"_qs
            << u"http://10.0.0.1:3128|http://10.0.0.1:3128|"_qs;
        QTest::newRow("SOCKS5") << u"SOCKS5"_qs << QString() << QString() << u"||10.0.0.1:3128"_qs;
        QTest::newRow("SOCKS5_PW") << u"SOCKS5_PW"_qs << u"user"_qs << u"pass"_qs << u"||user:pass@10.0.0.1:3128"_qs;
        QTest::newRow("HTTP_PW empty credentials") << u"HTTP_PW"_qs << QString() << QString()
            << u"http://:@10.0.0.1:3128|http://:@10.0.0.1:3128|"_qs;
        // A ':' or '@' in a credential must not move the host.
        QTest::newRow("HTTP_PW encoded") << u"HTTP_PW"_qs << u"us:er"_qs << u"p@ss:w/rd ł"_qs
            << u"http://us%3Aer:p%40ss%3Aw%2Frd%20%C5%82@10.0.0.1:3128|http://us%3Aer:p%40ss%3Aw%2Frd%20%C5%82@10.0.0.1:3128|"_qs;
        QTest::newRow("SOCKS5_PW encoded") << u"SOCKS5_PW"_qs << u"a@b"_qs << u"c:d@e"_qs
            << u"||a%40b:c%3Ad%40e@10.0.0.1:3128"_qs;
        QTest::newRow("SOCKS4") << u"SOCKS4"_qs << QString() << QString() << u"||"_qs;
    }

    void environment()
    {
        QFETCH(QString, type);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, expected);

        recreate({{u"Network/Proxy/Type"_qs, type}, {u"Network/Proxy/IP"_qs, u"10.0.0.1"_qs}
            , {u"Network/Proxy/Port"_qs, 3128}, {u"Network/Proxy/Username"_qs, username}
            , {u"Network/Proxy/Password"_qs, password}});
        QCOMPARE(exported(), expected);
        QCOMPARE(manager()->isProxyOnlyForTorrents(), (type == u"SOCKS4"));

        if (type == u"HTTP_PW")
        {
            const QUrl url {env("http_proxy")};
            QCOMPARE(url.host(), u"10.0.0.1"_qs);
            QCOMPARE(url.userName(QUrl::FullyDecoded), username);
            QCOMPARE(url.password(QUrl::FullyDecoded), password);
        }
    }

    void changes()
    {
        recreate({});
        QSignalSpy changed {manager(), &ProxyConfigurationManager::proxyConfigurationChanged};

        ProxyConfiguration config;
        config.type = ProxyType::HTTP;
        config.ip = u"proxy.example"_qs;
        config.port = 3128;
        manager()->setProxyConfiguration(config);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(env("http_proxy"), u"http://proxy.example:3128"_qs);
        QCOMPARE(SettingsStorage::instance()->value<QString>(u"Network/Proxy/Type"_qs), u"HTTP"_qs);
        QCOMPARE(SettingsStorage::instance()->value<QString>(u"Network/Proxy/IP"_qs), u"proxy.example"_qs);

        // the same record again: nothing
        manager()->setProxyConfiguration(config);
        QCOMPARE(changed.count(), 1);

        // a host that differs in letter case only is another host text
        config.ip = u"Proxy.example"_qs;
        manager()->setProxyConfiguration(config);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(env("http_proxy"), u"http://Proxy.example:3128"_qs);

        // The only-for-torrents switch is a change of its own: the
        // environment follows at once and listeners hear of it.
        manager()->setProxyOnlyForTorrents(true);
        QVERIFY(manager()->isProxyOnlyForTorrents());
        QCOMPARE(changed.count(), 3);
        QCOMPARE(exported(), u"||"_qs);
        manager()->setProxyOnlyForTorrents(true);
        QCOMPARE(changed.count(), 3);
        manager()->setProxyOnlyForTorrents(false);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(env("http_proxy"), u"http://Proxy.example:3128"_qs);
    }

    // The recording server stands in for an HTTP proxy; the target address
    // has nothing listening, so only a proxied request can reach anyone.
    void downloadsFollowTheSwitch()
    {
        RecordingServer proxy;
        QVERIFY(proxy.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py")}));

        recreate({{u"Network/Proxy/Type"_qs, u"HTTP"_qs}, {u"Network/Proxy/IP"_qs, u"127.0.0.1"_qs}
            , {u"Network/Proxy/Port"_qs, proxy.port()}});
        Net::DownloadManager::createInstance();
        const QString target = u"http://127.0.0.3:9/through-proxy"_qs;

        const Net::DownloadResult proxied = fetch(target);
        QCOMPARE(proxy.requests(), QStringList {target});
        QCOMPARE(proxied.errorString, u"The remote content was not found at the server (404)"_qs);

        manager()->setProxyOnlyForTorrents(true);
        proxy.clear();
        const Net::DownloadResult direct = fetch(target);
        QCOMPARE(direct.status, Net::DownloadStatus::Failed);
        QCOMPARE(direct.errorString, u"The remote server refused the connection"_qs);
        QVERIFY(proxy.requests().isEmpty());

        Net::DownloadManager::destroyInstance();
    }
};

QTEST_GUILESS_MAIN(TestProxyConfigurationManager)
#include "tst_proxyconfigurationmanager.moc"
