// The "transfer" scope of the real program over HTTP on 127.0.0.1, with a
// bare engine on 127.0.0.1 seeding the torrent it downloads.

#include <memory>

#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/sessionloopback.h"
#include "support/webapidaemon.h"

using WebAPITest::Daemon;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // PAYLOAD_SIZE is the sum of these two sizes, 300000 + 200000. Change them together: a larger
    // sum would leave infoDuringDownload waiting until its timeout, a smaller one would end its
    // wait before the download is complete.
    const QList<TorrentFixtures::FileSpec> FILES {{u"one"_qs, 300000}, {u"sub/two"_qs, 200000}};
    const qint64 PAYLOAD_SIZE = 500000;

    // Kept in alphabetical order, since QJsonObject::keys() returns sorted keys and the list
    // comparison heeds order. A key added to or dropped from transfer/info fails the tests that
    // compare against this list.
    const QStringList INFO_KEYS {u"connection_status"_qs, u"dht_nodes"_qs, u"dl_info_data"_qs, u"dl_info_speed"_qs
        , u"dl_rate_limit"_qs, u"up_info_data"_qs, u"up_info_speed"_qs, u"up_rate_limit"_qs};
}

// Qt Test runs the slots in the order declared here, and all but disconnectedWhenPortTaken share
// the one daemon started in initTestCase, so each inherits the limits and mode its predecessors
// left. infoDuringDownload needs the configured limits untouched; speedLimitsMode ends in mode 0,
// which toggleSpeedLimitsMode and missingParameters expect. banPeersAfterShutdown stops the shared
// daemon, so a new test that sends requests to it belongs before that one.
class TestTransferAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void infoDuringDownload();
    void speedLimitsMode_data();
    void speedLimitsMode();
    void toggleSpeedLimitsMode();
    void limits_data();
    void limits();
    void missingParameters_data();
    void missingParameters();
    void banPeersAfterShutdown();
    void disconnectedWhenPortTaken();

private:
    // Yields the body alone and drops the status, so a failed request shows up only as an
    // unexpected text in the caller's comparison.
    QString text(const QString &action) { return QString::fromUtf8(m_daemon->get(u"transfer/"_qs + action).body); }

    SessionLoopback::Seeder m_seeder;
    std::unique_ptr<Daemon> m_daemon;
    QString m_id;
};

void TestTransferAPI::initTestCase()
{
    Logger::createInstance();
    // The seeder comes first because the torrent stored for the daemon is made from its
    // torrentData.
    QVERIFY(m_seeder.start(u"T"_qs, FILES));
    // a limit of its own, so that the download is seen while it runs
    m_seeder.handle.set_upload_limit(200000);

    // upload limits in KiB/s: the normal and the alternative ones
    m_daemon = std::make_unique<Daemon>(PROGRAM, QVariantHash {
        {u"BitTorrent/Session/GlobalUPSpeedLimit"_qs, 50},
        {u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_qs, 20}});
    WebAPITest::StoreOptions options;
    // A stopped torrent would not download once the peer is added.
    options.stopped = false;
    m_id = m_daemon->storeTorrent(m_seeder.torrentData, options);
    // One torrent was stored, hence 1; disconnectedWhenPortTaken stores none and passes 0.
    QVERIFY(m_daemon->start(1));
}

void TestTransferAPI::cleanupTestCase()
{
    // Also run when initTestCase failed early; resetting a pointer that is still null does
    // nothing.
    m_daemon.reset();
    Logger::destroyInstance();
}

void TestTransferAPI::infoDuringDownload()
{
    // Taken before any peer is offered. The rates are in bytes per second while the settings are
    // in KiB/s, so the configured 50 reads as 51200; a download rate of 0 means no limit.
    const QJsonObject idle = m_daemon->getObject(u"transfer/info"_qs);
    QCOMPARE(idle.keys(), INFO_KEYS);
    QCOMPARE(idle.value(u"dht_nodes"_qs).toInt(), 0);
    QCOMPARE(idle.value(u"up_rate_limit"_qs).toInt(), 50 * 1024);
    QCOMPARE(idle.value(u"dl_rate_limit"_qs).toInt(), 0);
    QVERIFY(idle.value(u"connection_status"_qs).toString() != u"disconnected"_qs);

    const QString peer = u"127.0.0.1:%1"_qs.arg(m_seeder.port);
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_id}, {u"peers"_qs, peer}}).status, 200);

    // Gathered over all polls, because the speed may have dropped to 0 again by the poll that sees
    // the full payload. At the seeder's 200000 bytes per second the 500000 bytes take about 2.5
    // seconds, which leaves time for polls in between.
    bool sawSpeed = false;
    QTRY_VERIFY_WITH_TIMEOUT([&]
    {
        const QJsonObject info = m_daemon->getObject(u"transfer/info"_qs);
        sawSpeed = sawSpeed || (info.value(u"dl_info_speed"_qs).toDouble() > 0);
        return info.value(u"dl_info_data"_qs).toDouble() >= PAYLOAD_SIZE;
    }(), 30000);
    QVERIFY(sawSpeed);
    QVERIFY(SessionLoopback::contentMatches(m_daemon->savePath() + u"/T"_qs, FILES));
}

