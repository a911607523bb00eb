// Peers of the real program's torrents over HTTP on 127.0.0.1: addPeers,
// sync/torrentPeers and banning, against a bare engine on 127.0.0.1 that
// seeds two torrents.

#include <memory>

#include <libtorrent/torrent_info.hpp>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/geoipfixtures.h"
#include "support/sessionloopback.h"
#include "support/webapidaemon.h"

using WebAPITest::Daemon;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // 612144 bytes in three files. The folder names "a" and "ab" share a beginning, and "a/c"
    // nests one level deeper.
    const QList<TorrentFixtures::FileSpec> FILES_A {{u"a/x"_qs, 262144}, {u"a/c/y"_qs, 200000}, {u"ab/z"_qs, 150000}};
    const QList<TorrentFixtures::FileSpec> FILES_B {{u"b.bin"_qs, 40000}};
    // Exactly 20 characters, the size of a v1 info hash, because magnetPeerHasNoFiles puts these
    // bytes unchanged into its handshake.
    const QByteArray MAGNET_HASH = QByteArrayLiteral("peers-magnet-fixture");

    // In alphabetical order, the order in which QJsonObject::keys() returns them, so the two lists
    // can be compared directly.
    const QStringList PEER_KEYS {u"client"_qs, u"connection"_qs, u"dl_speed"_qs, u"downloaded"_qs, u"files"_qs
        , u"flags"_qs, u"flags_desc"_qs, u"ip"_qs, u"peer_id_client"_qs, u"port"_qs, u"progress"_qs
        , u"relevance"_qs, u"up_speed"_qs, u"uploaded"_qs};

    // A body that is not a JSON object, such as "Not Found", gives an empty object.
    QJsonObject parse(const WebAppTest::Reply &reply)
    {
        return QJsonDocument::fromJson(reply.body).object();
    }

    QStringList texts(const QJsonArray &array)
    {
        QStringList list;
        for (const QJsonValue &value : array)
            list << value.toString();
        return list;
    }
}

// One daemon and one seeder serve all the tests, which build on each other and run in the order of
// their declaration. The last row of addPeers connects the seed that peersWhileDownloading looks
// at, seedStops cuts that connection, and downloadCompletes asks for it again. The ban comes last
// because this daemon refuses the seed's address from then on.
class TestTorrentPeers final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addPeers_data();
    void addPeers();
    void peersWhileDownloading();
    void seedStops();
    void unknownTorrentKeepsSnapshots();
    void downloadCompletes();
    void magnetPeerHasNoFiles();
    void pseudoTrackerRows();
    void countriesWhenResolved();
    void bannedPeerStaysAway();

private:
    QJsonObject torrentPeers(const QString &id, int rid);
    // Partial updates from the last id until one satisfies the condition.
    QJsonObject nextPartialUntil(const QString &id, const std::function<bool (const QJsonObject &)> &condition);
    // The text serves both as the peer to ask for in addPeers and as the peer's key in the
    // replies. It needs a started seeder, which sets the port.
    QString seedKey() const { return u"127.0.0.1:%1"_qs.arg(m_seeder.port); }

    SessionLoopback::Seeder m_seeder;
    // Belongs to the session inside m_seeder and is usable as long as that session lives.
    lt::torrent_handle m_seedB;
    std::unique_ptr<Daemon> m_daemon;
    QString m_a;
    QString m_b;
    QString m_magnet;
    // The rid of the last successful torrentPeers() reply, of whichever torrent. Partial updates
    // are asked for against it.
    int m_rid = 0;
};

