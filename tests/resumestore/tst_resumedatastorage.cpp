/*
 * Checks how a resume store hands its entries from a loader thread to the main thread. loadAll()
 * leads to runLoadAll(), which announces the ids, appends entries one at a time and signals the
 * end, while the receiver is woken by a signal and takes whatever has gathered so far. The fake
 * store stands in for the disk: its permits let a test hold the loader between entries, and its
 * counter tells how many have been appended. Tests connect before they start loading, since the
 * first signals may come at once.
 */
#include <atomic>
#include <stdexcept>

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "resumestore/resumedatastorage.h"

using BitTorrent::ResumeDataEntry;
using BitTorrent::ResumeDataReadResult;
using BitTorrent::TorrentID;

namespace
{
    TorrentID idOf(const int n)
    {
        // Zero-padded decimal, so 12 becomes 38 zeros followed by "12", and the last character is
        // still n % 10.
        return TorrentID::fromString(QString::number(n).rightJustified(40, u'0'));
    }

    // A store whose loader yields `count` entries (every third one an error),
    // optionally waiting for a permit before each, or throwing half-way.
    class FakeStorage final : public BitTorrent::ResumeDataStorage
    {
    public:
        explicit FakeStorage(const int count, const bool gated = false, const bool throwHalfWay = false)
            : ResumeDataStorage(Path(u"/nonexistent"_qs))
            , m_count {count}
            , m_gated {gated}
            , m_throwHalfWay {throwHalfWay}
        {
        }

        ~FakeStorage() override
        {
            // a failed check must not leave the loader waiting for permits
            permits.release(m_count);
            // This has to happen in this destructor, while the members and overrides that
            // runLoadAll() uses still exist. The permits come first because a loader blocked in
            // acquire() cannot notice the abort, and m_count of them cover every turn of the loop.
            abortLoading();
        }

        QList<TorrentID> storedTorrents() const override
        {
            QList<TorrentID> ids;
            for (int i = 0; i < m_count; ++i)
                ids.append(idOf(i));
            return ids;
        }

        ResumeDataReadResult load(const TorrentID &id) const override
        {
            // The last digit decides, so ids ending in 2, 5 or 8 fail: 12 is an error, 11 loads.
            if ((id.toString().right(1).toInt() % 3) == 2)
                return nonstd::make_unexpected(u"broken %1"_qs.arg(id.toString()));
            BitTorrent::StoredTorrentParams params;
            // The name repeats the id, which lets a test match each result to its entry.
            params.name = id.toString();
            return params;
        }

        void store(const TorrentID &, const BitTorrent::StoredTorrentParams &) const override {}
        void remove(const TorrentID &) const override {}
        void saveQueue(const QList<TorrentID> &) const override {}
        void afterQueuedWrites(std::function<void (bool)> callback) const override { callback(true); }

        QSemaphore permits;
        // Atomic because the loader increments it while the test thread polls it.
        std::atomic_int appended {0};

    private:
        void runLoadAll() override
        {
            const QList<TorrentID> ids = storedTorrents();
            emit loadStarted(ids);
            for (int i = 0; i < ids.size(); ++i)
            {
                // Looked at once per entry, before waiting for a permit. An aborted load still
                // reaches loadFinished below.
                if (isLoadingAborted())
                    break;
                if (m_gated)
                    permits.acquire();
                // With 10 entries this throws at i == 5, after entries 0 to 4 were appended. The
                // loadFinished below is then skipped, so the end must be signalled by the caller
                // of this method.
                if (m_throwHalfWay && (i == (ids.size() / 2)))
                    throw std::runtime_error("disk on fire");
                appendResumeDataEntry(ids[i], load(ids[i]));
                // Counted after the append, so a test that sees 2 knows both entries can be taken.
                ++appended;
            }
            emit loadFinished();
        }

        const int m_count;
        const bool m_gated;
        const bool m_throwHalfWay;
    };

    // Takes entries whenever the store says some are waiting, until it ends.
    QList<ResumeDataEntry> collectAll(BitTorrent::ResumeDataStorage &storage, int *wakeUps = nullptr)
    {
        QList<ResumeDataEntry> entries;
        int signals_ = 0;
        bool finished = false;
        // As the receiver it makes the lambdas run on this thread, during the wait below. Declared
        // after the locals they capture, it is destroyed first and takes the connections with it.
        QObject context;
        QObject::connect(&storage, &BitTorrent::ResumeDataStorage::resumeDataEntriesAvailable, &context, [&]
        {
            ++signals_;
            entries.append(storage.takeResumeDataEntries());
        });
        QObject::connect(&storage, &BitTorrent::ResumeDataStorage::loadFinished, &context, [&] { finished = true; });
        storage.loadAll();
        if (!QTest::qWaitFor([&] { return finished; }, 20000))
            qWarning("loading did not finish");
        // Whatever arrived between the last wake-up and the end.
        QCoreApplication::processEvents();
        entries.append(storage.takeResumeDataEntries());
        if (wakeUps)
            *wakeUps = signals_;
        return entries;
    }
}

