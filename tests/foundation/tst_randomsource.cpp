/*
 * Checks a generator of uniform 32-bit numbers whose bounds are both inclusive. Exact checks cover
 * ranges of one value, membership checks cover wide and awkward ranges, and statistical checks
 * cover variety and evenness with limits that chance will hardly ever break.
 */
#include <array>
#include <set>

#include <QTest>

#include "foundation/randomsource.h"

class TestRandomSource final : public QObject
{
    Q_OBJECT

private slots:
    void singleValueRanges()
    {
        for (int i = 0; i < 100; ++i)
        {
            QCOMPARE(Utils::RandomSource::uniform(0, 0), 0u);
            QCOMPARE(Utils::RandomSource::uniform(5, 5), 5u);
            // At the top of the type, max + 1 would wrap to 0.
            QCOMPARE(Utils::RandomSource::uniform(UINT32_MAX, UINT32_MAX), UINT32_MAX);
        }
    }

    void staysInRange_data()
    {
        QTest::addColumn<quint32>("min");
        QTest::addColumn<quint32>("max");

        QTest::newRow("small") << 10u << 20u;
        QTest::newRow("upper end") << (UINT32_MAX - 3) << UINT32_MAX;
        // This range holds 2^31 + 1 values, one more than half of the 32-bit space.
        QTest::newRow("half range") << 0u << 0x80000000u;
        QTest::newRow("not a power of two") << 1u << 1000000007u;
    }

    void staysInRange()
    {
        QFETCH(quint32, min);
        QFETCH(quint32, max);
        for (int i = 0; i < 2000; ++i)
        {
            const quint32 value = Utils::RandomSource::uniform(min, max);
            QVERIFY((value >= min) && (value <= max));
        }
    }

    void fullRangeVaries()
    {
        std::set<quint32> values;
        quint32 orBits = 0;
        for (int i = 0; i < 256; ++i)
        {
            const quint32 value = Utils::RandomSource::uniform(0, UINT32_MAX);
            values.insert(value);
            orBits |= value;
        }
        // More than 250 distinct values allows five repeats in 256 draws, while even one is
        // unlikely among 2^32 values.
        QVERIFY(values.size() > 250);
        QCOMPARE(orBits, UINT32_MAX); // the high bits are used too
    }

    void evenlyDistributed()
    {
        // Chi-square with 2 degrees of freedom; 20 is far beyond the 0.9999 quantile (18.4).
        const int draws = 30000;
        std::array<int, 3> counts {};
        for (int i = 0; i < draws; ++i)
            ++counts.at(Utils::RandomSource::uniform(0, 2));

        // With 10000 expected in each bucket, counts of 10100, 9900 and 10000 give 1 + 1 + 0 = 2.
        const double expected = draws / 3.0;
        double chiSquare = 0;
        for (const int count : counts)
            chiSquare += ((count - expected) * (count - expected)) / expected;
        QVERIFY2(chiSquare < 20.0, qPrintable(QString::number(chiSquare)));
    }
};

QTEST_GUILESS_MAIN(TestRandomSource)
#include "tst_randomsource.moc"
