/*
 * Checks the digest, info-hash and torrent identifier types that wrap libtorrent's hashes: text,
 * validity, equality, order, hashing and use from several threads. Two fixed hex strings are
 * decoded to native hashes, wrapped, and compared with the text that comes out. Validity and value
 * are separate throughout: an object built from an all-zero hash is valid, a default one is not,
 * and the two still compare equal.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <QHash>
#include <QMetaType>
#include <QtTest>

#include "foundation/global.h"
#include "torrent/infohash.h"

using BitTorrent::TorrentID;

namespace
{
    // 40 digits make the 20 bytes of a v1 hash, and the 64 digits below make the 32 bytes of a v2
    // hash.
    const QString v1Text = u"0123456789abcdef0123456789abcdef01234567"_qs;
    const QString v2Text = u"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"_qs;
    const QString zeroID = QString(40, u'0');

    lt::sha1_hash sha1FromHex(const QString &hex)
    {
        // The hash constructor gets a bare pointer and reads 20 bytes from it, so the text must
        // hold 40 hex digits; a shorter one would be read past its end.
        const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
        return lt::sha1_hash(raw.constData());
    }

    lt::sha256_hash sha256FromHex(const QString &hex)
    {
        // Here 32 bytes are read, so 64 hex digits are needed.
        const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
        return lt::sha256_hash(raw.constData());
    }
}

class tst_InfoHash : public QObject
{
    Q_OBJECT

private slots:
    void digests();
    void infoHashParts_data();
    void infoHashParts();
    void infoHashEqualityIgnoresFlag();
    void fromString_data();
    void fromString();
    void conversions();
    void orderingAndHashing();
    void metaType();
    void concurrentText();
};

void tst_InfoHash::digests()
{
    const SHA1Digest invalid;
    QVERIFY(!invalid.isValid());
    QVERIFY(invalid.toString().isEmpty());
    QVERIFY(invalid.toNative().is_all_zeros());

    const SHA1Digest sha1 {sha1FromHex(v1Text)};
    QVERIFY(sha1.isValid());
    QCOMPARE(sha1.toString(), v1Text);
    const SHA1Digest copy = sha1;  // shares the record, and its text
    QCOMPARE(copy.toString(), v1Text);
    QVERIFY(copy == sha1);

    const SHA256Digest sha256 {sha256FromHex(v2Text)};
    QCOMPARE(sha256.toString(), v2Text);
    QCOMPARE(sha256.toString().size(), 64);

    // equality compares the bytes only
    QVERIFY(SHA1Digest(lt::sha1_hash()) == SHA1Digest());
    QVERIFY(SHA1Digest(lt::sha1_hash()) != sha1);
}

void tst_InfoHash::infoHashParts_data()
{
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("v2");
    QTest::addColumn<bool>("hybrid");
    QTest::addColumn<QString>("id");

    QTest::newRow("v1 only") << v1Text << QString() << false << v1Text;
    // An identifier has 20 bytes, so a v2 hash gives its first 40 digits. The same holds for the
    // hybrid row, where the v1 hash leaves no trace in the identifier.
    QTest::newRow("v2 only") << QString() << v2Text << false << v2Text.left(40);
    QTest::newRow("hybrid: v2 wins") << v1Text << v2Text << true << v2Text.left(40);
    QTest::newRow("neither") << QString() << QString() << false << zeroID;
}

void tst_InfoHash::infoHashParts()
{
    QFETCH(QString, v1);
    QFETCH(QString, v2);
    QFETCH(bool, hybrid);
    QFETCH(QString, id);

    lt::info_hash_t native;
    // A part left out stays all zeros in the native value, and the wrapper must then report that
    // part as invalid with empty text.
    if (!v1.isEmpty())
        native.v1 = sha1FromHex(v1);
    if (!v2.isEmpty())
        native.v2 = sha256FromHex(v2);

    const InfoHash infoHash {native};
    // This holds for the "neither" row too: being built from a native value makes it valid,
    // whatever the bytes are.
    QVERIFY(infoHash.isValid());
    QCOMPARE(infoHash.isHybrid(), hybrid);
    QCOMPARE(infoHash.v1().isValid(), !v1.isEmpty());
    QCOMPARE(infoHash.v1().toString(), v1);
    QCOMPARE(infoHash.v2().isValid(), !v2.isEmpty());
    QCOMPARE(infoHash.v2().toString(), v2);
    QVERIFY(infoHash.toNative() == native);

    const TorrentID torrentID = infoHash.toTorrentID();
    QVERIFY(torrentID.isValid());
    QCOMPARE(torrentID.toString(), id);
    QVERIFY(torrentID == TorrentID::fromInfoHash(infoHash));
}

void tst_InfoHash::infoHashEqualityIgnoresFlag()
{
    const InfoHash invalid;
    QVERIFY(!invalid.isValid());
    QVERIFY(!invalid.isHybrid());
    QVERIFY(!invalid.v1().isValid());

    const InfoHash zeroButValid {lt::info_hash_t()};
    QVERIFY(zeroButValid.isValid());
    QVERIFY(invalid == zeroButValid);
    QCOMPARE(invalid.toTorrentID().toString(), zeroID);

    lt::info_hash_t v2Only;
    v2Only.v2 = sha256FromHex(v2Text);
    QVERIFY(InfoHash(v2Only) != zeroButValid);
}

void tst_InfoHash::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");

    QTest::newRow("lower case") << v1Text << v1Text;
    QTest::newRow("upper case gives lower-case text") << v1Text.toUpper() << v1Text;
    QTest::newRow("empty") << QString() << zeroID;
    QTest::newRow("39 characters") << v1Text.left(39) << zeroID;
    QTest::newRow("41 characters") << (v1Text + u'0') << zeroID;
    QTest::newRow("64-character v2 text") << v2Text << zeroID;
    // the hex decoder skips the stray character and pairs from the end:
    // the lone leading digit '0' becomes a byte of its own
    QTest::newRow("one non-hex character")
        << (u"0x"_qs + v1Text.mid(2))
        << (u"00"_qs + v1Text.mid(2, 38));
    // The 38 digits left make 19 bytes, one too few for an identifier. The row above keeps 39
    // digits, which round up to 20 bytes and are therefore accepted.
    QTest::newRow("two non-hex characters") << (u"xx"_qs + v1Text.mid(2)) << zeroID;
    QTest::newRow("non-Latin-1 characters") << (u"\u00e9\u00e9"_qs + v1Text.mid(2)) << zeroID;
}

void tst_InfoHash::fromString()
{
    QFETCH(QString, text);
    QFETCH(QString, id);

    const TorrentID torrentID = TorrentID::fromString(text);
    // Refused text also gives a valid identifier, the all-zero one, so isValid() cannot be used to
    // detect bad input.
    QVERIFY(torrentID.isValid());
    QCOMPARE(torrentID.toString(), id);
}

void tst_InfoHash::conversions()
{
    const SHA1Digest sha1 {sha1FromHex(v1Text)};
    QCOMPARE(TorrentID::fromSHA1Digest(sha1).toString(), v1Text);

    const SHA256Digest sha256 {sha256FromHex(v2Text)};
    QCOMPARE(TorrentID::fromSHA256Digest(sha256).toString(), v2Text.left(40));

    // a default identifier is invalid; every produced one is valid
    QVERIFY(!TorrentID().isValid());
    QVERIFY(TorrentID::fromSHA1Digest(SHA1Digest()).isValid());
}

void tst_InfoHash::orderingAndHashing()
{
    // The first bytes are 0x7f and 0x80, that is 127 and 128. Compared as signed characters the
    // second would be -128 and the order would turn round.
    const TorrentID low = TorrentID::fromString(u"7f"_qs + QString(38, u'f'));
    const TorrentID high = TorrentID::fromString(u"80"_qs + QString(38, u'0'));
    // bytes compare as unsigned values
    QVERIFY(low < high);
    QVERIFY(!(high < low));
    QVERIFY(!(low < low));

    // Built anew from text instead of copied, so equality and the hash have to come from the bytes
    // and not from a shared record.
    const TorrentID again = TorrentID::fromString(low.toString());
    QVERIFY(again == low);
    QCOMPARE(qHash(again, 0), qHash(low, 0));
    // The seed is only XORed into the hash of the bytes, so the value for seed 0 predicts that for
    // every other seed.
    QCOMPARE(qHash(low, 0x5a5a) , (qHash(low, 0) ^ 0x5a5a));

    QHash<TorrentID, int> table;
    table.insert(low, 1);
    table.insert(high, 2);
    QCOMPARE(table.value(again), 1);
    QCOMPARE(table.value(TorrentID::fromString(high.toString().toUpper())), 2);
}

void tst_InfoHash::metaType()
{
    const TorrentID id = TorrentID::fromString(v1Text);
    const QVariant variant = QVariant::fromValue(id);
    QCOMPARE(variant.value<TorrentID>().toString(), v1Text);
#if QT_VERSION_MAJOR >= 6
    // The lookup by name needs the full name with its namespace.
    QVERIFY(QMetaType::fromName("BitTorrent::TorrentID").isValid());
#else
    QVERIFY(QMetaType::type("BitTorrent::TorrentID") != QMetaType::UnknownType);
#endif
}

void tst_InfoHash::concurrentText()
{
    // many threads ask for the text of one shared record at once
    for (int round = 0; round < 200; ++round)
    {
        // A new identifier in each round, whose text has not been asked for yet, so that the first
        // request comes from the competing threads.
        const TorrentID id = TorrentID::fromString(v1Text);
        std::atomic<int> ready {0};
        std::atomic<int> mismatches {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            // The identifier is captured by value, giving each thread its own copy of the shared
            // record. The counters are captured by reference, which is sound because the threads
            // are joined before the counters go out of scope.
            threads.emplace_back([id, &ready, &mismatches]()
            {
                ++ready;
                // Holds every thread until all have started, so that their calls overlap. The 4
                // must equal the number of threads started above; with fewer threads the loop
                // would not end.
                while (ready.load() < 4) {}
                // Threads only count mismatches; the test macro runs on the main thread after the
                // joins.
                if (id.toString() != v1Text)
                    ++mismatches;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_InfoHash)
#include "tst_infohash.moc"
