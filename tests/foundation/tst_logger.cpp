/*
 * Checks the in-memory log: numbering, queries by last known id, the limits on count and bytes,
 * and delivery of signals across threads. Each test gets a fresh logger from init() and loses it
 * in cleanup(), so ids start from 0 every time. Tests append messages or peer events, then ask for
 * the records after a given id, and mostly compare lists of ids built by the two helpers. An id of
 * -1 asks for everything still kept.
 */
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "foundation/global.h"
#include "foundation/logger.h"

namespace
{
    // Works for both messages and peer events, as it needs nothing but an id member.
    template <typename T>
    QList<int> idsOf(const QList<T> &records)
    {
        QList<int> ids;
        for (const T &record : records)
            ids.append(record.id);
        return ids;
    }

    // Both ends are included: range(6, 8) gives 6, 7, 8. If last is below first the list is empty.
    QList<int> range(const int first, const int last)
    {
        QList<int> ids;
        for (int id = first; id <= last; ++id)
            ids.append(id);
        return ids;
    }
}

class TestLogger final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void singleton();
    void emptyQueries();
    void idsAndFields();
    void queryAfter_data();
    void queryAfter();
    void wrapAround_data();
    void wrapAround();
    void byteBound();
    void peerRingIsSeparate();
    void crossThreadDelivery();
};

void TestLogger::initTestCase()
{
    // Queued signals copy their arguments through the meta-type system, and the signal spies store
    // them as variants, so both record types are registered before any test connects.
    qRegisterMetaType<Log::Msg>("Log::Msg");
    qRegisterMetaType<Log::Peer>("Log::Peer");
}

void TestLogger::init()
{
    Logger::createInstance();
}

void TestLogger::cleanup()
{
    Logger::destroyInstance();
}

void TestLogger::singleton()
{
    Logger *logger = Logger::instance();
    QVERIFY(logger);
    Logger::createInstance();
    QCOMPARE(Logger::instance(), logger);
    Logger::destroyInstance();
    QCOMPARE(Logger::instance(), nullptr);
    // Leaves an instance in place for cleanup(), which runs after this test as after the others.
    Logger::createInstance();
}

void TestLogger::emptyQueries()
{
    // An empty log must answer the same for "everything", for the first id and for an id not yet
    // given out.
    for (const int id : {-1, 0, 5})
    {
        QVERIFY(Logger::instance()->messagesAfter(id).isEmpty());
        QVERIFY(Logger::instance()->peerEventsAfter(id).isEmpty());
    }
}

void TestLogger::idsAndFields()
{
    QSignalSpy messageSpy {Logger::instance(), &Logger::newLogMessage};
    QSignalSpy peerSpy {Logger::instance(), &Logger::newLogPeer};
    // Timestamps are whole seconds, so the test brackets them between two clock readings instead
    // of expecting an exact value.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    logMessage(u"first"_qs, Log::WARNING);
    logMessage(u"second"_qs);
    Logger::instance()->appendPeerEvent(u"10.0.0.1"_qs, true, u"IP filter"_qs);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].id, 0);
    QCOMPARE(messages[0].type, Log::WARNING);
    QCOMPARE(messages[0].message, u"first"_qs);
    QVERIFY((messages[0].timestamp >= before) && (messages[0].timestamp <= after));
    QCOMPARE(messages[1].id, 1);
    // The second message was logged without a type, so this checks the default.
    QCOMPARE(messages[1].type, Log::NORMAL);

    const QList<Log::Peer> peers = Logger::instance()->peerEventsAfter(-1);
    QCOMPARE(peers.size(), 1);
    // Peer events count from 0 on their own, although two messages were logged before this one.
    QCOMPARE(peers[0].id, 0);
    QVERIFY(peers[0].blocked);
    QCOMPARE(peers[0].ip, u"10.0.0.1"_qs);
    QCOMPARE(peers[0].reason, u"IP filter"_qs);

    QCOMPARE(messageSpy.count(), 2);
    // The outer index picks the emission, the inner one the signal's argument.
    QCOMPARE(messageSpy.at(1).at(0).value<Log::Msg>().message, u"second"_qs);
    QCOMPARE(peerSpy.count(), 1);
    QCOMPARE(peerSpy.at(0).at(0).value<Log::Peer>().ip, u"10.0.0.1"_qs);
}

