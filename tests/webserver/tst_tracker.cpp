/*
 * Checks the embedded tracker in two ways: by handing requests straight to its handleRequest(),
 * and over real sockets after start(). For the direct tests, announceParams() makes a valid
 * announce, call() delivers it as if from a chosen client address, and decode(), count() and
 * compactPeers() take the bencoded reply apart. Peers pile up in a Tracker from one call to the
 * next, so within a test the order of the calls matters and the later counts depend on it. Log
 * checks take the id from lastLogId() first and look only at what comes after it. The last test
 * lets two real engines find each other through the tracker.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/portreservation.h"
#include "support/webservertestclient.h"
#include "webserver/tracker.h"

using namespace BitTorrent;
using Reply = WebServerTestClient::Reply;
using Params = QList<QPair<QString, QByteArray>>;

// Makes the whole parameter list a meta-type, so that a data table can carry it as one column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(Params)

namespace
{
    // 40 hex digits make the 20 bytes an info hash must have; the failure rows cut or extend this
    // value to 19 and 21.
    const QByteArray INFO_HASH = QByteArray::fromHex("0123456789abcdef0123456789abcdef01234567");
    // 20 bytes again: 8 for the prefix, a zero byte, a 0x01 and ten characters. The literal is
    // split because a hex escape would otherwise swallow the digits after it, and the macro takes
    // its length from the array, so the zero byte does not end it.
    const QByteArray PEER_ID = QByteArrayLiteral("-fW4550-\0\x01" "23456789ab");

    // The smallest announce that is accepted. The default "left" makes the client a leecher; pass
    // "0" for a seeder. Keep info_hash first: torrentLimit() replaces params[0] by position.
    Params announceParams(const QByteArray &port, const QByteArray &left = "100")
    {
        return {{u"info_hash"_qs, INFO_HASH}, {u"peer_id"_qs, PEER_ID}, {u"port"_qs, port}, {u"left"_qs, left}};
    }

    // Skips the HTTP layer, so the values are raw bytes with no percent-encoding. The client text
    // becomes the connection's address, which is what the tracker identifies a peer by, together
    // with the announced port.
    Http::Response call(Tracker &tracker, const QString &client, const Params &params
        , const QString &method = u"GET"_qs, const QString &path = u"/announce"_qs)
    {
        Http::Request request;
        request.method = method;
        request.path = path;
        request.version = u"1.1"_qs;
        for (const auto &[name, value] : params)
            request.query.insert(name, value);
        Http::ConnectionEndpoints env;
        env.clientAddress = QHostAddress(client);
        // Differs from the ports the tests announce, so a reply that lists 6881 took it from the
        // "port" parameter and not from the connection.
        env.clientPort = 40000;
        env.localAddress = QHostAddress(QHostAddress::LocalHost);
        env.localPort = 9000;
        return tracker.handleRequest(request, env);
    }

    // A bencoded dictionary with one entry, each string led by its length: a reason of "bad" gives
    // "d14:failure reason3:bade".
    QByteArray failure(const QByteArray &text)
    {
        return "d14:failure reason" + QByteArray::number(text.size()) + ':' + text + 'e';
    }

    // One record of the compact peer list: the raw address, then the port with its high byte
    // first. Port 6881 is 0x1AE1 and becomes the bytes 1A E1. The address may have 4 or 16 bytes.
    QByteArray compact(const QByteArray &address, const quint16 port)
    {
        QByteArray out = address;
        out.append(static_cast<char>(port >> 8));
        out.append(static_cast<char>(port & 0xFF));
        return out;
    }

    QByteArray v4(const char *text)
    {
        const quint32 ip = qToBigEndian(QHostAddress(QString::fromLatin1(text)).toIPv4Address());
        return QByteArray(reinterpret_cast<const char *>(&ip), 4);
    }

    // the reply's integers and strings, by key, read with the engine's decoder
    lt::entry decode(const QByteArray &data)
    {
        return lt::bdecode({data.constData(), static_cast<int>(data.size())});
    }

    std::int64_t count(const QByteArray &reply, const char *key)
    {
        return decode(reply)[key].integer();
    }

    // Cuts the packed string into records of 6 bytes for IPv4 (4 + 2) or 18 for IPv6 (16 + 2). The
    // result is a set because the tests do not rely on the order of the peers; a record sent twice
    // would count once.
    QSet<QByteArray> compactPeers(const QByteArray &reply, const char *key = "peers", const int size = 6)
    {
        const std::string peers = decode(reply)[key].string();
        QSet<QByteArray> out;
        // Adding on the left keeps the unsigned arithmetic from wrapping: an empty string gives 0
        // + 6 <= 0 and the loop is not entered.
        for (std::size_t i = 0; (i + static_cast<std::size_t>(size)) <= peers.size(); i += static_cast<std::size_t>(size))
            out.insert(QByteArray(peers.data() + i, size));
        return out;
    }

    // Wants the exact text and type. Pass the id that lastLogId() gave before the action, or an
    // older message with the same text could satisfy the check.
    bool logged(const int afterId, const Log::MsgType type, const QString &text)
    {
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(afterId))
        {
            if ((msg.type == type) && (msg.message == text))
                return true;
        }
        return false;
    }

    // An empty log gives -1, which is also the value that asks messagesAfter() for everything, so
    // the result can be used as a mark either way.
    int lastLogId()
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return messages.isEmpty() ? -1 : messages.last().id;
    }
}

// Each test that needs a tracker builds its own, so no peer or torrent carries over between tests.
// What they share is the process-wide logger.
class TestTracker final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void overHttp();
    void failures_data();
    void failures();
    void compactReply();
    void dictionaryReply();
    void ipv6();
    void claimedAddress();
    void stopped();
    void numwant();
    void peerLimit();
    void torrentLimit();
    void start();
    void realTransfer();
};

// Runs once, ahead of the other slots. The logger has to exist by then, since lastLogId() and
// logged() use its instance directly.
void TestTracker::initTestCase()
{
    Logger::createInstance();
}

// Covers what call() leaves out: request parsing, percent-decoding, the status line and the
// connection headers.
void TestTracker::overHttp()
{
    Tracker tracker;
    const quint16 port = PortReservation::reserveUntilExit();
    QVERIFY(tracker.start(port, QHostAddress::LocalHost));

    WebServerTestClient client;
    QVERIFY(client.connectTo(port));

    // The encoded hash is INFO_HASH: %01 %23 E g stand for 01 23 45 67, and so on up to 20 bytes.
    // The '#' has to be escaped, as a bare one would begin a fragment. The peer id has 8 + 12 = 20
    // characters.
    const QByteArray query = "info_hash=%01%23Eg%89%AB%CD%EF%01%23Eg%89%AB%CD%EF%01%23Eg&peer_id=-fW4550-abcdefghijkl&port=6881&left=0";
    // All four requests go out in one write on one connection. The replies carry nothing that
    // names their request, so they must be read back in this same order.
    client.send("POST /announce?" + query + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
        "HEAD /announce?" + query + " HTTP/1.1\r\n\r\n"
        "GET /scrape?" + query + " HTTP/1.1\r\n\r\n"
        "GET /ANNOUNCE?" + query + " HTTP/1.1\r\n\r\n");

    Reply post, head, scrape, announce;
    QVERIFY(client.waitForReply(post));
    QCOMPARE(post.statusLine, QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QCOMPARE(post.header("content-length"), QByteArray("0"));
    QVERIFY(!post.hasHeader("content-type"));
    // By HTTP a reply to HEAD has no body, so it is read differently from the others; waiting for
    // a body here would eat into the scrape reply that follows.
    QVERIFY(client.waitForReply(head, true));
    QCOMPARE(head.statusLine, QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QVERIFY(client.waitForReply(scrape));
    QCOMPARE(scrape.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    QCOMPARE(scrape.header("content-length"), QByteArray("0"));
    QVERIFY(client.waitForReply(announce));
    // The path was sent in capitals and is still served: the announce path is matched without
    // regard to letter case.
    QCOMPARE(announce.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(announce.header("content-type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(announce.header("connection"), QByteArray("keep-alive"));
    // The announcing client finds itself in the list and, with left=0, under "complete". Compared
    // byte for byte, which also fixes the sorted key order. The literal is split after \x01 and
    // \xe1 since the next character is a hex digit.
    QCOMPARE(announce.body, QByteArrayLiteral("d8:completei1e11:external ip4:\x7f\0\0\x01" "10:incompletei0e8:intervali1800e5:peers6:\x7f\0\0\x01\x1a\xe1" "e"));
}

// A row spoils one thing in a valid announce, so the reason in the reply can have only one source.
// The exceptions are the empty query and the last row, which show which check comes first.
void TestTracker::failures_data()
{
    QTest::addColumn<Params>("params");
    QTest::addColumn<QByteArray>("reason");

    const auto without = [](const QString &name)
    {
        Params params = announceParams("6881");
        params.erase(std::remove_if(params.begin(), params.end(), [&](const auto &p) { return p.first == name; }), params.end());
        return params;
    };
    // For names that announceParams() does not set; a name it does set goes through replaced(),
    // which changes the value in place and leaves no second entry.
    const auto with = [](const QString &name, const QByteArray &value)
    {
        Params params = announceParams("6881");
        params.append({name, value});
        return params;
    };
    const auto replaced = [](const QString &name, const QByteArray &value)
    {
        Params params = announceParams("6881");
        for (auto &p : params)
        {
            if (p.first == name)
                p.second = value;
        }
        return params;
    };

    QTest::newRow("no query") << Params() << QByteArray("Missing \"info_hash\" parameter");
    QTest::newRow("no info_hash") << without(u"info_hash"_qs) << QByteArray("Missing \"info_hash\" parameter");
    // 19 and 21 bytes sit on either side of the one valid length.
    QTest::newRow("info_hash of 19") << replaced(u"info_hash"_qs, INFO_HASH.left(19)) << QByteArray("Invalid \"info_hash\" parameter");
    QTest::newRow("info_hash of 21") << replaced(u"info_hash"_qs, INFO_HASH + 'x') << QByteArray("Invalid \"info_hash\" parameter");
    QTest::newRow("no peer_id") << without(u"peer_id"_qs) << QByteArray("Missing \"peer_id\" parameter");
    QTest::newRow("peer_id of 21") << replaced(u"peer_id"_qs, PEER_ID + 'x') << QByteArray("Invalid \"peer_id\" parameter");
    QTest::newRow("no port") << without(u"port"_qs) << QByteArray("Missing \"port\" parameter");
    QTest::newRow("port 0") << replaced(u"port"_qs, "0") << QByteArray("Invalid \"port\" parameter");
    // 65536 is the first value that no longer fits a 16-bit port; cut to 16 bits it would turn
    // into 0.
    QTest::newRow("port 65536") << replaced(u"port"_qs, "65536") << QByteArray("Invalid \"port\" parameter");
    QTest::newRow("port text") << replaced(u"port"_qs, "http") << QByteArray("Invalid \"port\" parameter");
    // The number is in range, so this row shows that a sign alone is enough for a refusal.
    QTest::newRow("port signed") << replaced(u"port"_qs, "+80") << QByteArray("Invalid \"port\" parameter");
    QTest::newRow("numwant -1") << with(u"numwant"_qs, "-1") << QByteArray("Invalid \"numwant\" parameter");
    // "started" in another letter case is refused: event names are compared exactly.
    QTest::newRow("event Started") << with(u"event"_qs, "Started") << QByteArray("Invalid \"event\" parameter");
    QTest::newRow("event unknown") << with(u"event"_qs, "finished") << QByteArray("Invalid \"event\" parameter");

    // Port, event and numwant are all bad here, and only the port is reported. The checks stop at
    // the first fault, with the port ahead of the other two.
    Params several = replaced(u"port"_qs, "0");
    several.append({u"event"_qs, "bad"});
    several.append({u"numwant"_qs, "-3"});
    QTest::newRow("first fault wins") << several << QByteArray("Invalid \"port\" parameter");
}

// A refused announce is still an HTTP 200; the failure is in the bencoded body, where tracker
// clients look for it.
void TestTracker::failures()
{
    QFETCH(Params, params);
    QFETCH(QByteArray, reason);

    Tracker tracker;
    const Http::Response response = call(tracker, u"10.0.0.5"_qs, params);
    QCOMPARE(response.statusCode, 200u);
    QCOMPARE(response.statusText, u"OK"_qs);
    QCOMPARE(response.headers.value(u"content-type"_qs), u"text/plain; charset=UTF-8"_qs);
    QCOMPARE(response.content, failure(reason));

    // nothing was registered
    const Http::Response after = call(tracker, u"10.0.0.9"_qs, announceParams("7000"));
    // Another client announces the same torrent correctly and must find itself alone. Had the bad
    // request left an entry, the count would be 2.
    QCOMPARE(count(after.content, "incomplete"), 1);
    QCOMPARE(compactPeers(after.content), QSet<QByteArray> {compact(v4("10.0.0.9"), 7000)});
}

// Three clients join one torrent, and the two counters are followed through each step.
void TestTracker::compactReply()
{
    Tracker tracker;

    const Http::Response first = call(tracker, u"10.0.0.5"_qs, announceParams("6881"));
    QCOMPARE(first.statusCode, 200u);
    QCOMPARE(first.content, QByteArrayLiteral("d8:completei0e11:external ip4:\x0a\0\0\x05" "10:incompletei1e8:intervali1800e5:peers6:\x0a\0\0\x05\x1a\xe1" "e"));

    const Http::Response seeder = call(tracker, u"10.0.0.6"_qs, announceParams("51413", "0"));
    QCOMPARE(count(seeder.content, "complete"), 1);
    QCOMPARE(count(seeder.content, "incomplete"), 1);
    QCOMPARE(compactPeers(seeder.content), (QSet<QByteArray> {compact(v4("10.0.0.5"), 6881), compact(v4("10.0.0.6"), 51413)}));

    // "left" must be exactly "0"; a leecher that finished moves over to "complete"
    const Http::Response notSeeder = call(tracker, u"10.0.0.7"_qs, announceParams("6881", "00"));
    QCOMPARE(count(notSeeder.content, "complete"), 1);
    QCOMPARE(count(notSeeder.content, "incomplete"), 2);
    Params done = announceParams("6881", "0");
    done.append({u"event"_qs, "completed"});
    const Http::Response finished = call(tracker, u"10.0.0.5"_qs, done);
    QCOMPARE(count(finished.content, "complete"), 2);
    QCOMPARE(count(finished.content, "incomplete"), 1);
    QCOMPARE(compactPeers(finished.content).size(), 3);
}

void TestTracker::dictionaryReply()
{
    Tracker tracker;

    Params params = announceParams("6881");
    params.append({u"compact"_qs, "0"});
    const Http::Response full = call(tracker, u"10.0.0.5"_qs, params);
    QCOMPARE(full.content, QByteArrayLiteral("d8:completei0e11:external ip4:\x0a\0\0\x05" "10:incompletei1e8:intervali1800e"
        "5:peersld2:ip8:10.0.0.57:peer id20:-fW4550-\0\x01" "23456789ab4:porti6881eeee"));

    // Added on top of compact=0, as it concerns the dictionary form. The same client announces a
    // second time, and "incomplete" stays at 1.
    params.append({u"no_peer_id"_qs, "1"});
    const Http::Response noIds = call(tracker, u"10.0.0.5"_qs, params);
    QCOMPARE(noIds.content, QByteArrayLiteral("d8:completei0e11:external ip4:\x0a\0\0\x05" "10:incompletei1e8:intervali1800e"
        "5:peersld2:ip8:10.0.0.54:porti6881eeee"));

    // any other "compact" value is compact
    Params other = announceParams("6881");
    other.append({u"compact"_qs, "00"});
    // The compact form is one string, the dictionary form a list, so the type of "peers" tells
    // which one was sent.
    QVERIFY(decode(call(tracker, u"10.0.0.5"_qs, other).content)["peers"].type() == lt::entry::string_t);
}

void TestTracker::ipv6()
{
    Tracker tracker;
    call(tracker, u"10.0.0.5"_qs, announceParams("6881"));
    // an IPv4-mapped connection counts as IPv4
    const Http::Response mapped = call(tracker, u"::ffff:10.0.0.7"_qs, announceParams("6882"));
    QCOMPARE(QByteArray::fromStdString(decode(mapped.content)["external ip"].string()), v4("10.0.0.7"));

    // An IPv6 client still gets the IPv4 peers under "peers", while IPv6 peers, itself included,
    // go to "peers6".
    const Http::Response reply = call(tracker, u"2001:db8::1"_qs, announceParams("6883"));
    const Q_IPV6ADDR addr = QHostAddress(u"2001:db8::1"_qs).toIPv6Address();
    // These 16 bytes are already in network order, so they need no swap as in v4().
    const QByteArray v6(reinterpret_cast<const char *>(addr.c), 16);
    QCOMPARE(QByteArray::fromStdString(decode(reply.content)["external ip"].string()), v6);
    QCOMPARE(compactPeers(reply.content), (QSet<QByteArray> {compact(v4("10.0.0.5"), 6881), compact(v4("10.0.0.7"), 6882)}));
    QCOMPARE(compactPeers(reply.content, "peers6", 18), QSet<QByteArray> {compact(v6, 6883)});
    // The counters span both address families: two IPv4 peers and one IPv6 peer. The check below
    // uses the earlier reply, made before the IPv6 client had joined.
    QCOMPARE(count(reply.content, "incomplete"), 3);

    // "peers6" only when there is one
    QVERIFY(decode(mapped.content).find_key("peers6") == nullptr);
}

void TestTracker::claimedAddress()
{
    Tracker tracker;

    // from this host, "ip" is honoured
    Params local = announceParams("7001");
    local.append({u"ip"_qs, "10.1.2.3"});
    const Http::Response localReply = call(tracker, u"127.0.0.1"_qs, local);
    QCOMPARE(compactPeers(localReply.content), QSet<QByteArray> {compact(v4("10.1.2.3"), 7001)});
    // "external ip" stays the connection's
    QCOMPARE(QByteArray::fromStdString(decode(localReply.content)["external ip"].string()), v4("127.0.0.1"));

    Params named = announceParams("7002");
    // The literal macro keeps the bytes after the zero, so the tracker really receives all 17; the
    // 12 of "seed.example" are what comes back.
    named.append({u"ip"_qs, QByteArrayLiteral("seed.example\0junk")});
    named.append({u"compact"_qs, "0"});
    named.append({u"no_peer_id"_qs, "1"});
    const Http::Response namedReply = call(tracker, u"127.0.0.1"_qs, named);
    // a name is shown as sent (up to a zero byte); the compact form falls back to the connection's address
    QVERIFY(namedReply.content.contains("d2:ip12:seed.example4:porti7002ee"));
    Params namedCompact = announceParams("7002");
    namedCompact.append({u"ip"_qs, "seed.example"});
    QVERIFY(compactPeers(call(tracker, u"127.0.0.1"_qs, namedCompact).content).contains(compact(v4("127.0.0.1"), 7002)));

    // from anywhere else it is ignored
    Params remote = announceParams("6881");
    remote.append({u"ip"_qs, "10.1.2.3"});
    const Http::Response remoteReply = call(tracker, u"10.0.0.5"_qs, remote);
    const QSet<QByteArray> peers = compactPeers(remoteReply.content);
    QVERIFY(peers.contains(compact(v4("10.0.0.5"), 6881)));
    QVERIFY(!peers.contains(compact(v4("10.1.2.3"), 6881)));
    QCOMPARE(count(remoteReply.content, "incomplete"), 3);

    // and nobody can stop another client's entry by naming its address
    Params forged = announceParams("6881");
    forged.append({u"ip"_qs, "10.0.0.5"});
    forged.append({u"event"_qs, "stopped"});
    const Http::Response forgedReply = call(tracker, u"10.0.0.66"_qs, forged);
    QCOMPARE(count(forgedReply.content, "incomplete"), 3);

    // a client is one peer per connection address and port, whatever "ip" it claims
    const Http::Response again = call(tracker, u"127.0.0.1"_qs, announceParams("7001"));
    // Port 7001 was first announced with ip=10.1.2.3. The new announce without "ip" replaces that
    // entry, so the count stays at 3 and the listed address is the connection's again.
    QCOMPARE(count(again.content, "incomplete"), 3);
    QVERIFY(compactPeers(again.content).contains(compact(v4("127.0.0.1"), 7001)));
}

void TestTracker::stopped()
{
    Tracker tracker;
    call(tracker, u"10.0.0.5"_qs, announceParams("6881", "0"));
    call(tracker, u"10.0.0.6"_qs, announceParams("6881"));

    Params stop = announceParams("6881", "0");
    stop.append({u"event"_qs, "stopped"});
    const Http::Response first = call(tracker, u"10.0.0.5"_qs, stop);
    QCOMPARE(first.content, QByteArrayLiteral("d8:completei0e11:external ip4:\x0a\0\0\x05" "10:incompletei1e8:intervali1800e5:peers0:e"));

    // the last one leaves: the torrent is forgotten
    call(tracker, u"10.0.0.6"_qs, stop);
    const Http::Response unknown = call(tracker, u"10.0.0.7"_qs, stop);
    QCOMPARE(count(unknown.content, "complete"), 0);
    QCOMPARE(count(unknown.content, "incomplete"), 0);
    const Http::Response fresh = call(tracker, u"10.0.0.8"_qs, announceParams("6881"));
    QCOMPARE(compactPeers(fresh.content), QSet<QByteArray> {compact(v4("10.0.0.8"), 6881)});
}

void TestTracker::numwant()
{
    Tracker tracker;
    for (int i = 1; i <= 3; ++i)
        call(tracker, u"10.0.0.%1"_qs.arg(i), announceParams("6881"));

    Params none = announceParams("6881");
    none.append({u"numwant"_qs, "lots"});
    // Text that is no number asks for no peers but still registers the client, hence the count of
    // 4. A negative number is an error instead, as failures() shows.
    const Http::Response noPeers = call(tracker, u"10.0.0.4"_qs, none);
    QVERIFY(compactPeers(noPeers.content).isEmpty());
    QCOMPARE(count(noPeers.content, "incomplete"), 4);

    Params one = announceParams("6881");
    one.append({u"numwant"_qs, "1"});
    QCOMPARE(compactPeers(call(tracker, u"10.0.0.5"_qs, one).content).size(), 1);
    QCOMPARE(compactPeers(call(tracker, u"10.0.0.5"_qs, announceParams("6881")).content).size(), 5);
}

// 201 peers on one address, told apart by ports 1000 to 1200. Each third one is a seeder, which
// makes 67 seeders and 134 leechers, and one peer has to give way to the limit of 200.
void TestTracker::peerLimit()
{
    Tracker tracker;
    int seeders = 0;
    Http::Response last;
    for (int i = 0; i < 201; ++i)
    {
        const bool seeder = (i % 3) == 0;
        seeders += seeder ? 1 : 0;
        Params params = announceParams(QByteArray::number(1000 + i), (seeder ? "0" : "5"));
        // More than the limit, so that the length of the list shows how many peers are held and
        // not how many were asked for.
        params.append({u"numwant"_qs, "500"});
        last = call(tracker, u"10.0.1.1"_qs, params);
    }
    QCOMPARE(count(last.content, "complete") + count(last.content, "incomplete"), 200);
    QCOMPARE(compactPeers(last.content).size(), 200);
    // Which peer was pushed out is left open: if it was a seeder, 66 remain, otherwise 67.
    QVERIFY(count(last.content, "complete") >= (seeders - 1));

    // every one stops: the counts must come out at zero, whichever peer was pushed out
    for (int i = 0; i < 201; ++i)
    {
        // These stops say left=100 even for the seeders, so the counters have to follow what was
        // stored and not what the stop claims. One of the stops is for the peer already gone and
        // must not take anything off.
        Params params = announceParams(QByteArray::number(1000 + i));
        params.append({u"event"_qs, "stopped"});
        last = call(tracker, u"10.0.1.1"_qs, params);
    }
    QCOMPARE(count(last.content, "complete"), 0);
    QCOMPARE(count(last.content, "incomplete"), 0);
}

void TestTracker::torrentLimit()
{
    Tracker tracker;
    const auto infoHash = [](const int i)
    {
        // Only the first four bytes differ, and they hold the index: 10000 gives 00 00 27 10 and
        // then sixteen zeros.
        QByteArray hash(20, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(i), hash.data());
        return hash;
    };

    // The bound is inclusive, so 10001 torrents are announced, one more than are kept.
    for (int i = 0; i <= 10000; ++i)
    {
        Params params = announceParams("6881");
        params[0].second = infoHash(i);
        call(tracker, u"10.0.0.5"_qs, params);
    }

    // "stopped" from a stranger changes nothing but shows who is still held
    int forgotten = 0;
    for (int i = 0; i <= 10000; ++i)
    {
        Params params = announceParams("6881");
        params[0].second = infoHash(i);
        params.append({u"event"_qs, "stopped"});
        if (count(call(tracker, u"10.0.0.99"_qs, params).content, "incomplete") == 0)
            ++forgotten;
    }
    QCOMPARE(forgotten, 1);
}

void TestTracker::start()
{
    Tracker tracker;
    const quint16 port = PortReservation::reserveUntilExit();
    int logId = lastLogId();
    QVERIFY(tracker.start(port, QHostAddress::LocalHost));
    QVERIFY(logged(logId, Log::INFO, u"Embedded Tracker: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(port)));

    logId = lastLogId();
    QVERIFY(tracker.start(port, QHostAddress::LocalHost));
    // Starting again on the same address and port succeeds and logs nothing.
    QCOMPARE(lastLogId(), logId);

    const quint16 otherPort = PortReservation::reserveUntilExit();
    // Starting on another port moves the tracker there: the new port answers and the old one no
    // longer accepts.
    QVERIFY(tracker.start(otherPort, QHostAddress::LocalHost));
    WebServerTestClient moved;
    QVERIFY(moved.connectTo(otherPort));
    WebServerTestClient old;
    QVERIFY(!old.connectTo(port, 1000));

    // a port that is taken
    QTcpServer occupant;
    // Port 0 lets the system pick a free one, which this socket then holds while the tracker tries
    // to bind to it.
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    logId = lastLogId();
    QVERIFY(!tracker.start(occupant.serverPort(), QHostAddress::LocalHost));
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(logId);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, Log::WARNING);
    // Only the beginning is compared, since the reason that follows is worded by the system.
    QVERIFY2(messages.first().message.startsWith(u"Embedded Tracker: Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_qs
        .arg(occupant.serverPort())), qPrintable(messages.first().message));
}

// The whole chain with real engines: a seeder and a leecher know only the tracker's address, and
// the file has to arrive byte for byte.
void TestTracker::realTransfer()
{
    Tracker tracker;
    const quint16 trackerPort = PortReservation::reserveUntilExit();
    QVERIFY(tracker.start(trackerPort, QHostAddress::LocalHost));

    QTemporaryDir seedDir;
    QTemporaryDir leechDir;
    // With pieces of 65536 bytes this gives 48 full ones and a last one of 12345, so a short final
    // piece is covered as well.
    QByteArray payload(3 * 1024 * 1024 + 12345, Qt::Uninitialized);
    for (char &c : payload)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    {
        // The inner block closes the file, which writes out what is buffered, before the hashing
        // below reads it from disk.
        QFile file {seedDir.filePath(u"payload.bin"_qs)};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(payload), payload.size());
    }

    lt::file_storage fs;
    lt::add_files(fs, seedDir.filePath(u"payload.bin"_qs).toStdString());
    lt::create_torrent creator {fs, 65536};
    creator.add_tracker(u"http://127.0.0.1:%1/announce"_qs.arg(trackerPort).toStdString());
    // Takes the folder and not the file: the names stored in fs are relative to it.
    lt::set_piece_hashes(creator, seedDir.path().toStdString());
    std::vector<char> torrentData;
    lt::bencode(std::back_inserter(torrentData), creator.generate());
    const auto info = std::make_shared<lt::torrent_info>(torrentData, lt::from_span);

    const auto makeSession = []()
    {
        lt::settings_pack pack;
        // Loopback with port 0, so both engines can listen on one machine without colliding.
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
        pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
        // This and the next three switches turn off the other ways of finding peers; with one of
        // them on, the test could pass without the tracker.
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
        pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
        lt::session_params params {pack};
        // no peer exchange: the tracker is the only way to meet
        params.extensions.clear();
        return std::make_unique<lt::session>(std::move(params));
    };

    auto seeder = makeSession();
    auto leecher = makeSession();

    lt::add_torrent_params seedParams;
    seedParams.ti = info;
    seedParams.save_path = seedDir.path().toStdString();
    // Takes the data as complete without checking it first, so the seeder can announce left=0 at
    // once.
    seedParams.flags |= lt::torrent_flags::seed_mode;
    const lt::torrent_handle seedHandle = seeder->add_torrent(seedParams);

    lt::add_torrent_params leechParams;
    leechParams.ti = info;
    leechParams.save_path = leechDir.path().toStdString();
    const lt::torrent_handle leechHandle = leecher->add_torrent(leechParams);

    // Waits with the event loop running. The tracker lives in this thread, so a blocking wait
    // would keep it from answering the announces.
    const bool finished = QTest::qWaitFor([&]() { return leechHandle.status().is_seeding; }, 60000);
    const lt::torrent_status status = leechHandle.status();
    QVERIFY2(finished, qPrintable(u"progress %1, peers %2, tracker: %3"_qs.arg(status.progress).arg(status.num_peers)
        .arg(QString::fromStdString(status.current_tracker))));

    // let both tell the tracker they leave while the event loop still serves
    // it; nothing is asserted on those announces, the pause only spares the
    // engines' shutdown a wait for an unanswered tracker
    lt::session_proxy seederProxy = seeder->abort();
    lt::session_proxy leecherProxy = leecher->abort();
    QTest::qWait(300);

    QFile received {leechDir.filePath(u"payload.bin"_qs)};
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), payload);
    Q_UNUSED(seedHandle);
}

// Runs under a QCoreApplication: the tests need an event loop for their sockets but no display.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTracker)
#include "tst_tracker.moc"
