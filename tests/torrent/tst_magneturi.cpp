/*
 * Checks MagnetUri, which turns a link or a bare hash into hashes, name, trackers, web seeds and
 * libtorrent's add parameters, and toBitArray(), which converts a libtorrent bitfield to a
 * QBitArray. Each parse row states the whole expected outcome, so a refused source is also checked
 * for leaving nothing behind but its text. The other tests cover a default object, data that stays
 * in the parameters, long tracker lists and bit counts around buffer limits.
 */
#include <libtorrent/bitfield.hpp>

#include <QtTest>

#include "foundation/global.h"
#include "torrent/bitfieldconversion.h"
#include "torrent/magneturi.h"

using BitTorrent::MagnetUri;

namespace
{
    const QString v1Hex = u"0123456789abcdef0123456789abcdef01234567"_qs;
    // The same 20 bytes as v1Hex in another encoding: 32 characters of 5 bits and 40 digits of 4
    // bits both make 160 bits.
    const QString v1Base32 = u"AERUKZ4JVPG66AJDIVTYTK6N54ASGRLH"_qs;
    const QString v2Hex = u"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"_qs;

    using TrackerList = QList<QPair<QString, int>>;
}

class tst_MagnetUri : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void defaultValue();
    void enginePartsKept();
    void trackerTiers();
    void toBitArray_data();
    void toBitArray();
};

void tst_MagnetUri::parse_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("v2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TrackerList>("trackers");
    QTest::addColumn<QStringList>("urlSeeds");

    const QString btih = u"magnet:?xt=urn:btih:"_qs;
    // The closing 1220 belongs to the link's prefix and not to the hash, so it does not appear in
    // the expected v2 text.
    const QString btmh = u"magnet:?xt=urn:btmh:1220"_qs;

    QTest::newRow("empty") << QString() << false << QString() << QString() << QString() << QString() << TrackerList() << QStringList();
    QTest::newRow("bare 40 hex") << v1Hex << true << (btih + v1Hex) << v1Hex << QString() << QString() << TrackerList() << QStringList();
    // The link keeps the case as typed, while the hash text always comes out in lower case.
    QTest::newRow("bare 40 hex, upper case") << v1Hex.toUpper() << true << (btih + v1Hex.toUpper()) << v1Hex << QString() << QString() << TrackerList() << QStringList();
    QTest::newRow("bare 32 base32") << v1Base32 << true << (btih + v1Base32) << v1Hex << QString() << QString() << TrackerList() << QStringList();
    QTest::newRow("bare 64 hex") << v2Hex << true << (btmh + v2Hex) << QString() << v2Hex << QString() << TrackerList() << QStringList();
    QTest::newRow("bare 64 hex, upper case") << v2Hex.toUpper() << true << (btmh + v2Hex.toUpper()) << QString() << v2Hex << QString() << TrackerList() << QStringList();

    // The length stays right and one character is wrong, so a check of the length alone would let
    // it through.
    QString notHex = v1Hex;
    notHex[5] = u'g';
    QTest::newRow("40 characters with a g") << notHex << false << notHex << QString() << QString() << QString() << TrackerList() << QStringList();
    QString notHex64 = v2Hex;
    notHex64[63] = u'z';
    QTest::newRow("64 characters with a z") << notHex64 << false << notHex64 << QString() << QString() << QString() << TrackerList() << QStringList();
    QTest::newRow("41 hex digits") << (v1Hex + u'0') << false << (v1Hex + u'0') << QString() << QString() << QString() << TrackerList() << QStringList();
    // A refused source is still returned by url() unchanged, with no prefix added.
    QTest::newRow("not a link") << u"http://127.0.0.1/file.torrent"_qs << false << u"http://127.0.0.1/file.torrent"_qs
        << QString() << QString() << QString() << TrackerList() << QStringList();
    QTest::newRow("bad hash in link") << (btih + u"zz"_qs) << false << (btih + u"zz"_qs)
        << QString() << QString() << QString() << TrackerList() << QStringList();

    // The values are percent-encoded and must come out decoded: %C3%BC is the UTF-8 form of ü. The
    // two trackers land in tiers 0 and 1 by their order in the link.
    const QString v1Link = btih + v1Hex + u"&dn=Some%20name%20%C3%BC"
        u"&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce&tr=udp%3A%2F%2F127.0.0.1%3A2"
        u"&ws=http%3A%2F%2F127.0.0.1%3A3%2Fseed%2F&ws=not%20a%20url"_qs;
    QTest::newRow("v1 link with name, trackers and web seeds") << v1Link << true << v1Link << v1Hex << QString()
        << u"Some name ü"_qs
        << TrackerList {{u"http://127.0.0.1:1/announce"_qs, 0}, {u"udp://127.0.0.1:2"_qs, 1}}
        << QStringList {u"http://127.0.0.1:3/seed/"_qs, QUrl(u"not a url"_qs, QUrl::TolerantMode).toString()};

    const QString v2Link = btmh + v2Hex + u"&dn=v2&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce"_qs;
    QTest::newRow("v2 link") << v2Link << true << v2Link << QString() << v2Hex << u"v2"_qs
        << TrackerList {{u"http://127.0.0.1:1/announce"_qs, 0}} << QStringList();

    // Two xt parameters in one link fill both hashes of the same info-hash.
    const QString hybridLink = btih + v1Hex + u"&xt=urn:btmh:1220"_qs + v2Hex + u"&dn=hybrid"_qs;
    QTest::newRow("hybrid link") << hybridLink << true << hybridLink << v1Hex << v2Hex << u"hybrid"_qs
        << TrackerList() << QStringList();
}

