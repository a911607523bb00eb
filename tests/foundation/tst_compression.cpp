/*
 * Packs and unpacks byte arrays in memory and checks both the data and the success flag. Generated
 * text and seeded random bytes make the round trips repeatable, and the gzip command, run through
 * QProcess, serves as an independent partner in both directions. The remaining tests feed damaged,
 * concatenated or oversized streams to the unpacker, where a failure has to show as an empty
 * result together with a false flag.
 */
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTest>

#include "foundation/compression.h"
#include "foundation/global.h"

namespace
{
    // Compressible but not trivially so: words with varying numbers.
    QByteArray sampleText(const int size)
    {
        QByteArray data;
        data.reserve(size);
        int i = 0;
        // The numbers jump about: i = 1 gives 7919, i = 13 gives 102947 % 100003 = 2944. A line is
        // about 25 bytes, so the largest request here, 3 MiB, takes some 126000 lines and the
        // product stays near 1e9, within int. The last line may overshoot and is cut off below.
        while (data.size() < size)
            data += "line " + QByteArray::number(i++ * 7919 % 100003) + " of the sample\n";
        data.truncate(size);
        return data;
    }

    // The fixed seed yields the same bytes on every run, so a failure can be repeated. Such data
    // hardly compresses, which keeps the packed stream large.
    QByteArray randomBytes(const int size)
    {
        QByteArray data {size, '\0'};
        QRandomGenerator gen {42};
        for (char &c : data)
            c = static_cast<char>(gen.bounded(256));
        return data;
    }

    // Needs a non-null ok. The output is returned even when gzip fails, so callers must look at
    // the flag.
    QByteArray runGzip(const QStringList &args, const QByteArray &input, bool *ok)
    {
        QProcess gzip;
        gzip.start(u"gzip"_qs, args);
        if (!gzip.waitForStarted(10000))
        {
            *ok = false;
            return {};
        }
        gzip.write(input);
        // Closing the channel gives gzip its end of input, without which it would wait for more.
        // waitForFinished then writes and reads in turn, so input larger than a pipe buffer does
        // not block the two processes.
        gzip.closeWriteChannel();
        *ok = gzip.waitForFinished(30000) && (gzip.exitStatus() == QProcess::NormalExit) && (gzip.exitCode() == 0);
        return gzip.readAllStandardOutput();
    }
}