void TestLogger::queryAfter_data()
{
    QTest::addColumn<int>("lastKnownId");
    QTest::addColumn<QList<int>>("expected");

    // Five messages: ids 0..4.
    QTest::newRow("all") << -1 << range(0, 4);
    QTest::newRow("after first") << 0 << range(1, 4);
    QTest::newRow("after middle") << 2 << range(3, 4);
    // The last known id is itself left out, so asking after the newest gives nothing.
    QTest::newRow("after newest") << 4 << QList<int>();
    QTest::newRow("not yet assigned") << 10 << QList<int>();
}

void TestLogger::queryAfter()
{
    QFETCH(int, lastKnownId);
    QFETCH(QList<int>, expected);

    for (int i = 0; i < 5; ++i)
        logMessage(QString::number(i), Log::INFO);
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(lastKnownId)), expected);
}

void TestLogger::wrapAround_data()
{
    QTest::addColumn<int>("lastKnownId");
    QTest::addColumn<int>("firstExpected");

    QTest::newRow("all") << -1 << 1;
    // Id 0 is gone by then, so the answer starts at the oldest record kept, just as for -1. A
    // reader that fell behind gets what is left rather than an error.
    QTest::newRow("dropped id") << 0 << 1;
    QTest::newRow("kept id") << 5 << 6;
    // Here -1 in the second column is a marker for an empty result, not an id.
    QTest::newRow("newest") << MAX_LOG_MESSAGES << -1;
}

void TestLogger::wrapAround()
{
    QFETCH(int, lastKnownId);
    QFETCH(int, firstExpected);

    // 20001 messages: the oldest (id 0) is dropped, ids 1..20000 stay.
    for (int i = 0; i <= MAX_LOG_MESSAGES; ++i)
        Logger::instance()->appendMessage(u"m"_qs + QString::number(i), Log::NORMAL);

    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(lastKnownId);
    if (firstExpected < 0)
    {
        QVERIFY(messages.isEmpty());
        return;
    }
    // After id 5 the first record is 6, which leaves 20000 - 6 + 1 = 19995 records.
    QCOMPARE(messages.size(), (MAX_LOG_MESSAGES - firstExpected + 1));
    QCOMPARE(messages.first().id, firstExpected);
    // The text carries the id it was logged under, so a slip between ids and slots after wrapping
    // would show here.
    QCOMPARE(messages.first().message, u"m"_qs + QString::number(firstExpected));
    QCOMPARE(messages.last().id, MAX_LOG_MESSAGES);
}

void TestLogger::byteBound()
{
    // a little over 2 MiB of text each: the newest three fit in the 8 MiB bound
    const QString big(1024 * 1024, u'x');
    for (int i = 0; i < 9; ++i)
        logMessage(big + QString::number(i));
    // A QString takes two bytes per character. Three big texts come to just over 6 MiB and a
    // fourth would pass 8 MiB, so of ids 0 to 8 only 6, 7 and 8 remain.
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(-1)), range(6, 8));
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(2)), range(6, 8));
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(6)), range(7, 8));
    QVERIFY(Logger::instance()->messagesAfter(8).isEmpty());

    // small messages make room one by one as the big ones go
    for (int i = 0; i < 100; ++i)
        logMessage(u"small"_qs);
    // The small texts get ids 9 to 108 and fit in the space left beside the three big ones, so
    // nothing is dropped.
    QCOMPARE(Logger::instance()->messagesAfter(-1).first().id, 6);
    logMessage(big);
    logMessage(big);
    const QList<Log::Msg> kept = Logger::instance()->messagesAfter(-1);
    // Ids 109 and 110 are big again. Dropping from the oldest end removes 6 and 7, leaving 8, 109
    // and 110 as the big ones, with the small ones between them.
    QCOMPARE(kept.first().id, 8);
    QCOMPARE(kept.last().id, 110);

    // one message larger than the bound still stays, alone
    logMessage(QString(5 * 1024 * 1024, u'y'));
    // Five Mi characters take 10 MiB, more than the bound. The older records all go, but the
    // newest is kept whatever its size.
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(-1)), QList<int> {111});
    logMessage(u"next"_qs);
    // The oversized record gives way as soon as a newer one arrives.
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(-1)), QList<int> {112});
}

