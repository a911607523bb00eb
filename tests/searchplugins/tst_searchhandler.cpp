/*
 * Runs searches through child processes with small fixture plug-ins and checks what the handler
 * hands back: results, the closing signal, log entries and the processes left behind. initTestCase
 * fills the engine folder of a temporary profile and waits for the manager to list it; the tests
 * build on that state. A test creates a handler, attaches its spies before the event loop turns,
 * waits for a signal and then reads the results. The pid file and the marker file reach the
 * plug-ins through the environment and are shared between tests, so a stale one has to be removed.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "searchplugins/searchhandler.h"
#include "searchplugins/searchpluginmanager.h"
#include "support/logprobe.h"
#include "support/searchfixtures.h"
#include "support/sessiontestservices.h"

namespace
{
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins");

    // A process counts as gone once it has exited, reaped or not.
    bool isRunning(const qint64 pid)
    {
        // Linux drops this file once the process is reaped, so empty content counts as gone.
        const QByteArray stat = SearchFixtures::readFile(u"/proc/%1/stat"_qs.arg(pid));
        if (stat.isEmpty())
            return false;
        // The command name stands in parentheses and may itself hold blanks or a ')', so the last
        // one is searched. In "12 (sh) Z 1" it is at index 6 and the state letter at 8.
        const int end = stat.lastIndexOf(')');
        return (end > 0) && (stat.mid(end + 2, 1) != "Z");
    }

    // An empty file gives a single entry of 0, because splitting nothing yields one empty field.
    // Callers therefore check for three entries before they use the first as a group.
    QList<qint64> readPids(const QString &path)
    {
        QList<qint64> pids;
        for (const QByteArray &field : SearchFixtures::readFile(path).trimmed().split(' '))
            pids.append(field.toLongLong());
        return pids;
    }
}

class tst_SearchHandler final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void parallelPluginsKeepLinesWhole();
    void resultLimit();
    void resultBytesLimit();
    void hangingPluginBesideGoodOne();
    void argumentsAndResults();
    void frameworkFailure();
    void cancelEndsBySigterm();
    void timeLimitKillsStubbornGroup();
    void deletingKillsGroup();
    void cancelBeforeStart();

private:
    QTemporaryDir m_root;
    // Not owned here: instance() creates it and destroyInstance() ends it in cleanupTestCase.
    SearchPluginManager *m_manager = nullptr;
};

// The services start first, so that the engine folder lies in the temporary profile. The scripts
// are copied before the manager is created, because its first listing has to find them.
void tst_SearchHandler::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    // Child processes inherit these two variables, so they are set before the first child starts.
    qputenv("FWH_TEST_PID_FILE", m_root.filePath(u"pids"_qs).toLocal8Bit());
    qputenv("FWH_TEST_MARKER", m_root.filePath(u"marker"_qs).toLocal8Bit());

    const QString engines = SearchPluginManager::engineFolder().data();
    QVERIFY(QDir().mkpath(engines));
    for (const QString &fixture : {u"fixture"_qs, u"stubborn"_qs, u"sleeper"_qs, u"marker"_qs})
        QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, fixture));
    // One script under two names gives two plug-ins whose output can be told apart by its tag.
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, u"flood"_qs, u"flood1"_qs));
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, u"flood"_qs, u"flood2"_qs));

    m_manager = SearchPluginManager::instance();
    // Four fixtures and the two copies of flood make six.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->allPlugins().size(), 6, 40000);
}

void tst_SearchHandler::cleanupTestCase()
{
    SearchPluginManager::destroyInstance();
    SessionTestServices::stop();
}

// Two plug-ins write long lines at the same time, and each line has to arrive unbroken.
void tst_SearchHandler::parallelPluginsKeepLinesWhole()
{
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"x"_qs, u"all"_qs, {u"flood1"_qs, u"flood2"_qs})};
    // No signal is lost between the creation of the handler and the spies, since the search starts
    // from the event loop.
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    QSignalSpy batches {handler.get(), &SearchHandler::newSearchResults};
    QVERIFY(finished.wait(120000));
    // The argument tells whether the search was stopped early; false means that it ran to its end.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!handler->isActive());

    const QList<SearchResult> results = handler->results();
    QCOMPARE(results.size(), 40000);
    // The batches must add up to the full list: no result is announced twice or left out.
    qsizetype batched = 0;
    for (const QList<QVariant> &batch : batches)
        batched += batch.first().value<QList<SearchResult>>().size();
    QCOMPARE(batched, results.size());

    // A line mixed with another would give fields of two results.
    QSet<QString> urls;
    for (const SearchResult &result : results)
    {
        const QStringList url = result.fileUrl.split(u'/');
        QCOMPARE(url.size(), 4);
        const QString tag = url[2];
        const QString number = url[3];
        QCOMPARE(result.fileName, u"%1 %2 "_qs.arg(tag, number) + QString(300, u'x'));
        QCOMPARE(result.fileSize, number.toLongLong() * 1048576);
        QCOMPARE(result.nbSeeders, number.toLongLong());
        QCOMPARE(result.siteUrl, u"http://flood.example"_qs);
        QCOMPARE(result.descrLink, u"http://%1/d/%2"_qs.arg(tag, number));
        urls.insert(result.fileUrl);
    }
    // The set drops duplicates, so the full count also proves that no result came twice.
    QCOMPARE(urls.size(), 40000);
}

// The two plug-ins would give 40000 results, so a limit of 25000 is reached while they still
// write.
void tst_SearchHandler::resultLimit()
{
    QCOMPARE(SearchHandler::MAX_RESULTS, 100000);
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"capped"_qs, u"all"_qs, {u"flood1"_qs, u"flood2"_qs})};
    handler->setResultLimitForTesting(25000);
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    // Only log entries after this one count, so an earlier warning cannot satisfy the check.
    const int lastLog = LogProbe::lastId();
    QVERIFY(finished.wait(120000));
    // what the search found so far stays; it was stopped at the limit
    QCOMPARE(finished.first().first().toBool(), true);
    // Exactly the limit: a batch that crosses it is cut, not kept or dropped whole.
    QCOMPARE(handler->results().size(), 25000);
    QVERIFY(LogProbe::contains(u"Search for \"capped\" reached the limit of 25000 results; it was stopped."_qs
        , lastLog, Log::WARNING));
}

// The same stop, but by the memory the results take instead of by their number.
void tst_SearchHandler::resultBytesLimit()
{
    QCOMPARE(SearchHandler::MAX_RESULT_BYTES, 64 * 1024 * 1024);
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"bytes"_qs, u"all"_qs, {u"flood1"_qs})};
    // about 1 KiB a result: the names hold 300 characters or more
    handler->setResultBytesLimitForTesting(1024 * 1024);
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    const int lastLog = LogProbe::lastId();
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().first().toBool(), true);
    const QList<SearchResult> results = handler->results();
    // 1048576 bytes at about 1024 each make some 1000 results; the window leaves room for the
    // overhead counted per result.
    QVERIFY2((results.size() > 500) && (results.size() < 1500), qPrintable(QString::number(results.size())));
    qint64 characters = 0;
    for (const SearchResult &result : results)
        characters += result.fileName.size() + result.fileUrl.size() + result.siteUrl.size() + result.descrLink.size();
    // A QString holds two bytes per character. The text alone must fit in the limit, whatever else
    // is counted with it.
    QVERIFY(characters * 2 <= 1024 * 1024);
    QVERIFY(LogProbe::contains(u"Search for \"bytes\" reached the limit of 1048576 bytes of results; it was stopped."_qs
        , lastLog, Log::WARNING));
}

void tst_SearchHandler::hangingPluginBesideGoodOne()
{
    // written after the manager's listing: a search reads the folder itself
    const QString engines = SearchPluginManager::engineFolder().data();
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, u"hangs"_qs));
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, u"noimport"_qs));
    qputenv("SIFT_PLUGIN_TIME_LIMIT", "1");
    // The guard also runs when a check returns early. Otherwise the hanging script and the short
    // time limit would stay for the tests that follow.
    const auto cleanup = qScopeGuard([&engines]()
    {
        qunsetenv("SIFT_PLUGIN_TIME_LIMIT");
        QFile::remove(engines + u"/hangs.py"_qs);
        QFile::remove(engines + u"/noimport.py"_qs);
    });

    // one that is not chosen is not even loaded
    {
        const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"x"_qs, u"movies"_qs, {u"fixture"_qs})};
        QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(handler->results().size(), 8);
        QVERIFY(handler->failedPlugins().isEmpty());
    }

    // chosen, each fails alone and is named; the good one's results arrive
    const int lastLog = LogProbe::lastId();
    // Two failing plug-ins do not make the search fail: it ends with searchFinished and false.
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"y"_qs, u"movies"_qs
        , {u"hangs"_qs, u"fixture"_qs, u"noimport"_qs})};
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(handler->results().size(), 8);
    QStringList failed = handler->failedPlugins();
    // Sorted, so the order in which the two failures came in does not matter.
    failed.sort();
    QCOMPARE(failed, (QStringList {u"hangs"_qs, u"noimport"_qs}));
    QVERIFY(LogProbe::contains(u"Search plugin \"hangs\" failed in the search for \"y\": it did not load within 1 s"_qs
        , lastLog, Log::WARNING));
    QVERIFY(LogProbe::contains(u"Search plugin \"noimport\" failed in the search for \"y\": it could not be loaded: "
        "ModuleNotFoundError: No module named 'module_that_does_not_exist'"_qs, lastLog, Log::WARNING));
}

void tst_SearchHandler::argumentsAndResults()
{
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"a  b"_qs, u"movies"_qs, {u"fixture"_qs})};
    // Creating the handler only queues the start; the child does not run before the event loop
    // does.
    QVERIFY(!handler->isActive());
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);

    const QList<SearchResult> results = handler->results();
    QCOMPARE(results.size(), 8);
    // Every blank of the pattern splits it: "a", "" and "b".
    QCOMPARE(results[0].fileUrl, u"what:a%20%20b"_qs);
    QCOMPARE(results[0].fileName, u"cat:movies"_qs);
    QCOMPARE(results[0].fileSize, 1024);
    QCOMPARE(results[1].fileName, u"a b"_qs);
    QCOMPARE(results[1].descrLink, u"d"_qs);
    QCOMPARE(results[7].fileSize, -1);
}

// The category "xyz" makes the whole run fail, not one plug-in. Such a search ends with
// searchFailed in place of searchFinished, never with both.
void tst_SearchHandler::frameworkFailure()
{
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"a"_qs, u"xyz"_qs, {u"fixture"_qs})};
    QSignalSpy failed {handler.get(), &SearchHandler::searchFailed};
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    QVERIFY(failed.wait(30000));
    QCOMPARE(finished.count(), 0);
    QVERIFY(handler->results().isEmpty());
}

void tst_SearchHandler::cancelEndsBySigterm()
{
    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"a"_qs, u"all"_qs, {u"sleeper"_qs})};
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    // The first result proves that the plug-in is running, so the cancel meets a live process and
    // not a pending start.
    QTRY_COMPARE_WITH_TIMEOUT(handler->results().size(), 1, 30000);
    handler->cancelSearch();
    // A second request while the first is under way must not bring a second signal.
    handler->cancelSearch();
    // Well before the kill that would follow an ignored request.
    QVERIFY(finished.wait(SearchHandler::TERMINATE_GRACE_MS - 1000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    // What was found before the cancel stays.
    QCOMPARE(handler->results().size(), 1);
}

void tst_SearchHandler::timeLimitKillsStubbornGroup()
{
    const QString pidFile = m_root.filePath(u"pids"_qs);
    // The file of an earlier test would end the wait below at once, with old process ids.
    QFile::remove(pidFile);
    // Set only while the handler is constructed, although the child starts later. The handler must
    // therefore take its copy of the environment in the constructor, and no other child sees the
    // variable.
    qputenv("FWH_TEST_STUBBORN", "1");
    // Constructed directly, since the last argument shortens the time limit to 2000 ms.
    const std::unique_ptr<SearchHandler> handler {new SearchHandler(u"a"_qs, u"all"_qs, {u"stubborn"_qs}, m_manager, 2000)};
    qunsetenv("FWH_TEST_STUBBORN");
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    QSignalSpy failed {handler.get(), &SearchHandler::searchFailed};
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
    const QList<qint64> pids = readPids(pidFile);
    QCOMPARE(pids.size(), 3);
    // The first id also names the process group, which may hold more than the three listed.
    QVERIFY(SearchFixtures::runningInGroup(pids[0]) >= 3);

    // The time limit, then the grace period that the plug-in ignores, then 10 s to spare for the
    // kill.
    QVERIFY(finished.wait(2000 + SearchHandler::TERMINATE_GRACE_MS + 10000));
    // Running out of time counts as a stopped search, not as a failed one.
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(handler->results().size(), 1);
    // The processes vanish a little after the signal, so the group is polled.
    QTRY_COMPARE_WITH_TIMEOUT(SearchFixtures::runningInGroup(pids[0]), 0, 5000);
    // Checked one by one as well: a process that left the group would be missed above.
    for (const qint64 pid : pids)
        QVERIFY(!isRunning(pid));
}

void tst_SearchHandler::deletingKillsGroup()
{
    const QString pidFile = m_root.filePath(u"pids"_qs);
    QFile::remove(pidFile);
    qputenv("FWH_TEST_STUBBORN", "1");
    // A plain pointer, because the test itself deletes the handler in the middle of the search.
    auto *handler = m_manager->startSearch(u"a"_qs, u"all"_qs, {u"stubborn"_qs});
    qunsetenv("FWH_TEST_STUBBORN");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
    const QList<qint64> pids = readPids(pidFile);
    QCOMPARE(pids.size(), 3);
    QVERIFY(handler->isActive());

    // The destructor has to take down the whole group, including processes that ignore a polite
    // request.
    delete handler;
    QTRY_COMPARE_WITH_TIMEOUT(SearchFixtures::runningInGroup(pids[0]), 0, 5000);
}

void tst_SearchHandler::cancelBeforeStart()
{
    const QString marker = m_root.filePath(u"marker"_qs);

    // The plug-in leaves its file when it runs at all.
    {
        // The control run: it proves that the marker appears when the plug-in runs. Without it, a
        // missing file below would prove nothing.
        const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"ran"_qs, u"all"_qs, {u"marker"_qs})};
        QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
        QVERIFY(finished.wait(30000));
        QCOMPARE(SearchFixtures::readFile(marker), QByteArray("ran"));
        QVERIFY(QFile::remove(marker));
    }

    const std::unique_ptr<SearchHandler> handler {m_manager->startSearch(u"cancelled"_qs, u"all"_qs, {u"marker"_qs})};
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    // No event has been processed yet, so the start is still queued. The signal comes from within
    // this call.
    handler->cancelSearch();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);

    // The queued start has run by now, and did not start the child.
    QCoreApplication::processEvents();
    // A second pass picks up events that the first one posted.
    QCoreApplication::processEvents();
    QVERIFY(!handler->isActive());
    QCOMPARE(finished.count(), 1);
    QVERIFY(!QFile::exists(marker));
}

// The handler needs an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_SearchHandler)
#include "tst_searchhandler.moc"