class TestCompression final : public QObject
{
    Q_OBJECT

private slots:
    void emptyInputFails()
    {
        // The flag is preset to the opposite of what is expected, which proves that the call has
        // written it.
        bool ok = true;
        QVERIFY(Utils::Compression::gzipPack({}, 6, &ok).isEmpty());
        QVERIFY(!ok);
        ok = true;
        QVERIFY(Utils::Compression::gzipUnpack({}, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("level");

        // Level -1 asks zlib for its default and 0 stores the data uncompressed. In the last row
        // the 400000 random bytes alone fill more than three 128 KiB rounds, and the 3545728 bytes
        // in total need four rounds of 1 MiB.
        QTest::newRow("one byte") << QByteArray("x") << 6;
        QTest::newRow("text, default level") << sampleText(100000) << -1;
        QTest::newRow("stored, level 0") << sampleText(50000) << 0;
        QTest::newRow("random, level 9") << randomBytes(300000) << 9;
        // Packs into several 128 KiB output rounds and unpacks in several 1 MiB rounds.
        QTest::newRow("more than one unpack buffer") << (sampleText(3 * 1024 * 1024) + randomBytes(400000)) << 1;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, level);

        bool ok = false;
        const QByteArray packed = Utils::Compression::gzipPack(data, level, &ok);
        QVERIFY(ok);
        // A gzip header takes 10 bytes, so a real stream is longer. The casts matter because char
        // may be signed, and 0x8B would then compare as a negative number.
        QVERIFY(packed.size() > 10);
        QCOMPARE(static_cast<quint8>(packed.at(0)), quint8 {0x1F});
        QCOMPARE(static_cast<quint8>(packed.at(1)), quint8 {0x8B});

        ok = false;
        const QByteArray unpacked = Utils::Compression::gzipUnpack(packed, &ok);
        QVERIFY(ok);
        QCOMPARE(unpacked.size(), data.size());
        QVERIFY(unpacked == data);
    }

    void nullFlagIsAllowed()
    {
        const QByteArray packed = Utils::Compression::gzipPack("abc", 6, nullptr);
        QCOMPARE(Utils::Compression::gzipUnpack(packed, nullptr), QByteArray("abc"));
        QVERIFY(Utils::Compression::gzipUnpack("garbage", nullptr).isEmpty());
    }

    void systemGzipReadsOurStream()
    {
        const QByteArray data = sampleText(200000);
        bool ok = false;
        const QByteArray packed = Utils::Compression::gzipPack(data, 6, &ok);
        QVERIFY(ok);

        bool gzipOk = false;
        const QByteArray unpacked = runGzip({u"-d"_qs, u"-c"_qs}, packed, &gzipOk);
        // Only a missing command skips the test; an installed gzip that rejects the stream goes on
        // to fail below.
        if (!gzipOk && unpacked.isEmpty() && QStandardPaths::findExecutable(u"gzip"_qs).isEmpty())
            QSKIP("the gzip command is not installed");
        QVERIFY(gzipOk);
        QVERIFY(unpacked == data);
    }

    void weReadSystemGzipStream()
    {
        const QByteArray data = sampleText(200000) + randomBytes(5000);
        bool gzipOk = false;
        const QByteArray packed = runGzip({u"-9"_qs, u"-c"_qs}, data, &gzipOk);
        if (!gzipOk && QStandardPaths::findExecutable(u"gzip"_qs).isEmpty())
            QSKIP("the gzip command is not installed");
        QVERIFY(gzipOk);

        bool ok = false;
        QVERIFY(Utils::Compression::gzipUnpack(packed, &ok) == data);
        QVERIFY(ok);
    }

    void unpacksZlibStream()
    {
        const QByteArray data = sampleText(10000);
        // qCompress: a 4-byte length, then a zlib stream.
        const QByteArray zlibStream = qCompress(data).mid(4);
        bool ok = false;
        // No format is passed in, so the unpacker has to tell zlib from gzip by the data itself.
        QVERIFY(Utils::Compression::gzipUnpack(zlibStream, &ok) == data);
        QVERIFY(ok);
    }

    void ignoresBytesAfterFirstMember()
    {
        // Joined members are valid gzip, and the gzip command would print "firstsecond"; this
        // unpacker stops after the first.
        const QByteArray packed = Utils::Compression::gzipPack("first", 6) + Utils::Compression::gzipPack("second", 6);
        bool ok = false;
        QCOMPARE(Utils::Compression::gzipUnpack(packed, &ok), QByteArray("first"));
        QVERIFY(ok);
    }

    void damagedInputFails_data()
    {
        QTest::addColumn<QByteArray>("input");

        const QByteArray packed = Utils::Compression::gzipPack(sampleText(100000), 6);
        QByteArray corrupted = packed;
        corrupted[corrupted.size() / 2] = static_cast<char>(corrupted.at(corrupted.size() / 2) ^ 0x55);
        QByteArray badChecksum = packed;
        // The stream ends with a 4-byte CRC and a 4-byte length. The sixth byte from the end is
        // therefore the third of the CRC: the data still inflates completely and only the check
        // can fail.
        badChecksum[badChecksum.size() - 6] = static_cast<char>(badChecksum.at(badChecksum.size() - 6) ^ 0x01);

        QTest::newRow("truncated") << packed.left(packed.size() / 2);
        QTest::newRow("trailer cut") << packed.left(packed.size() - 1);
        QTest::newRow("random bytes") << randomBytes(4096);
        QTest::newRow("corrupted middle") << corrupted;
        QTest::newRow("bad checksum") << badChecksum;
        QTest::newRow("header only") << packed.left(10);
    }

    void damagedInputFails()
    {
        QFETCH(QByteArray, input);
        bool ok = true;
        QVERIFY(Utils::Compression::gzipUnpack(input, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void outputCap()
    {
        // 8 MiB of zeros pack into a few KiB: exactly the kind of stream the cap is for.
        const int size = 8 * 1024 * 1024;
        const QByteArray bomb = Utils::Compression::gzipPack(QByteArray(size, '\0'), 9);
        QVERIFY(bomb.size() < 64 * 1024);

        bool ok = true;
        // The cap is inclusive: one byte less than the output fails, the exact size passes.
        QVERIFY(Utils::Compression::gzipUnpack(bomb, &ok, (size - 1)).isEmpty());
        QVERIFY(!ok);

        ok = false;
        QCOMPARE(Utils::Compression::gzipUnpack(bomb, &ok, size).size(), size);
        QVERIFY(ok);

        // A cap below one output buffer works as well.
        ok = true;
        QVERIFY(Utils::Compression::gzipUnpack(Utils::Compression::gzipPack(sampleText(1000), 6), &ok, 999).isEmpty());
        QVERIFY(!ok);
    }

    void defaultCapStopsHugeOutput()
    {
        // One byte above the default is enough, as no cap is passed to gzipUnpack below. The cast
        // to int requires the limit to stay below INT_MAX.
        const qint64 size = Utils::Compression::DEFAULT_UNPACK_LIMIT + 1;
        const QByteArray bomb = Utils::Compression::gzipPack(QByteArray(static_cast<int>(size), 'a'), 9);
        bool ok = true;
        QVERIFY(Utils::Compression::gzipUnpack(bomb, &ok).isEmpty());
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestCompression)
#include "tst_compression.moc"