void TestTorrentPeers::initTestCase()
{
    Logger::createInstance();
    QVERIFY(m_seeder.start(u"A"_qs, FILES_A));
    // slow enough that the download is seen while it runs
    m_seeder.handle.set_upload_limit(60000);

    const QString rootB = m_seeder.dir.path() + u"/B"_qs;
    TorrentFixtures::writeFiles(rootB, FILES_B);
    const QByteArray torrentB = TorrentFixtures::createTorrent(rootB);
    lt::add_torrent_params paramsB;
    paramsB.ti = std::make_shared<lt::torrent_info>(torrentB.constData(), static_cast<int>(torrentB.size()));
    // The folder above B, since the torrent was made from the folder B and brings that name
    // itself.
    paramsB.save_path = m_seeder.dir.path().toStdString();
    m_seedB = m_seeder.session->add_torrent(paramsB);
    QTRY_VERIFY_WITH_TIMEOUT(m_seedB.status().is_seeding, 20000);
    // it must still be downloading when its seed is banned
    m_seedB.set_upload_limit(2000);

    // Both settings are checked later: PeX gives its row in pseudoTrackerRows another status than
    // DHT and LSD, and without countries show_flags is false.
    m_daemon = std::make_unique<Daemon>(PROGRAM, QVariantHash {
        {u"BitTorrent/Session/PeXEnabled"_qs, true},
        {u"Preferences/Connection/ResolvePeerCountries"_qs, false}});
    WebAPITest::StoreOptions running;
    running.stopped = false;
    WebAPITest::StoreOptions flat = running;
    // Leaves out the torrent's root folder. The paths reported for a peer then read "a/x", and
    // downloadCompletes finds the files directly in the save path.
    flat.noSubfolder = true;
    m_a = m_daemon->storeTorrent(m_seeder.torrentData, flat);
    m_b = m_daemon->storeTorrent(torrentB, running);
    m_magnet = m_daemon->storeMagnet(MAGNET_HASH, running);
    // The three torrents stored above. They are stored first so that the program finds them when
    // it starts.
    QVERIFY(m_daemon->start(3));
}

void TestTorrentPeers::cleanupTestCase()
{
    // The daemon goes before the logger, the reverse of the order in which initTestCase made them.
    m_daemon.reset();
    Logger::destroyInstance();
}

QJsonObject TestTorrentPeers::torrentPeers(const QString &id, const int rid)
{
    const WebAppTest::Reply reply = m_daemon->get(u"sync/torrentPeers"_qs, u"hash=%1&rid=%2"_qs.arg(id).arg(rid));
    const QJsonObject object = parse(reply);
    // An error reply has no rid and would set m_rid to 0, which would turn the next partial
    // request into a full one.
    if (reply.status == 200)
        m_rid = object.value(u"rid"_qs).toInt();
    return object;
}

// Each poll moves m_rid on, so each reply holds the changes since the poll before it, and replies
// that fail the condition are dropped. A timeout gives an empty object, on which the callers'
// comparisons fail.
QJsonObject TestTorrentPeers::nextPartialUntil(const QString &id, const std::function<bool (const QJsonObject &)> &condition)
{
    QJsonObject found;
    const bool ok = QTest::qWaitFor([&]
    {
        const QJsonObject partial = torrentPeers(id, m_rid);
        // qFatal ends the whole run. QVERIFY can't be used here, as it returns without a value.
        if (partial.contains(u"full_update"_qs))
            qFatal("a partial update was expected");
        if (!condition(partial))
            return false;
        found = partial;
        return true;
    }, 20000);
    return ok ? found : QJsonObject();
}