void TestTransferAPI::speedLimitsMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");  // speedLimitsMode afterwards

    QTest::newRow("2 is on") << u"2"_qs << 200 << u"1"_qs;
    QTest::newRow("0 is off") << u"0"_qs << 200 << u"0"_qs;
    QTest::newRow("-1 is on") << u"-1"_qs << 200 << u"1"_qs;
    // The refused rows expect "1" because the row before them switched the mode on: a refusal must
    // leave it as it was. Reordering the rows changes the expected answers.
    QTest::newRow("a word fails") << u"abc"_qs << 400 << u"1"_qs;
    QTest::newRow("empty fails") << QString() << 400 << u"1"_qs;
    // This is 2 to the power of 32, whose low 32 bits are 0; cut to 32 bits it would pass as a
    // valid "off".
    QTest::newRow("beyond 32 bits fails") << u"4294967296"_qs << 400 << u"1"_qs;
    QTest::newRow("back off") << u"0"_qs << 200 << u"0"_qs;
}

void TestTransferAPI::speedLimitsMode()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(QString, answer);

    const WebAppTest::Reply reply = m_daemon->post(u"transfer/setSpeedLimitsMode"_qs, {{u"mode"_qs, mode}});
    QCOMPARE(reply.status, status);
    if (status == 400)
        QCOMPARE(reply.body, QByteArray("'mode': invalid argument"));
    QCOMPARE(text(u"speedLimitsMode"_qs), answer);

    // info reports the limits of the mode in force
    const int expectedLimit = ((answer == u"1") ? 20 : 50) * 1024;
    // Both routes must follow the mode, which shows that the switch changes the limit in force and
    // not just the reported flag: 20480 for "1", 51200 for "0".
    QCOMPARE(m_daemon->getObject(u"transfer/info"_qs).value(u"up_rate_limit"_qs).toInt(), expectedLimit);
    QCOMPARE(text(u"uploadLimit"_qs), QString::number(expectedLimit));
}

void TestTransferAPI::toggleSpeedLimitsMode()
{
    QCOMPARE(text(u"speedLimitsMode"_qs), u"0"_qs);
    QCOMPARE(m_daemon->post(u"transfer/toggleSpeedLimitsMode"_qs, {}).status, 200);
    QCOMPARE(text(u"speedLimitsMode"_qs), u"1"_qs);
    QCOMPARE(m_daemon->post(u"transfer/toggleSpeedLimitsMode"_qs, {}).status, 200);
    QCOMPARE(text(u"speedLimitsMode"_qs), u"0"_qs);

    // state changes are POST only
    QCOMPARE(m_daemon->get(u"transfer/toggleSpeedLimitsMode"_qs).status, 405);
    // The refused GET must not have toggled anything.
    QCOMPARE(text(u"speedLimitsMode"_qs), u"0"_qs);
}

void TestTransferAPI::limits_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");

    // Rows build on each other within a direction: a refused value expects the 4096 set before it,
    // and the "set" rows restore 8192 so that the following 0 or -5 has a limit to clear.
    for (const QString &direction : {u"Download"_qs, u"Upload"_qs})
    {
        const QByteArray prefix = direction.toLatin1() + ' ';
        // Rounded down to whole KiB: 1500 holds one full 1024.
        QTest::newRow(QByteArray(prefix + "1500 in whole KiB").constData()) << direction << u"1500"_qs << u"1024"_qs << 200;
        // Rounding down would give 0, which means no limit, so the smallest positive values are
        // raised to 1 KiB.
        QTest::newRow(QByteArray(prefix + "1 is 1 KiB").constData()) << direction << u"1"_qs << u"1024"_qs << 200;
        QTest::newRow(QByteArray(prefix + "4096").constData()) << direction << u"4096"_qs << u"4096"_qs << 200;
        // refused: read as 0 it would clear the limit
        QTest::newRow(QByteArray(prefix + "not a number fails").constData()) << direction << u"abc"_qs << u"4096"_qs << 400;
        QTest::newRow(QByteArray(prefix + "empty fails").constData()) << direction << QString() << u"4096"_qs << 400;
        QTest::newRow(QByteArray(prefix + "set again").constData()) << direction << u"8192"_qs << u"8192"_qs << 200;
        QTest::newRow(QByteArray(prefix + "0 is none").constData()) << direction << u"0"_qs << u"0"_qs << 200;
        QTest::newRow(QByteArray(prefix + "set once more").constData()) << direction << u"8192"_qs << u"8192"_qs << 200;
        QTest::newRow(QByteArray(prefix + "negative is none").constData()) << direction << u"-5"_qs << u"0"_qs << 200;
        QTest::newRow(QByteArray(prefix + "set a third time").constData()) << direction << u"8192"_qs << u"8192"_qs << 200;
        // its low 32 bits would be 1024
        QTest::newRow(QByteArray(prefix + "beyond 32 bits is none").constData()) << direction << u"4294968320"_qs << u"0"_qs << 200;
        // The low 32 bits of this value are 1, so a truncated reading would set 1 KiB instead of
        // none.
        QTest::newRow(QByteArray(prefix + "far below 32 bits is none").constData()) << direction << u"-4294967295"_qs << u"0"_qs << 200;
    }
}