class TestResumeDataStorage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // failingLoaderStillEnds() reads the log through this instance.
        Logger::createInstance();
    }

    void emptyStoreAnnouncesNothingAndEnds()
    {
        FakeStorage storage {0};
        QSignalSpy started {&storage, &BitTorrent::ResumeDataStorage::loadStarted};
        QSignalSpy finished {&storage, &BitTorrent::ResumeDataStorage::loadFinished};
        storage.loadAll();
        // the spy records on the loader's thread, maybe before a wait() would begin
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(started.count(), 1);
        QVERIFY(started.at(0).at(0).value<QList<TorrentID>>().isEmpty());
        QVERIFY(storage.takeResumeDataEntries().isEmpty());
    }

    void everyEntryIsHandedOverOnceInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        // The smallest count that includes an error entry, the one at index 2.
        QTest::newRow("three") << 3;
        QTest::newRow("many") << 3000;
    }

    void everyEntryIsHandedOverOnceInOrder()
    {
        QFETCH(int, count);
        FakeStorage storage {count};
        QSignalSpy started {&storage, &BitTorrent::ResumeDataStorage::loadStarted};
        int wakeUps = 0;
        const QList<ResumeDataEntry> entries = collectAll(storage, &wakeUps);

        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).value<QList<TorrentID>>(), storage.storedTorrents());
        QCOMPARE(entries.size(), count);
        QVERIFY(wakeUps >= 1);
        // One wake-up may cover several entries, so the number varies from run to run but cannot
        // exceed one per entry.
        QVERIFY(wakeUps <= count);
        for (int i = 0; i < count; ++i)
        {
            QCOMPARE(entries[i].torrentID, idOf(i));
            // The same last-digit rule as in FakeStorage::load().
            if (((i % 10) % 3) == 2)
            {
                QVERIFY(!entries[i].result);
                QCOMPARE(entries[i].result.error(), u"broken %1"_qs.arg(idOf(i).toString()));
            }
            else
            {
                QVERIFY(entries[i].result);
                QCOMPARE(entries[i].result.value().name, idOf(i).toString());
            }
        }
        QVERIFY(storage.takeResumeDataEntries().isEmpty());
    }

    void takingTwiceGivesNothingTheSecondTime()
    {
        FakeStorage storage {5, true};
        QSignalSpy available {&storage, &BitTorrent::ResumeDataStorage::resumeDataEntriesAvailable};
        QSignalSpy finished {&storage, &BitTorrent::ResumeDataStorage::loadFinished};
        storage.loadAll();

        // Two permits for five entries: the loader stops at the third, so nothing can arrive
        // between the two takes.
        storage.permits.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(!available.isEmpty(), 5000);
        // Both permitted entries must be in before the take, or one could
        // land between the two takes below.
        QVERIFY(QTest::qWaitFor([&] { return storage.appended == 2; }, 5000));
        const QList<ResumeDataEntry> first = storage.takeResumeDataEntries();
        QVERIFY(!first.isEmpty());
        QVERIFY(storage.takeResumeDataEntries().isEmpty());

        // Entries appended after a take wake the main thread again.
        const int wakeUpsBefore = available.count();
        storage.permits.release(3);
        // the loader may finish before this thread gets to wait for it
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCoreApplication::processEvents();
        QVERIFY(available.count() > wakeUpsBefore);
        QCOMPARE(first.size() + storage.takeResumeDataEntries().size(), 5);
    }

    void failingLoaderStillEnds()
    {
        // Remembers where the log ends, with -1 for an empty log, so that only messages from this
        // load are searched.
        const int lastLogId = Logger::instance()->messagesAfter().isEmpty() ? -1 : Logger::instance()->messagesAfter().last().id;
        FakeStorage storage {10, false, true};
        const QList<ResumeDataEntry> entries = collectAll(storage);
        // Entries appended before the exception are still delivered: 10 / 2 = 5.
        QCOMPARE(entries.size(), 5);

        bool logged = false;
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(lastLogId))
            logged = logged || ((msg.type == Log::CRITICAL) && msg.message.contains(u"disk on fire"_qs));
        QVERIFY(logged);
    }

    void destroyingDuringLoadWaitsForTheLoader()
    {
        // On the heap, so the test chooses the moment of destruction.
        auto *storage = new FakeStorage {1000, true};
        QSignalSpy available {storage, &BitTorrent::ResumeDataStorage::resumeDataEntriesAvailable};
        storage->loadAll();
        // One entry proves that the loader is running and has reached the middle of its work.
        storage->permits.release(1);
        QTRY_VERIFY_WITH_TIMEOUT(!available.isEmpty(), 5000);
        // Enough permits for all the remaining entries, so the loader may be busy appending, not
        // blocked, when the delete comes.
        storage->permits.release(1000);
        delete storage;  // must not leave the loader running on freed members
    }
};

QTEST_GUILESS_MAIN(TestResumeDataStorage)
#include "tst_resumedatastorage.moc"
