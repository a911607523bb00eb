/*
 * Gives the resume store tests a blocking load, log queries and a way to run SQL from outside the
 * store. loadEverything() turns the store's signals into one returned list. The log helpers work
 * on messages after an id, so a test takes lastLogId() before the step it checks.
 */
#include "resumestoretestutils.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include "foundation/global.h"
#include "support/fcorechild.h"

QList<BitTorrent::ResumeDataEntry> ResumeStoreTest::loadEverything(BitTorrent::ResumeDataStorage &storage
    , QList<BitTorrent::TorrentID> *announced)
{
    QList<BitTorrent::ResumeDataEntry> entries;
    bool finished = false;
    // The connections end with this object on return, so no later signal reaches the captured
    // locals.
    QObject context;
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::loadStarted, &context
        , [announced](const QList<BitTorrent::TorrentID> &ids) { if (announced) *announced = ids; });
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::resumeDataEntriesAvailable, &context
        , [&] { entries.append(storage.takeResumeDataEntries()); });
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::loadFinished, &context, [&] { finished = true; });
    // The load starts after the connections are made, so no early signal is missed.
    storage.loadAll();
    // A timeout only warns; the entries received so far are still returned.
    if (!QTest::qWaitFor([&] { return finished; }, 60000))
        qWarning("loading did not finish");
    // Pending events are delivered first, then a last take collects entries still held by the
    // store.
    QCoreApplication::processEvents();
    entries.append(storage.takeResumeDataEntries());
    return entries;
}

int ResumeStoreTest::lastLogId()
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter();
    return messages.isEmpty() ? -1 : messages.last().id;
}

bool ResumeStoreTest::loggedSince(const int logId, const Log::MsgType type, const QString &textStart)
{
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(logId))
    {
        // The text must open the message; a match further in does not count.
        if ((msg.type == type) && msg.message.startsWith(textStart))
            return true;
    }
    return false;
}

int ResumeStoreTest::countLoggedSince(const int logId, const Log::MsgType type)
{
    int count = 0;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(logId))
    {
        if (msg.type == type)
            ++count;
    }
    return count;
}

QString ResumeStoreTest::sqlite(const QString &db, const QString &sql)
{
    const FcoreTest::ChildResult result = FcoreTest::runProgram(u"sqlite3"_qs, {u"-cmd"_qs, u".timeout 10000"_qs, db, sql});
    // A failure only warns, and whatever was printed is still returned.
    if (!result.finished || (result.exitCode != 0))
        qWarning("sqlite3 failed: %s", result.err.constData());
    return QString::fromUtf8(result.out).trimmed();
}
