/*
 * Feeds hand-built libtorrent peer records to PeerInfo and address strings to PeerAddress, and
 * compares what they report with fixed expectations. No session or network is involved: makePeer()
 * fills a native record, a test changes the fields it cares about, and a PeerInfo is built from it
 * together with a bit array of the torrent's own pieces. Tests that do not look at pieces pass an
 * empty array. The table-driven tests take their rows from the matching _data function and share
 * no state between rows.
 */
#include <libtorrent/peer_info.hpp>

#include <QtTest>

#include "foundation/global.h"
#include "torrent/peeraddress.h"
#include "torrent/peerinfo.h"

using BitTorrent::PeerInfo;

namespace
{
    lt::peer_info makePeer(const lt::peer_flags_t flags, const lt::peer_source_flags_t source = {})
    {
        lt::peer_info peer;
        peer.flags = flags;
        peer.source = source;
        peer.connection_type = lt::peer_info::standard_bittorrent;
        peer.ip = lt::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 6881);
        return peer;
    }

    // Turns a pattern into an array of the same length, one bit per character: "1100" gives four
    // bits with the first two set. An empty pattern gives an empty array, which stands for a
    // torrent whose piece count is unknown.
    QBitArray bits(const QString &pattern)
    {
        QBitArray array(static_cast<int>(pattern.size()));
        for (int i = 0; i < pattern.size(); ++i)
            array.setBit(i, pattern[i] == u'1');
        return array;
    }

    void setPieces(lt::peer_info &peer, const QString &pattern)
    {
        // The bitfield needs its full size first, since set_bit() takes only indexes below that
        // size. An empty pattern leaves it with no bits, like a peer that has sent no bitfield.
        peer.pieces.resize(static_cast<int>(pattern.size()));
        for (int i = 0; i < pattern.size(); ++i)
        {
            if (pattern[i] == u'1')
                peer.pieces.set_bit(lt::piece_index_t {i});
        }
    }
}

class tst_PeerInfo : public QObject
{
    Q_OBJECT

private slots:
    void parseAddress_data();
    void parseAddress();
    void addressText();
    void flags_data();
    void flags();
    void connectionType();
    void relevance_data();
    void relevance();
    void peerIdClient();
    void engineFigures();
    void countryUnknownWithoutGeoIP();
};

// An empty ip column means that the text must be refused. Accepted ports run from 1 to 65535, so
// the rows test 0 and 65536 just outside that range and 65535 at its edge.
void tst_PeerInfo::parseAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");

    QTest::newRow("IPv4") << u"1.2.3.4:6881"_qs << u"1.2.3.4"_qs << 6881;
    QTest::newRow("IPv6 in brackets") << u"[::1]:80"_qs << u"::1"_qs << 80;
    QTest::newRow("IPv6 long form") << u"[2001:db8::1]:65535"_qs << u"2001:db8::1"_qs << 65535;
    QTest::newRow("extra parts ignored") << u"1.2.3.4:6881:9"_qs << u"1.2.3.4"_qs << 6881;
    // Without brackets the end of the address cannot be told from the port, as "::1:80" is a valid
    // IPv6 address by itself.
    QTest::newRow("IPv6 without brackets") << u"::1:80"_qs << QString() << 0;
    QTest::newRow("no port") << u"1.2.3.4"_qs << QString() << 0;
    QTest::newRow("empty port") << u"1.2.3.4:"_qs << QString() << 0;
    QTest::newRow("port 0") << u"1.2.3.4:0"_qs << QString() << 0;
    QTest::newRow("port 65536") << u"1.2.3.4:65536"_qs << QString() << 0;
    QTest::newRow("port not a number") << u"1.2.3.4:http"_qs << QString() << 0;
    QTest::newRow("host name") << u"localhost:80"_qs << QString() << 0;
    QTest::newRow("bracket without port") << u"[::1]"_qs << QString() << 0;
    QTest::newRow("empty") << QString() << QString() << 0;
}

void tst_PeerInfo::parseAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, ip);
    QFETCH(int, port);

    const PeerAddress address = PeerAddress::parse(text);
    if (ip.isEmpty())
    {
        QVERIFY(address.ip.isNull());
        QCOMPARE(address.port, 0);
        QVERIFY(address.toString().isEmpty());
        return;
    }
    QCOMPARE(address.ip, QHostAddress(ip));
    QCOMPARE(address.port, port);
}

