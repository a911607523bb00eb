#include <QtTest>

#include "torrent/speedaverager.h"

class tst_SpeedAverager : public QObject
{
    Q_OBJECT

private slots:
    void empty();
    void window();
    void reset();
    void largeRates();
    void zerosBeforeTraffic();
};

void tst_SpeedAverager::empty()
{
    const SpeedAverager averager;
    QCOMPARE(averager.average().download, 0.0);
    QCOMPARE(averager.average().upload, 0.0);
}

void tst_SpeedAverager::window()
{
    SpeedAverager averager;
    for (int n = 1; n <= 30; ++n)
        averager.addSample({n, 2 * n});
    QCOMPARE(averager.average().download, 15.5);
    QCOMPARE(averager.average().upload, 31.0);

    // the 31st reading pushes out the first: mean of 2..31
    averager.addSample({31, 62});
    QCOMPARE(averager.average().download, 16.5);
    QCOMPARE(averager.average().upload, 33.0);

    // a full turn of the ring later only the new readings count
    for (int n = 0; n < 30; ++n)
        averager.addSample({100, 0});
    QCOMPARE(averager.average().download, 100.0);
    QCOMPARE(averager.average().upload, 0.0);
}

void tst_SpeedAverager::reset()
{
    SpeedAverager averager;
    for (int n = 0; n < 45; ++n)
        averager.addSample({1000, 1000});
    averager.reset();
    QCOMPARE(averager.average().download, 0.0);
    averager.addSample({7, 3});
    QCOMPARE(averager.average().download, 7.0);
    QCOMPARE(averager.average().upload, 3.0);
}

void tst_SpeedAverager::largeRates()
{
    // 30 readings near 2^40 bytes/s do not overflow the 64-bit sums
    SpeedAverager averager;
    const qint64 rate = Q_INT64_C(1) << 40;
    for (int n = 0; n < 40; ++n)
        averager.addSample({rate, rate});
    QCOMPARE(averager.average().download, static_cast<double>(rate));
}

void tst_SpeedAverager::zerosBeforeTraffic()
{
    // idle readings taken before any traffic still fill the window
    SpeedAverager averager;
    for (int n = 0; n < 40; ++n)
        averager.addSample({0, 0});
    averager.addSample({290, 580});
    QCOMPARE(averager.average().download, (290.0 / 30));
    QCOMPARE(averager.average().upload, (580.0 / 30));

    // and drop out of it as real readings arrive
    for (int n = 0; n < 29; ++n)
        averager.addSample({10, 0});
    QCOMPARE(averager.average().download, ((290.0 + 290.0) / 30));

    // zeros after the traffic push it out like any other reading
    for (int n = 0; n < 30; ++n)
        averager.addSample({0, 0});
    QCOMPARE(averager.average().download, 0.0);
    QCOMPARE(averager.average().upload, 0.0);
}

QTEST_GUILESS_MAIN(tst_SpeedAverager)
#include "tst_speedaverager.moc"