void TestTorrentPeers::addPeers_data()
{
    QTest::addColumn<QString>("hashes");
    QTest::addColumn<QString>("peers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // Each entry is malformed in its own way: no port, port 0, port 65536 (one above the highest),
    // IPv6 without brackets, no colon after the bracket, and an empty text at the end.
    QTest::newRow("no valid peer") << u"$a"_qs << u"junk|1.2.3.4:0|1.2.3.4:65536|::1:6881|[::1]6881|"_qs
        << 400 << QByteArray("No valid peers were specified");
    // The peers are judged before the torrents, so the answer is 400 although the hash is unknown
    // too.
    QTest::newRow("no valid peer, unknown torrent") << u"0000000000000000000000000000000000000000"_qs
        << u"junk"_qs << 400 << QByteArray("No valid peers were specified");
    // Unknown, malformed and empty hashes are skipped without an error. With none left the result
    // is an empty object.
    QTest::newRow("unknown torrents") << u"0000000000000000000000000000000000000000|x|"_qs << u"127.0.0.1:9"_qs
        << 200 << QByteArray("{}");
    // listed twice: asked twice, the second pass counts
    QTest::newRow("one torrent twice") << u"$m|$m"_qs << u"127.0.0.1:9| [::1]:9 |127.0.0.1:9"_qs
        << 200 << QByteArray(R"({"$m":{"added":3,"failed":0}})");
    // last: the seed is the one that stays
    QTest::newRow("upper case") << u"$A"_qs << (u"$p|junk"_qs) << 200 << QByteArray(R"({"$a":{"added":1,"failed":0}})");
}

void TestTorrentPeers::addPeers()
{
    QFETCH(QString, hashes);
    QFETCH(QString, peers);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // Puts the real ids and the seed's address in place of the marks in the rows. replace() minds
    // the case, so "$A" gives the upper-case id and "$a" the plain one. The "upper case" row uses
    // both: it asks with one and expects the other in the reply.
    const auto fill = [this](QString text)
    {
        return text.replace(u"$A"_qs, m_a.toUpper()).replace(u"$a"_qs, m_a).replace(u"$m"_qs, m_magnet)
            .replace(u"$p"_qs, seedKey());
    };
    const WebAppTest::Reply reply = m_daemon->post(u"torrents/addPeers"_qs
        , {{u"hashes"_qs, fill(hashes)}, {u"peers"_qs, fill(peers)}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, fill(QString::fromUtf8(body)).toUtf8());
}

void TestTorrentPeers::peersWhileDownloading()
{
    // Declared outside the retry macro, which assigns them anew on each try, so the checks below
    // see the very reply that passed. Its rid is also the base of the partial request further
    // down.
    QJsonObject full;
    QJsonObject record;
    const QStringList paths {u"a/x"_qs, u"a/c/y"_qs, u"ab/z"_qs};
    // full updates, until a piece is seen on its way from the seed
    QTRY_VERIFY_WITH_TIMEOUT((full = torrentPeers(m_a, 0),
        record = full.value(u"peers"_qs).toObject().value(seedKey()).toObject(),
        !record.value(u"files"_qs).toString().isEmpty()), 20000);

    QCOMPARE(full.value(u"full_update"_qs), QJsonValue(true));
    QCOMPARE(full.value(u"show_flags"_qs), QJsonValue(false));
    // The seed alone: the port 9 addresses of the addPeers rows went to the magnet torrent.
    QCOMPARE(full.value(u"peers"_qs).toObject().keys(), QStringList {seedKey()});
    QCOMPARE(record.keys(), PEER_KEYS);
    QCOMPARE(record.value(u"ip"_qs).toString(), u"127.0.0.1"_qs);
    QCOMPARE(record.value(u"port"_qs).toInt(), m_seeder.port);
    QCOMPARE(record.value(u"progress"_qs).toDouble(), 1.0);
    QCOMPARE(record.value(u"connection"_qs).toString(), u"BT"_qs);
    // One path to a line. Which files show up depends on the pieces under way at that moment, so
    // each path is checked on its own and no fixed list is expected.
    for (const QString &file : record.value(u"files"_qs).toString().split(u'\n'))
        QVERIFY2(paths.contains(file), qPrintable(file));

    // a partial against it carries what changed only
    const QJsonObject partial = torrentPeers(m_a, m_rid);
    QVERIFY(!partial.contains(u"full_update"_qs));
    QVERIFY(!partial.contains(u"show_flags"_qs));
    // Empty when nothing about the seed changed in between. The two checks hold then as well.
    const QJsonObject changed = partial.value(u"peers"_qs).toObject().value(seedKey()).toObject();
    QVERIFY(!changed.contains(u"ip"_qs));
    QVERIFY(!changed.contains(u"port"_qs));
}

void TestTorrentPeers::seedStops()
{
    // Pausing the torrent drops its connections. The seed is in the snapshot that
    // peersWhileDownloading left, so its loss must come as a removal.
    m_seeder.handle.pause();
    const QJsonObject partial = nextPartialUntil(m_a, [](const QJsonObject &update)
    {
        return update.contains(u"peers_removed"_qs);
    });
    QCOMPARE(texts(partial.value(u"peers_removed"_qs).toArray()), QStringList {seedKey()});
    // downloadCompletes and countriesWhenResolved need the seed again.
    m_seeder.handle.resume();
}

void TestTorrentPeers::unknownTorrentKeepsSnapshots()
{
    // An unknown hash, a malformed one and none at all are tried with the same rid. They go around
    // torrentPeers(), so m_rid stays as it is.
    const int rid = m_rid;
    for (const QString &query : {u"hash=0000000000000000000000000000000000000000&rid=%1"_qs, u"hash=xyz&rid=%1"_qs
            , u"rid=%1"_qs})
    {
        const WebAppTest::Reply reply = m_daemon->get(u"sync/torrentPeers"_qs, query.arg(rid));
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.body, QByteArray("Not Found"));
    }

    const QJsonObject next = torrentPeers(m_a, rid);
    QVERIFY(!next.contains(u"full_update"_qs));
    // Had a failed request used up an id or dropped the snapshot, this would be a higher number or
    // a full update. With rid 7 the reply must say 8.
    QCOMPARE(next.value(u"rid"_qs).toInt(), rid + 1);
}

void TestTorrentPeers::downloadCompletes()
{
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_a}, {u"peers"_qs, seedKey()}}).body
        , u"{\"%1\":{\"added\":1,\"failed\":0}}"_qs.arg(m_a).toUtf8());
    // a first connection that fails on a loaded machine is tried again only
    // after the engine's minute between calls to one peer
    QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::contentMatches(m_daemon->savePath(), FILES_A), 150000);
}