void tst_MagnetUri::parse()
{
    QFETCH(QString, source);
    QFETCH(bool, valid);
    QFETCH(QString, url);
    QFETCH(QString, v1);
    QFETCH(QString, v2);
    QFETCH(QString, name);
    QFETCH(TrackerList, trackers);
    QFETCH(QStringList, urlSeeds);

    const MagnetUri magnet {source};
    QCOMPARE(magnet.isValid(), valid);
    QCOMPARE(magnet.url(), url);
    QCOMPARE(magnet.infoHash().isValid(), valid);
    QCOMPARE(magnet.infoHash().v1().toString(), v1);
    QCOMPARE(magnet.infoHash().v2().toString(), v2);
    QCOMPARE(magnet.name(), name);

    // Reduced to pairs of address and tier, the entries can be compared with the column in one
    // step. Status and peer count are the same for every fresh entry and are checked in the loop.
    TrackerList actualTrackers;
    for (const BitTorrent::TrackerEntry &entry : magnet.trackers())
    {
        actualTrackers.append({entry.url, entry.tier});
        QCOMPARE(entry.status, BitTorrent::TrackerEntry::NotContacted);
        QCOMPARE(entry.numPeers, -1);
    }
    QCOMPARE(actualTrackers, trackers);

    QStringList actualSeeds;
    for (const QUrl &seed : magnet.urlSeeds())
        actualSeeds.append(seed.toString());
    QCOMPARE(actualSeeds, urlSeeds);

    // The add parameters are compared only for accepted sources; for refused ones this test
    // expects nothing of them.
    if (valid)
        QVERIFY(magnet.addTorrentParams().info_hashes == magnet.infoHash().toNative());
}

void tst_MagnetUri::defaultValue()
{
    const MagnetUri magnet;
    QVERIFY(!magnet.isValid());
    QVERIFY(magnet.url().isEmpty());
    QVERIFY(!magnet.infoHash().isValid());
    QVERIFY(magnet.trackers().isEmpty());

    // crosses threads in queued signals
    const QVariant variant = QVariant::fromValue(MagnetUri(v1Hex));
    // The hash must survive the trip through a QVariant, which is how a queued signal carries its
    // arguments.
    QCOMPARE(variant.value<MagnetUri>().infoHash().v1().toString(), v1Hex);
}

void tst_MagnetUri::enginePartsKept()
{
    // peers carried in the link are not copied out but stay in the parameters
    const MagnetUri magnet {u"magnet:?xt=urn:btih:"_qs + v1Hex + u"&x.pe=127.0.0.1:6881&so=0,2"_qs};
    QVERIFY(magnet.isValid());
    const lt::add_torrent_params params = magnet.addTorrentParams();
    // The x.pe parameter gives one peer address, which has no accessor checked here and is read
    // from the parameters.
    QCOMPARE(params.peers.size(), std::size_t {1});
    QCOMPARE(params.peers.front().port(), 6881);
}

void tst_MagnetUri::trackerTiers()
{
    // the engine puts each "tr" in the next tier; the engine keeps a tier in
    // 8 bits, so tiers stop at 255
    QString link = u"magnet:?xt=urn:btih:"_qs + v1Hex;
    // The running number at the end of each address shows below that order is kept. 300 goes well
    // past the last tier.
    for (int i = 0; i < 300; ++i)
        link += u"&tr=http%3A%2F%2F127.0.0.1%3A1%2F"_qs + QString::number(i);
    const MagnetUri magnet {link};
    QVERIFY(magnet.isValid());

    const QList<BitTorrent::TrackerEntry> trackers = magnet.trackers();
    QCOMPARE(trackers.size(), 300);
    // Limiting the tier must not drop trackers: the native list keeps one tier for each of the
    // 300.
    QCOMPARE(magnet.addTorrentParams().tracker_tiers.size(), std::size_t {300});
    for (int i = 0; i < trackers.size(); ++i)
    {
        QCOMPARE(trackers[i].url, u"http://127.0.0.1:1/"_qs + QString::number(i));
        // Tracker 254 has tier 254, and trackers 255 to 299 all share tier 255.
        QCOMPARE(trackers[i].tier, qMin(i, 255));
    }
}

void tst_MagnetUri::toBitArray_data()
{
    QTest::addColumn<int>("count");

    QTest::newRow("no bits") << 0;
    QTest::newRow("1 bit") << 1;
    QTest::newRow("8 bits") << 8;
    // One bit more than a full byte, so the last byte is only partly used.
    QTest::newRow("9 bits") << 9;
    // 81920 bits are 10240 bytes. One bit more needs another byte, which is where the next row
    // switches buffers.
    QTest::newRow("81920 bits (stack buffer)") << 81920;
    QTest::newRow("81921 bits (allocated buffer)") << 81921;
}

void tst_MagnetUri::toBitArray()
{
    QFETCH(int, count);

    lt::bitfield bits {count};
    // The pattern is uneven within a byte: the first one has bits 0, 3, 6 and 7 set, so reversed
    // bit order would be noticed. Setting the last bit of each byte and of the whole field shows
    // errors at the edges.
    const auto isSet = [count](const int i) { return (i % 3 == 0) || (i == count - 1) || (i % 8 == 7); };
    for (int i = 0; i < count; ++i)
    {
        if (isSet(i))
            bits.set_bit(i);
    }

    const QBitArray array = BitTorrent::toBitArray(bits);
    QCOMPARE(array.size(), count);
    // The message carries the index, so a failure names the first wrong bit.
    for (int i = 0; i < count; ++i)
        QVERIFY2(array.testBit(i) == isSet(i), qPrintable(QString::number(i)));

    // A default bitfield has no buffer at all, unlike one built with a count.
    QVERIFY(BitTorrent::toBitArray(lt::bitfield()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_MagnetUri)
#include "tst_magneturi.moc"
