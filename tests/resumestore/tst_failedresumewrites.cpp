// The bookkeeping behind a resume store's retries after failed writes.

#include <QTest>

#include "foundation/global.h"
#include "resumestore/failedresumewrites.h"

using BitTorrent::FailedResumeWrites;
using BitTorrent::TorrentID;

namespace
{
    const TorrentID A = TorrentID::fromString(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_qs);
    const TorrentID B = TorrentID::fromString(u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_qs);

    StoredTorrentParams record(const QString &category)
    {
        StoredTorrentParams params;
        params.category = category;
        return params;
    }
}

class TestFailedResumeWrites final : public QObject
{
    Q_OBJECT

private slots:
    void aRunOfFailuresIsReportedOnce()
    {
        // The handler does nothing, because this test only looks at the return values and at what
        // counts as pending.
        FailedResumeWrites failed {[](const FailedResumeWrites::Writes &) {}, nullptr};
        // True comes back only for the failure that opens a run. The three after it return false
        // although they differ in kind and torrent, so a caller can report once per run.
        QVERIFY(failed.storeFailed(A, record(u"one"_qs)));
        QVERIFY(!failed.storeFailed(B, record(u"two"_qs)));
        QVERIFY(!failed.queueFailed({A, B}));
        QVERIFY(!failed.removeFailed(A));

        // Each success clears its own kind of write. A stays pending until its removal succeeds,
        // and its earlier record must not linger after that, or the run would never end.
        failed.stored(B);
        failed.queueSaved();
        QVERIFY(!failed.isEmpty());
        failed.removed(A);
        QVERIFY(failed.isEmpty());
        // written again: the next failure starts a new run
        QVERIFY(failed.storeFailed(A, record(u"three"_qs)));
    }

    void retriesCarryTheLatestOfEach()
    {
        QList<FailedResumeWrites::Writes> retried;
        bool failAgain = true;
        // The handler has to call back into the object it is being passed to, so it goes through a
        // pointer that is set before the first retry.
        FailedResumeWrites *self = nullptr;
        FailedResumeWrites failed {[&](const FailedResumeWrites::Writes &writes)
        {
            retried.append(writes);
            if (failAgain)
            {
                // Failing again from inside the handler must still return false: a retry that
                // fails continues the run and is not reported anew.
                for (auto it = writes.records.cbegin(); it != writes.records.cend(); ++it)
                    QVERIFY(!self->storeFailed(it.key(), it.value()));
            }
        }, nullptr};
        self = &failed;

        failed.storeFailed(A, record(u"old"_qs));
        failed.storeFailed(A, record(u"new"_qs));
        failed.storeFailed(B, record(u"kept"_qs));
        // a removal supersedes the record, and a later record the removal
        failed.removeFailed(B);
        failed.queueFailed({A});

        failed.retryNow();
        QCOMPARE(retried.size(), 1);
        QCOMPARE(retried[0].records.size(), 1);
        QCOMPARE(retried[0].records.value(A).category, u"new"_qs);
        QCOMPARE(retried[0].removals, QSet<TorrentID>({B}));
        QVERIFY(retried[0].hasQueue);
        QCOMPARE(retried[0].queue, QList<TorrentID>({A}));

        // the record failed again and stays; what went through is gone
        QVERIFY(!failed.isEmpty());
        // From here the handler reports no failure, which counts as success, so the second retry
        // empties the bookkeeping.
        failAgain = false;
        failed.retryNow();
        QCOMPARE(retried.size(), 2);
        QCOMPARE(retried[1].records.value(A).category, u"new"_qs);
        QVERIFY(retried[1].removals.isEmpty());
        QVERIFY(!retried[1].hasQueue);
        QVERIFY(failed.isEmpty());

        // nothing left: no retry
        failed.retryNow();
        QCOMPARE(retried.size(), 2);
    }

    void retriedOnTheirOwn()
    {
        int retries = 0;
        FailedResumeWrites failed {[&](const FailedResumeWrites::Writes &) { ++retries; }, nullptr};
        failed.storeFailed(A, record(u"x"_qs));
        // No retryNow() here: the wait keeps the event loop turning, and three intervals leave
        // slack on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(retries, 1, (FailedResumeWrites::RETRY_INTERVAL * 3));
        QVERIFY(failed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFailedResumeWrites)
#include "tst_failedresumewrites.moc"