void TestTorrentPeers::magnetPeerHasNoFiles()
{
    // a peer that only says hello for the torrent whose metadata is unknown
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_daemon->fixture().torrentingPort());
    QVERIFY(socket.waitForConnected(5000));
    // 1 length byte, 19 of protocol name, 8 reserved, 20 of info hash and 20 of peer id make the
    // 68 bytes checked below. The reserved bytes are zero, so no extension is offered and the
    // metadata can't be asked for over this connection.
    QByteArray handshake;
    handshake.append(char(19)).append("BitTorrent protocol").append(QByteArray(8, '\0'))
        .append(MAGNET_HASH).append("-FW0000-test-peer-id");
    QCOMPARE(handshake.size(), 68);
    socket.write(handshake);
    QVERIFY(socket.waitForBytesWritten(5000));

    // The program sees this peer at the socket's own port, since the connection comes from here.
    // The seed is listed under its listening port instead.
    const QString key = u"127.0.0.1:%1"_qs.arg(socket.localPort());
    QJsonObject record;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(record = torrentPeers(m_magnet, 0).value(u"peers"_qs).toObject().value(key).toObject()).isEmpty(), 20000);
    // The key is left out altogether, not sent as an empty text.
    QVERIFY(!record.contains(u"files"_qs));
    QCOMPARE(record.value(u"port"_qs).toInt(), socket.localPort());
    socket.abort();
}

void TestTorrentPeers::pseudoTrackerRows()
{
    // PeX is on and talks only to connected peers; DHT and LSD are off
    const QJsonArray rows = m_daemon->getArray(u"torrents/trackers"_qs, u"hash="_qs + m_a);
    // The torrent has no trackers of its own, so the three pseudo rows are the whole list, in this
    // fixed order.
    QCOMPARE(rows.size(), 3);
    const QStringList urls {u"** [DHT] **"_qs, u"** [PeX] **"_qs, u"** [LSD] **"_qs};
    const QList<int> statuses {0, 2, 0};
    for (int i = 0; i < 3; ++i)
    {
        const QJsonObject row = rows.at(i).toObject();
        QCOMPARE(row.value(u"url"_qs).toString(), urls.at(i));
        QCOMPARE(row.value(u"tier"_qs).toInt(), -1);
        QCOMPARE(row.value(u"status"_qs).toInt(), statuses.at(i));
        QCOMPARE(row.value(u"msg"_qs).toString(), QString());
        QCOMPARE(row.value(u"num_peers"_qs).toInt(), 0);
        QCOMPARE(row.value(u"num_downloaded"_qs).toInt(), 0);
    }
}

