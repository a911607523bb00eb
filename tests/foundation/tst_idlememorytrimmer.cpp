// Freed heap behind a block still in use stays resident until it is
// trimmed; the trimmer does so once the work stops.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QFile>
#include <QTest>

#include "foundation/idlememorytrimmer.h"

namespace
{
    qint64 residentBytes()
    {
        QFile statm {QStringLiteral("/proc/self/statm")};
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return (fields.size() > 1) ? (fields[1].toLongLong() * 4096) : -1;
    }

    const qint64 MIB = 1024 * 1024;
}

class TestIdleMemoryTrimmer final : public QObject
{
    Q_OBJECT

private slots:
    void freedHeapGoesBackWhenIdle();
};

void TestIdleMemoryTrimmer::freedHeapGoesBackWhenIdle()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator keeps its own heap");
#endif
    if (!IdleMemoryTrimmer::isSupported())
        QSKIP("no heap trimming in this C library");

    IdleMemoryTrimmer trimmer {std::chrono::milliseconds(50)};
    const qint64 before = residentBytes();

    // many small blocks, as a large list's records are, then one that
    // stays behind them so that the heap's end cannot simply shrink
    std::vector<void *> blocks;
    const std::size_t blockSize = 512;
    for (int i = 0; i < 160000; ++i)
    {
        void *block = std::malloc(blockSize);
        std::memset(block, 1, blockSize);
        blocks.push_back(block);
    }
    void *kept = std::malloc(blockSize);
    std::memset(kept, 1, blockSize);
    for (void *block : blocks)
        std::free(block);
    blocks = {};

    const qint64 held = residentBytes();
    QVERIFY2((held - before) > (40 * MIB), qPrintable(QString::number((held - before) / MIB)));

    trimmer.noteLargeWork();
    QTRY_VERIFY2_WITH_TIMEOUT((residentBytes() - before) < (20 * MIB)
        , qPrintable(QString::number((residentBytes() - before) / MIB)), 5000);
    std::free(kept);
}

QTEST_GUILESS_MAIN(TestIdleMemoryTrimmer)
#include "tst_idlememorytrimmer.moc"
