// The embedded tracker as the session starts and stops it, with a real
// engine on 127.0.0.1 finding its peer through it.

#include <libtorrent/bdecode.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "session/embeddedtrackerfactory.h"
#include "session/session.h"
#include "support/logprobe.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"
#include "support/webservertestclient.h"
#include "webserver/tracker.h"

using namespace BitTorrent;

namespace
{
    bool isListening(const quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }

    QByteArray percentEncoded(const QByteArray &raw)
    {
        QByteArray out;
        for (const char c : raw)
            out += '%' + QByteArray(1, c).toHex();
        return out;
    }

    // Peers the tracker holds for the info-hash, asked as a client that
    // stops at once and so leaves nothing behind; -1 without an answer.
    int trackedPeers(const quint16 port, const QByteArray &infoHash)
    {
        WebServerTestClient client;
        if (!client.connectTo(port))
            return -1;
        client.send("GET /announce?info_hash=" + percentEncoded(infoHash)
            + "&peer_id=-XX0000-countingonly&port=9&event=stopped HTTP/1.1\r\n\r\n");
        WebServerTestClient::Reply reply;
        if (!client.waitForReply(reply) || (reply.statusCode != 200))
            return -1;
        lt::error_code ec;
        const lt::bdecode_node node = lt::bdecode({reply.body.constData(), reply.body.size()}, ec);
        if (ec || (node.type() != lt::bdecode_node::dict_t))
            return -1;
        return static_cast<int>(node.dict_find_int_value("complete", -1) + node.dict_find_int_value("incomplete", 0));
    }
}

class TestSessionTracker final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_downloads;
    quint16 m_trackerPort = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
        // the program's own factory, on loopback only
        EmbeddedTrackerFactory::set(Tracker::factory(QHostAddress::LocalHost));
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
        EmbeddedTrackerFactory::set({});
    }

    void init()
    {
        SessionLoopback::applySettings(m_downloads.path());
        m_trackerPort = SessionLoopback::freePort();
        Preferences::instance()->setTrackerPort(m_trackerPort);
    }

    void cleanup()
    {
        Session::destroyInstance();
    }

    void switchedByTheSetting()
    {
        SettingsStorage::instance()->setValue(u"BitTorrent/TrackerEnabled"_qs, false);
        QVERIFY(SessionLoopback::startSession());
        QVERIFY(!isListening(m_trackerPort));

        int logId = LogProbe::lastId();
        Session::instance()->setTrackerEnabled(true);
        QVERIFY(isListening(m_trackerPort));
        QVERIFY(LogProbe::contains(u"Embedded Tracker: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(m_trackerPort), logId, Log::INFO));

        // switching it on again restarts it on the port now configured
        const quint16 movedPort = SessionLoopback::freePort();
        Preferences::instance()->setTrackerPort(movedPort);
        Session::instance()->setTrackerEnabled(true);
        QVERIFY(isListening(movedPort));
        QVERIFY(!isListening(m_trackerPort));

        Session::instance()->setTrackerEnabled(false);
        QVERIFY(!Session::instance()->isTrackerEnabled());
        QVERIFY(!isListening(movedPort));

        // a port in use leaves a warning and no listener; the next try works
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, m_trackerPort));
        Preferences::instance()->setTrackerPort(m_trackerPort);
        logId = LogProbe::lastId();
        Session::instance()->setTrackerEnabled(true);
        QVERIFY(LogProbe::contains(u"Embedded Tracker: Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_qs.arg(m_trackerPort), logId, Log::WARNING));
        squatter.close();
        Session::instance()->setTrackerEnabled(true);
        QVERIFY(isListening(m_trackerPort));
    }

    void enabledAtStart()
    {
        SettingsStorage::instance()->setValue(u"BitTorrent/TrackerEnabled"_qs, true);
        QVERIFY(SessionLoopback::startSession());
        QVERIFY(isListening(m_trackerPort));
        Session::destroyInstance();
        QVERIFY(!isListening(m_trackerPort));
    }

    // Neither side is told about the other: the downloader's only source of
    // peers is the tracker the session runs.
    void peersMeetThroughTheTracker()
    {
        SettingsStorage::instance()->setValue(u"BitTorrent/TrackerEnabled"_qs, true);
        QVERIFY(SessionLoopback::startSession());

        TorrentFixtures::TorrentOptions options;
        options.trackers << u"http://127.0.0.1:%1/announce"_qs.arg(m_trackerPort);
        SessionLoopback::Seeder seeder;
        QVERIFY(seeder.start(u"shared"_qs, {{u"one.bin"_qs, 3 * 1024 * 1024}, {u"two/two.bin"_qs, 70000}}, options));
        const lt::torrent_info info {seeder.torrentData.constData(), static_cast<int>(seeder.torrentData.size())};
        const lt::sha1_hash v1 = info.info_hashes().v1;
        const QByteArray infoHash {v1.data(), static_cast<int>(v1.size())};
        // the seeder has announced before the downloader asks
        QTRY_COMPARE_WITH_TIMEOUT(trackedPeers(m_trackerPort, infoHash), 1, 20000);

        QSignalSpy finishedSpy {Session::instance(), &Session::torrentFinished};
        AddTorrentParams params;
        params.savePath = Path(m_downloads.path());
        QVERIFY(Session::instance()->addTorrent(seeder.torrentPath, params));
        QVERIFY(finishedSpy.wait(60000));
        QVERIFY(SessionLoopback::contentMatches(m_downloads.path() + u"/shared"_qs, seeder.files));
    }
};

QTEST_GUILESS_MAIN(TestSessionTracker)
#include "tst_sessiontracker.moc"