void TestTorrentPeers::countriesWhenResolved()
{
    // A program of its own, since the shared one runs with countries off and other tests rely on
    // that.
    Daemon daemon {PROGRAM, {{u"Preferences/Connection/ResolvePeerCountries"_qs, true}}};
    // current, so that nothing is downloaded
    const QString folder = daemon.fixture().profileRoot() + u"/Fernwhistle/data/GeoDB"_qs;
    QVERIFY(QDir().mkpath(folder));
    QString error;
    QVERIFY2(!GeoIPFixtures::write(folder + u"/dbip-country-lite.mmdb"_qs, QDateTime::currentSecsSinceEpoch()
        , {{u"127.0.0.0/8"_qs, u"DE"_qs}}, u"Fixture-Country"_qs, &error).isEmpty(), qPrintable(error));
    WebAPITest::StoreOptions running;
    running.stopped = false;
    const QString id = daemon.storeTorrent(m_seeder.torrentData, running);
    QVERIFY(daemon.start(1));

    const QString peer = seedKey();
    QCOMPARE(daemon.post(u"torrents/addPeers"_qs, {{u"hashes"_qs, id}, {u"peers"_qs, peer}}).status, 200);
    // Asked with parse() and not torrentPeers(), which would query the shared program and
    // overwrite m_rid.
    QJsonObject full;
    QTRY_VERIFY_WITH_TIMEOUT((full = parse(daemon.get(u"sync/torrentPeers"_qs, u"hash="_qs + id)),
        full.value(u"peers"_qs).toObject().contains(peer)), 20000);
    QCOMPARE(full.value(u"show_flags"_qs), QJsonValue(true));
    const QJsonObject record = full.value(u"peers"_qs).toObject().value(peer).toObject();
    // The database has "DE"; the reply gives the code in lower case.
    QCOMPARE(record.value(u"country_code"_qs).toString(), u"de"_qs);
    QCOMPARE(record.value(u"country"_qs).toString(), u"Germany"_qs);
    // The 14 usual keys, plus country and country_code.
    QCOMPARE(record.keys().size(), PEER_KEYS.size() + 2);
}

void TestTorrentPeers::bannedPeerStaysAway()
{
    const QString peer = seedKey();
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_b}, {u"peers"_qs, peer}}).status, 200);
    // a connection on a loaded machine may take a while
    QTRY_VERIFY_WITH_TIMEOUT(torrentPeers(m_b, 0).value(u"peers"_qs).toObject().contains(peer), 45000);

    QCOMPARE(m_daemon->post(u"transfer/banPeers"_qs, {{u"peers"_qs, peer}}).status, 200);
    // Builds on the full reply for m_b just above, whose rid is in m_rid and which lists the peer.
    const QJsonObject partial = nextPartialUntil(m_b, [](const QJsonObject &update)
    {
        return update.contains(u"peers_removed"_qs);
    });
    QCOMPARE(texts(partial.value(u"peers_removed"_qs).toArray()), QStringList {peer});

    // asked again, the engine refuses it for the ban
    const QJsonArray before = m_daemon->getArray(u"log/peers"_qs);
    // Read before the peer is asked for again, so that an older block can't pass for the new one.
    // If the last id is 4, just later events count; -1 stands for an empty log.
    const int lastId = before.isEmpty() ? -1 : before.last().toObject().value(u"id"_qs).toInt();
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_b}, {u"peers"_qs, peer}}).status, 200);
    // The lambda is called again on each try and so fetches the log afresh.
    QTRY_VERIFY_WITH_TIMEOUT([&]
    {
        for (const QJsonValue &event : m_daemon->getArray(u"log/peers"_qs, u"last_known_id=%1"_qs.arg(lastId)))
        {
            const QJsonObject object = event.toObject();
            if ((object.value(u"ip"_qs).toString() == u"127.0.0.1") && object.value(u"blocked"_qs).toBool())
                return true;
        }
        return false;
    }(), 20000);
    // Checked after the block was logged; earlier, the peer might be absent just because no
    // connection had been tried yet.
    QVERIFY(!torrentPeers(m_b, 0).value(u"peers"_qs).toObject().contains(peer));
}

QTEST_GUILESS_MAIN(TestTorrentPeers)
#include "tst_torrentpeers.moc"