void tst_PeerInfo::addressText()
{
    QVERIFY(PeerAddress().toString().isEmpty());
    QCOMPARE((PeerAddress {QHostAddress(u"10.0.0.1"_qs), 6881}).toString(), u"10.0.0.1:6881"_qs);
    QCOMPARE((PeerAddress {QHostAddress(u"2001:db8::1"_qs), 6881}).toString(), u"[2001:db8::1]:6881"_qs);

    // the text form parses back
    const PeerAddress address {QHostAddress(u"2001:db8::1"_qs), 1};
    QCOMPARE(PeerAddress::parse(address.toString()).toString(), address.toString());
}

void tst_PeerInfo::flags_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<quint8>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");

    // The flag types of libtorrent are strong types that convert to integers only explicitly. The
    // table columns hold plain integers of the same width, and flags() builds the strong types
    // again from them.
    const auto bits = [](const lt::peer_flags_t f) { return static_cast<quint32>(static_cast<std::uint32_t>(f)); };
    const auto src = [](const lt::peer_source_flags_t f) { return static_cast<quint8>(static_cast<std::uint8_t>(f)); };
    using P = lt::peer_info;

    // interested and unchoked by the peer, not wanted by it while we unchoke
    // it, incoming, from DHT
    QTest::newRow("D ? I H") << bits(P::interesting) << src(P::dht) << u"D ? I H"_qs
        << u"D = Interested (local) and unchoked (peer)\n? = Not interested (peer) and unchoked (local)\n"
           u"I = Incoming connection\nH = Peer from DHT"_qs;
    // Each direction gives a letter for three of its four combinations. Neither side interested
    // and both sides choked is the fourth, so no letter is left to show.
    QTest::newRow("nothing holds") << bits(P::choked | P::remote_choked | P::local_connection) << quint8(0)
        << QString() << QString();
    QTest::newRow("d u") << bits(P::interesting | P::remote_choked | P::remote_interested | P::choked | P::local_connection)
        << quint8(0) << u"d u"_qs
        << u"d = Interested (local) and choked (peer)\nu = Interested (peer) and choked (local)"_qs;
    // The peer is interested and choked is missing, which gives U. We are not interested and
    // remote_choked is missing, which gives K.
    QTest::newRow("U K") << bits(P::remote_interested | P::local_connection) << quint8(0) << u"U K"_qs
        << u"U = Interested (peer) and unchoked (local)\nK = Not interested (local) and unchoked (peer)"_qs;
    // Both chokes without interest silence the first two places, so the row shows the order of the
    // remaining letters alone. The source carries two bits at once and yields both X and L.
    QTest::newRow("the rest in order") << bits(P::choked | P::remote_choked | P::local_connection | P::optimistic_unchoke
            | P::snubbed | P::rc4_encrypted | P::plaintext_encrypted | P::utp_socket)
        << src(P::pex | P::lsd) << u"O S X L E e P"_qs
        << u"O = Optimistic unchoke\nS = Peer snubbed\nX = Peer from PEX\nL = Peer from LSD\n"
           u"E = Encrypted traffic\ne = Encrypted handshake\nP = μTP"_qs;
}

void tst_PeerInfo::flags()
{
    QFETCH(quint32, flags);
    QFETCH(quint8, source);
    QFETCH(QString, text);
    QFETCH(QString, description);

    const PeerInfo peer {QBitArray(), makePeer(lt::peer_flags_t {flags}, lt::peer_source_flags_t {source})};
    QCOMPARE(peer.flags(), text);
    QCOMPARE(peer.flagsDescription(), description);
}

void tst_PeerInfo::connectionType()
{
    lt::peer_info native = makePeer({});
    QCOMPARE(PeerInfo(QBitArray(), native).connectionType(), u"BT"_qs);

    native.connection_type = lt::peer_info::web_seed;
    QCOMPARE(PeerInfo(QBitArray(), native).connectionType(), u"Web"_qs);
    native.connection_type = lt::peer_info::http_seed;
    QCOMPARE(PeerInfo(QBitArray(), native).connectionType(), u"Web"_qs);

    // μTP is not a connection type in the engine: the type stays standard_bittorrent and the
    // socket flag alone turns "BT" into "μTP".
    native.connection_type = lt::peer_info::standard_bittorrent;
    native.flags = lt::peer_info::utp_socket;
    const PeerInfo utp {QBitArray(), native};
    QCOMPARE(utp.connectionType(), u"μTP"_qs);
    QVERIFY(utp.isUTPSocket());
}