void TestTransferAPI::limits()
{
    QFETCH(QString, direction);
    QFETCH(QString, limit);
    QFETCH(QString, answer);
    QFETCH(int, status);

    // "Download" gives setDownloadLimit here and downloadLimit for the query below.
    const WebAppTest::Reply reply = m_daemon->post(u"transfer/set%1Limit"_qs.arg(direction), {{u"limit"_qs, limit}});
    QCOMPARE(reply.status, status);
    if (status == 400)
        QCOMPARE(reply.body, QByteArray("'limit': invalid argument"));
    QCOMPARE(text(direction.toLower() + u"Limit"_qs), answer);
    const QString infoKey = (direction == u"Download") ? u"dl_rate_limit"_qs : u"up_rate_limit"_qs;
    QCOMPARE(QString::number(m_daemon->getObject(u"transfer/info"_qs).value(infoKey).toInt()), answer);
}

void TestTransferAPI::missingParameters_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("setSpeedLimitsMode") << u"setSpeedLimitsMode"_qs;
    QTest::newRow("setUploadLimit") << u"setUploadLimit"_qs;
    QTest::newRow("setDownloadLimit") << u"setDownloadLimit"_qs;
    QTest::newRow("banPeers") << u"banPeers"_qs;
}

void TestTransferAPI::missingParameters()
{
    QFETCH(QString, action);

    const QString before = text(u"uploadLimit"_qs);
    // An unrelated parameter is sent, so the request has content but lacks the required one. The
    // answer is the general "Bad Request", unlike the message naming the parameter that a bad
    // value gets.
    const WebAppTest::Reply reply = m_daemon->post(u"transfer/"_qs + action, {{u"other"_qs, u"1"_qs}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, QByteArray("Bad Request"));
    QCOMPARE(text(u"uploadLimit"_qs), before);
    QCOMPARE(text(u"speedLimitsMode"_qs), u"0"_qs);
}

void TestTransferAPI::banPeersAfterShutdown()
{
    // Only the first two entries are well formed. The others lack a port, have port 0, exceed
    // 65535, use a host name or are empty after the last separator; they are dropped silently and
    // the reply is still 200.
    const WebAppTest::Reply reply = m_daemon->post(u"transfer/banPeers"_qs
        , {{u"peers"_qs, u"1.2.3.4:80|[::1]:80|5.6.7.8|9.9.9.9:0| 10.0.0.1:70000 |example.com:80|"_qs}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray());

    // The settings file is read only once the daemon has ended, so it shows what would outlast a
    // restart.
    QVERIFY(m_daemon->stop());
    QSettings settings {m_daemon->fixture().settingsFile(), QSettings::IniFormat};
    QStringList banned = settings.value(u"State/BannedIPs"_qs).toStringList();
    // The stored order is not part of the check.
    banned.sort();
    QCOMPARE(banned, (QStringList {u"1.2.3.4"_qs, u"::1"_qs}));
}

void TestTransferAPI::disconnectedWhenPortTaken()
{
    Daemon daemon {PROGRAM};
    // The port is known before the start, so it can be occupied first.
    const quint16 port = daemon.fixture().torrentingPort();
    QTcpServer tcp;
    QVERIFY2(tcp.listen(QHostAddress::LocalHost, port), qPrintable(tcp.errorString()));
    QUdpSocket udp;
    // Both TCP and UDP are held, on the same port, and the two sockets stay open until the
    // function returns. DontShareAddress keeps another socket from binding the UDP port alongside
    // this one.
    QVERIFY2(udp.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress), qPrintable(udp.errorString()));

    QVERIFY(daemon.start(0));
    const QJsonObject info = daemon.getObject(u"transfer/info"_qs);
    QCOMPARE(info.keys(), INFO_KEYS);
    QCOMPARE(info.value(u"connection_status"_qs).toString(), u"disconnected"_qs);
}

QTEST_GUILESS_MAIN(TestTransferAPI)
#include "tst_transferapi.moc"