void TestLogger::peerRingIsSeparate()
{
    // One event more than the limit, so the oldest must go. The single message logged afterwards
    // must neither lose its place nor take its number from the peer events.
    for (int i = 0; i <= MAX_LOG_MESSAGES; ++i)
        Logger::instance()->appendPeerEvent(QString::number(i), false);
    logMessage(u"unrelated"_qs);

    const QList<Log::Peer> peers = Logger::instance()->peerEventsAfter(-1);
    QCOMPARE(peers.size(), MAX_LOG_MESSAGES);
    QCOMPARE(peers.first().id, 1);
    QCOMPARE(peers.last().id, MAX_LOG_MESSAGES);
    QVERIFY(!peers.first().blocked);
    QCOMPARE(peers.first().reason, QString());
    QCOMPARE(idsOf(Logger::instance()->peerEventsAfter(MAX_LOG_MESSAGES - 2)), range(MAX_LOG_MESSAGES - 1, MAX_LOG_MESSAGES));
    QCOMPARE(idsOf(Logger::instance()->messagesAfter(-1)), QList<int> {0});
}

void TestLogger::crossThreadDelivery()
{
    QList<Log::Msg> received;
    QList<Qt::HANDLE> receivingThreads;
    // Passing this object as context makes the connection queued for signals from other threads.
    // The lambda then runs in the main thread, so the two lists need no lock.
    connect(Logger::instance(), &Logger::newLogMessage, this, [&](const Log::Msg &msg)
    {
        received.append(msg);
        receivingThreads.append(QThread::currentThreadId());
    });

    // Several workers log at once; each message reaches this (main) thread.
    const int workerCount = 4;
    const int perWorker = 50;
    QList<QThread *> workers;
    for (int w = 0; w < workerCount; ++w)
    {
        // The worker number is captured by value, since the loop variable changes while earlier
        // threads may still be running.
        workers.append(QThread::create([w]
        {
            for (int i = 0; i < perWorker; ++i)
                logMessage(u"w%1-%2"_qs.arg(w).arg(i), Log::CRITICAL);
        }));
        workers.last()->start();
    }
    for (QThread *worker : workers)
    {
        // Waiting here blocks the event loop, but the workers only post their signals and do not
        // wait for delivery, so they can finish.
        QVERIFY(worker->wait(10000));
        delete worker;
    }

    // Runs the event loop until the queued signals have arrived; before this the list is still
    // empty.
    QTRY_COMPARE(received.size(), (workerCount * perWorker));
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    QVERIFY(std::all_of(receivingThreads.cbegin(), receivingThreads.cend(), [mainThread](const Qt::HANDLE h) { return h == mainThread; }));

    // Same records as kept: ids unique and each one matches the stored copy.
    const QList<Log::Msg> kept = Logger::instance()->messagesAfter(-1);
    QCOMPARE(idsOf(kept), range(0, (workerCount * perWorker) - 1));
    for (const Log::Msg &msg : std::as_const(received))
    {
        // The id can serve as an index because ids run from 0 to 199 without gaps and nothing has
        // been dropped. Arrival order is not checked.
        const Log::Msg &stored = kept.at(msg.id);
        QCOMPARE(msg.message, stored.message);
        QCOMPARE(msg.type, stored.type);
        QCOMPARE(msg.timestamp, stored.timestamp);
    }
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