void tst_PeerInfo::relevance_data()
{
    QTest::addColumn<QString>("torrentPieces");
    QTest::addColumn<QString>("peerPieces");
    QTest::addColumn<double>("relevance");

    // Relevance is the share of the pieces we lack that the peer can give. Here we lack the last
    // four and the peer has three of those, so 3 / 4 = 0.75; the four pieces both sides have do
    // not count.
    QTest::newRow("lacks 4, peer has 3 of them") << u"11110000"_qs << u"11111110"_qs << 0.75;
    QTest::newRow("peer has none we lack") << u"11110000"_qs << u"11110000"_qs << 0.0;
    // With nothing lacking the divisor would be zero, and the expected answer is 0. The next two
    // rows cover arrays of unequal length, where one side has no bits at all.
    QTest::newRow("torrent has everything") << u"1111"_qs << u"1111"_qs << 0.0;
    QTest::newRow("no metadata yet") << QString() << u"1111"_qs << 0.0;
    QTest::newRow("peer without bitfield") << u"0000"_qs << QString() << 0.0;
    QTest::newRow("seed against an empty torrent") << u"0000"_qs << u"1111"_qs << 1.0;
}

void tst_PeerInfo::relevance()
{
    QFETCH(QString, torrentPieces);
    QFETCH(QString, peerPieces);
    QFETCH(double, relevance);

    lt::peer_info native = makePeer({});
    setPieces(native, peerPieces);
    const PeerInfo peer {bits(torrentPieces), native};
    QCOMPARE(peer.relevance(), relevance);
    QCOMPARE(peer.pieces(), bits(peerPieces));
}

void tst_PeerInfo::peerIdClient()
{
    lt::peer_info native = makePeer({});
    QVERIFY(PeerInfo(QBitArray(), native).peerIdClient().isEmpty());  // all zero

    // A peer id has 20 bytes: the tag "-LT2080-" takes the first eight and the twelve letters fill
    // the rest. The terminating zero of the literal is not part of the id.
    const char tagged[] = "-LT2080-abcdefghijkl";
    native.pid.assign(tagged);
    QCOMPARE(PeerInfo(QBitArray(), native).peerIdClient(), u"-LT2080-"_qs);

    // 31 is the last control code below the space and 127 is the one after the tilde, so the two
    // values test both ends of the printable range. One such byte within the tag makes the whole
    // result "Unknown".
    native.pid[3] = static_cast<std::uint8_t>(31);
    QCOMPARE(PeerInfo(QBitArray(), native).peerIdClient(), u"Unknown"_qs);
    native.pid[3] = static_cast<std::uint8_t>(127);
    QCOMPARE(PeerInfo(QBitArray(), native).peerIdClient(), u"Unknown"_qs);
    // bytes past the tag do not matter
    native.pid[3] = 'x';
    // Index 12 lies behind the eight bytes of the tag, so even a zero there leaves the tag
    // readable.
    native.pid[12] = static_cast<std::uint8_t>(0);
    QCOMPARE(PeerInfo(QBitArray(), native).peerIdClient(), u"-LTx080-"_qs);
}

void tst_PeerInfo::engineFigures()
{
    // Seed and connecting are set while local_connection and every source are left out, so the
    // getters at the end are tested for both answers.
    lt::peer_info native = makePeer(lt::peer_info::seed | lt::peer_info::connecting);
    native.ip = lt::tcp::endpoint(boost::asio::ip::make_address("::1"), 51413);
    native.client = "Client ü 1.0";
    // One half is exact in both float and double, so the comparison below does not suffer from the
    // conversion.
    native.progress = 0.5f;
    native.payload_up_speed = 123;
    native.payload_down_speed = 456;
    // More than 32 bits can hold, so a total that is narrowed on its way would show up here.
    native.total_upload = Q_INT64_C(5000000000);
    native.total_download = 7;
    native.downloading_piece_index = lt::piece_index_t {42};

    const PeerInfo peer {QBitArray(), native};
    QCOMPARE(peer.address().toString(), u"[::1]:51413"_qs);
    QCOMPARE(peer.client(), u"Client ü 1.0"_qs);
    QCOMPARE(peer.progress(), 0.5);
    QCOMPARE(peer.payloadUpSpeed(), 123);
    QCOMPARE(peer.payloadDownSpeed(), 456);
    QCOMPARE(peer.totalUpload(), Q_INT64_C(5000000000));
    QCOMPARE(peer.totalDownload(), 7);
    QCOMPARE(peer.downloadingPieceIndex(), 42);
    QVERIFY(peer.isSeed());
    QVERIFY(peer.isConnecting());
    QVERIFY(!peer.isLocalConnection());
    QVERIFY(!peer.fromDHT());
}

// No GeoIP manager is ever created in this program, so the lookup has nothing to ask and must
// return an empty string each time.
void tst_PeerInfo::countryUnknownWithoutGeoIP()
{
    const PeerInfo peer {QBitArray(), makePeer({})};
    QVERIFY(peer.country().isEmpty());
    QVERIFY(peer.country().isEmpty());  // asks again, still nothing
}

QTEST_GUILESS_MAIN(tst_PeerInfo)
#include "tst_peerinfo.moc"
