// The "search" scope of the real program over HTTP, with fixture plug-ins
// installed from local files and run by the real Python framework.

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/apiprogram.h"
#include "support/peakmemory.h"
#include "support/searchfixtures.h"

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins/");
    const QString OWN_PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/webapi/data/plugins/");

    // The framework's processes of the profile: their command lines name
    // its main script under the profile.
    // /proc files report no size: read them plainly to their end
    std::string readProcFile(const QString &path)
    {
        // A file that cannot be opened, such as that of a process that ended since the listing,
        // gives an empty string instead of an error, so the callers simply see no match.
        std::ifstream file {path.toStdString(), std::ios::binary};
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Counts the main scripts and their workers alike, also workers whose main script has died,
    // which is what the check after a kill needs. For a main script with two workers it gives 3,
    // where frameworkProcesses() gives 1.
    int allFrameworkProcesses(const QString &profile)
    {
        int count = 0;
        // The listing also holds directories that are no process. They have no command line file,
        // read as empty and so drop out without a test for digits.
        const QStringList pids = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids)
        {
            // The arguments in cmdline are separated by NUL bytes, which stay in the string;
            // contains() looks past them.
            const QString text = QString::fromStdString(readProcFile(u"/proc/"_qs + pid + u"/cmdline"_qs));
            if (text.contains(profile) && text.contains(u"sift2.py"))
                ++count;
        }
        return count;
    }

    // One per running search: the framework's pool workers are forks with
    // the same command line, so only those whose parent is not one count.
    int frameworkProcesses(const QString &profile)
    {
        // Asked for a process and again for its parent. The profile path in the test keeps the
        // processes of other programs running at the same time out of the count.
        const auto isFramework = [&profile](const QString &pid)
        {
            const QString text = QString::fromStdString(readProcFile(u"/proc/"_qs + pid + u"/cmdline"_qs));
            return text.contains(profile) && text.contains(u"sift2.py");
        };
        int count = 0;
        const QStringList pids = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids)
        {
            if (!isFramework(pid))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces
            const QString stat = QString::fromStdString(readProcFile(u"/proc/"_qs + pid + u"/stat"_qs));
            // For "412 (python3) S 398 ..." the text after ") " splits into "S", "398" and so on,
            // so the parent is field 1. An empty stat gives a single empty field, which the size
            // check below turns away.
            const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
            // A worker whose main script is gone gets a parent outside the framework and is
            // counted here. A count of 0 therefore means that no workers were left behind either.
            if ((fields.size() > 1) && !isFramework(fields.at(1)))
                ++count;
        }
        return count;
    }

    // The resident and the peak memory of a process, in KiB.
    qint64 memoryKiB(const qint64 pid, const char *field)
    {
        const QString status = QString::fromStdString(readProcFile(u"/proc/%1/status"_qs.arg(pid)));
        // The colon is part of the key, so that a field whose name merely begins the same way is
        // not taken.
        const QString key = QString::fromLatin1(field) + u':';
        for (const QString &line : status.split(u'\n'))
        {
            // "VmRSS:   51200 kB" loses its key, then the blanks, then the unit, and gives 51200.
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(u' ').first().toLongLong();
        }
        // No such line, or a process that is gone: -1 cannot be mistaken for a real amount.
        return -1;
    }
}

// Drives one running program through its HTTP search actions and checks the answers, the log, the
// processes in /proc and the memory. Qt Test runs the slots in the order declared, and they share
// that program with its plug-ins and searches, so the order matters: the first case counts on
// exactly the three plug-ins of the setup, the update case removes one of them for good, and the
// last case kills the program. A case that installs a plug-in for itself must leave the list as
// the later counts expect it.
class TestSearchAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void plugins();
    void searchAndResults();
    void refusedNumbers();
    void failedPluginNamedInStatus();
    void limitsAndChildren();
    void updatesLogOncePerCheck();
    void hangingPluginDoesNotStallServer();
    void largeResultsBoundMemory();
    void endedSearchesReleased();
    void withoutPython();
    void childrenEndWithKilledProgram();

private:
    WebAppTest::Reply get(const QString &action, const QString &query = {});
    WebAppTest::Reply post(const QString &action, const QList<QPair<QString, QString>> &fields = {});
    QJsonArray pluginList();
    bool install(const QString &path, const QString &name);
    int startSearch(const QString &plugin, const QString &pattern = u"x"_qs);

    // Holds the files through which the test and the plug-ins signal each other; the program
    // learns their paths from its environment.
    QTemporaryDir m_temp;
    // Created in initTestCase() and shared by all cases but withoutPython(), which starts a
    // program of its own.
    std::unique_ptr<APIProgram> m_program;
};

void TestSearchAPI::initTestCase()
{
    Logger::createInstance();
    QVERIFY(m_temp.isValid());
    m_program = std::make_unique<APIProgram>(PROGRAM);
    // A process receives its environment when it is launched, so these entries have to be in place
    // before start().
    m_program->fixture().env().insert(u"FWH_TEST_MARKER"_qs, m_temp.path() + u"/marker"_qs);
    m_program->fixture().env().insert(u"FWH_TEST_HANG_FILE"_qs, m_temp.path() + u"/hang"_qs);
    m_program->fixture().env().insert(u"FWH_TEST_PID_FILE"_qs, m_temp.path() + u"/pids"_qs);
    // The failure text checked in failedPluginNamedInStatus() names these 3 seconds; change both
    // together.
    m_program->fixture().env().insert(u"SIFT_PLUGIN_TIME_LIMIT"_qs, u"3"_qs);
    QVERIFY(m_program->start());

    // plugins() expects these three and no others, and takes the details of the first from its own
    // file.
    QVERIFY(install(OWN_PLUGINS + u"tenresults.py", u"tenresults"_qs));
    QVERIFY(install(PLUGINS + u"sleeper.py", u"sleeper"_qs));
    QVERIFY(install(PLUGINS + u"marker.py", u"marker"_qs));
}

void TestSearchAPI::cleanupTestCase()
{
    // The program goes first, so that the logger of this process outlives it.
    m_program.reset();
    Logger::destroyInstance();
}

// The query is put into the address as it stands: a caller with blanks or special characters has
// to encode it first.
WebAppTest::Reply TestSearchAPI::get(const QString &action, const QString &query)
{
    return m_program->client().get(u"/api/v2/search/"_qs + action + (query.isEmpty() ? QString() : (u'?' + query)));
}

WebAppTest::Reply TestSearchAPI::post(const QString &action, const QList<QPair<QString, QString>> &fields)
{
    return m_program->client().post(u"/api/v2/search/"_qs + action, WebAppTest::formEncode(fields));
}

QJsonArray TestSearchAPI::pluginList()
{
    // A body that is not a JSON array gives an empty list, so a caller that polls just tries
    // again.
    return QJsonDocument::fromJson(get(u"plugins"_qs).body).array();
}

// A status of 200 says only that the install was taken on, as the hanging plug-in shows: it gets
// 200 and fails later. Success is therefore the name turning up in the plug-in list within 30
// seconds. The name is the one the list reports and is not derived from the path.
bool TestSearchAPI::install(const QString &path, const QString &name)
{
    if (post(u"installPlugin"_qs, {{u"sources"_qs, path}}).status != 200)
        return false;
    return QTest::qWaitFor([&]
    {
        const QJsonArray plugins = pluginList();
        return std::any_of(plugins.begin(), plugins.end(), [&](const QJsonValue &p)
        {
            return p.toObject().value(u"name").toString() == name;
        });
    }, 30000);
}

// Gives the id of the new search, or the negated HTTP status when it was refused, such as -409. An
// answer without an id gives 0. Callers test for more than 0 and can print the value to show the
// cause.
int TestSearchAPI::startSearch(const QString &plugin, const QString &pattern)
{
    const WebAppTest::Reply reply = post(u"start"_qs, {{u"pattern"_qs, pattern}, {u"category"_qs, u"all"_qs}
        , {u"plugins"_qs, plugin}});
    if (reply.status != 200)
        return -reply.status;
    return QJsonDocument::fromJson(reply.body).object().value(u"id").toInt();
}

void TestSearchAPI::plugins()
{
    // Stays empty when the plug-in is not listed, and then the first comparison fails.
    QJsonObject ten;
    for (const QJsonValue &value : pluginList())
    {
        if (value.toObject().value(u"name").toString() == u"tenresults")
            ten = value.toObject();
    }
    QCOMPARE(ten.value(u"version").toString(), u"1.2"_qs);
    QCOMPARE(ten.value(u"fullName").toString(), u"Ten Results"_qs);
    QCOMPARE(ten.value(u"url").toString(), u"http://tenresults.example"_qs);
    QCOMPARE(ten.value(u"enabled").toBool(), true);
    const QJsonArray categories = ten.value(u"supportedCategories").toArray();
    // The list opens with the entry for all categories, followed by the two of the plug-in itself.
    QCOMPARE(categories.size(), 3);
    QCOMPARE(categories.at(0).toObject(), (QJsonObject {{u"id"_qs, u"all"_qs}, {u"name"_qs, u"All categories"_qs}}));
    QCOMPARE(categories.at(1).toObject(), (QJsonObject {{u"id"_qs, u"books"_qs}, {u"name"_qs, u"Books"_qs}}));
    QCOMPARE(categories.at(2).toObject(), (QJsonObject {{u"id"_qs, u"movies"_qs}, {u"name"_qs, u"Movies"_qs}}));

    // Fetches the list anew at each call, so it shows what the program holds now and not what an
    // earlier answer said. A name that is not listed reads as disabled.
    const auto enabledOf = [&](const QString &name)
    {
        for (const QJsonValue &value : pluginList())
        {
            if (value.toObject().value(u"name").toString() == name)
                return value.toObject().value(u"enabled").toBool();
        }
        return false;
    };
    // a flag that is neither true nor false changes nothing
    const WebAppTest::Reply maybe = post(u"enablePlugin"_qs, {{u"names"_qs, u" marker "_qs}, {u"enable"_qs, u"yes"_qs}});
    QCOMPARE(maybe.status, 400);
    QCOMPARE(maybe.body, QByteArray("'enable': invalid argument"));
    QVERIFY(enabledOf(u"marker"_qs));
    // The blanks around the name are dropped: it still reaches the plug-in.
    QCOMPARE(post(u"enablePlugin"_qs, {{u"names"_qs, u" marker "_qs}, {u"enable"_qs, u"false"_qs}}).status, 200);
    QVERIFY(!enabledOf(u"marker"_qs));
    // The same refusal again, now from the disabled state. With both starting states tried, a bad
    // flag taken for true would show as well as one taken for false.
    QCOMPARE(post(u"enablePlugin"_qs, {{u"names"_qs, u"marker"_qs}, {u"enable"_qs, u"maybe"_qs}}).status, 400);
    QVERIFY(!enabledOf(u"marker"_qs));
    // Upper case and surrounding blanks are accepted in the flag.
    QCOMPARE(post(u"enablePlugin"_qs, {{u"names"_qs, u"marker"_qs}, {u"enable"_qs, u" TRUE "_qs}}).status, 200);
    QVERIFY(enabledOf(u"marker"_qs));

    // a web address other than https is refused at once, and the answer and
    // the log say why; so is a file that is not there
    const WebAppTest::Reply plain = post(u"installPlugin"_qs, {{u"sources"_qs, u"http://127.0.0.1:9/x.py"_qs}});
    QCOMPARE(plain.status, 409);
    QCOMPARE(plain.body, QByteArray("Couldn't install search plugin \"x\". Reason: Plugins can only be downloaded over HTTPS."));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->log().contains("Plugins can only be downloaded over HTTPS."), 10000);
    const WebAppTest::Reply missing = post(u"installPlugin"_qs, {{u"sources"_qs, m_temp.path() + u"/none/gone.py"}});
    QCOMPARE(missing.status, 409);
    QCOMPARE(missing.body, QByteArray("Couldn't install search plugin \"gone\". Reason: Could not copy the plugin file into place."));
    // Neither of the refused installs has left an entry behind.
    QCOMPARE(pluginList().size(), 3);

    // A missing field is the caller's error, and an action that changes something does not answer
    // to GET.
    QCOMPARE(post(u"installPlugin"_qs, {}).status, 400);
    QCOMPARE(m_program->client().get(u"/api/v2/search/installPlugin?sources=x"_qs).status, 405);
}

void TestSearchAPI::searchAndResults()
{
    const int id = startSearch(u"tenresults"_qs);
    QVERIFY2(id > 0, qPrintable(QString::number(id)));

    const auto status = [&]()
    {
        return QJsonDocument::fromJson(get(u"status"_qs, u"id=%1"_qs.arg(id)).body).array().first().toObject();
    };
    // Holds only while the plug-in takes longer than the request that follows the start.
    QCOMPARE(status().value(u"status").toString(), u"Running"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(status().value(u"status").toString(), u"Stopped"_qs, 30000);
    QCOMPARE(status().value(u"total").toInt(), 10);

    // The status is handed out through a pointer, so that calls interested only in the page can
    // leave it out.
    const auto page = [&](const QString &query, int *code = nullptr)
    {
        const WebAppTest::Reply reply = get(u"results"_qs, u"id=%1&"_qs.arg(id) + query);
        if (code)
            *code = reply.status;
        return QJsonDocument::fromJson(reply.body).object();
    };
    int code = 0;
    // An offset equal to the total is still valid and gives an empty page; with 10 results, 11 is
    // the first one refused, and so is -11 on the other side.
    QJsonObject result = page(u"offset=10"_qs, &code);
    QCOMPARE(code, 200);
    QCOMPARE(result.value(u"results").toArray().size(), 0);
    QCOMPARE(result.value(u"total").toInt(), 10);
    QCOMPARE(result.value(u"status").toString(), u"Stopped"_qs);

    page(u"offset=11"_qs, &code);
    QCOMPARE(code, 409);
    QCOMPARE(get(u"results"_qs, u"id=%1&offset=-11"_qs.arg(id)).body, QByteArray("Offset is out of range"));

    // A negative offset counts from the end: 10 - 3 = 7, and the results are numbered from 0, so
    // the page opens with "result 7".
    const QJsonArray lastThree = page(u"offset=-3"_qs).value(u"results").toArray();
    QCOMPARE(lastThree.size(), 3);
    QCOMPARE(lastThree.first().toObject().value(u"fileName").toString(), u"result 7"_qs);
    QCOMPARE(page(u"limit=4"_qs).value(u"results").toArray().size(), 4);
    // A limit of 0 means no limit, which leaves the 10 - 2 = 8 results from the offset on.
    const QJsonArray lastEight = page(u"limit=0&offset=2"_qs).value(u"results").toArray();
    QCOMPARE(lastEight.size(), 8);
    const QJsonObject first = lastEight.first().toObject();
    // QJsonObject gives its keys sorted, so the expected names have to be in alphabetical order.
    QCOMPARE(first.keys(), (QStringList {u"descrLink"_qs, u"fileName"_qs, u"fileSize"_qs, u"fileUrl"_qs
        , u"nbLeechers"_qs, u"nbSeeders"_qs, u"siteUrl"_qs}));
    QCOMPARE(first.value(u"fileName").toString(), u"result 2"_qs);
    QCOMPARE(first.value(u"fileSize").toVariant().toLongLong(), 3 * 1024);
    QCOMPARE(first.value(u"descrLink").toString(), u"http://d.example/2"_qs);

    // another web session sees none of it
    WebAppTest::Client other {m_program->baseUrl()};
    QCOMPARE(other.login().status, 200);
    // The id belongs to an existing search, yet the answer is that of an unknown one and does not
    // give its existence away.
    const WebAppTest::Reply foreign = other.get(u"/api/v2/search/results?id=%1"_qs.arg(id));
    QCOMPARE(foreign.status, 404);
    QCOMPARE(foreign.body, QByteArray("Not Found"));
    QCOMPARE(QJsonDocument::fromJson(other.get(u"/api/v2/search/status"_qs).body).array().size(), 0);

    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(id)}}).status, 200);
    // The second delete finds nothing, which shows that the first one really removed the search.
    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(id)}}).status, 404);
}

void TestSearchAPI::refusedNumbers()
{
    // The cases below use the id of a real, finished search, so that a number wrongly accepted
    // would have something to act on.
    const int id = startSearch(u"tenresults"_qs);
    QVERIFY2(id > 0, qPrintable(QString::number(id)));
    const QString idText = QString::number(id);
    const auto statusOf = [&]()
    {
        return QJsonDocument::fromJson(get(u"status"_qs, u"id="_qs + idText).body).array().first().toObject();
    };
    QTRY_COMPARE_WITH_TIMEOUT(statusOf().value(u"status").toString(), u"Stopped"_qs, 30000);

    // read as 0, each would name every search, drop the limit or start at the top
    struct Case
    {
        QByteArray verb;
        QString action;
        QList<QPair<QString, QString>> fields;
        QByteArray body;
    };
    const QList<Case> cases {
        {"GET", u"status"_qs, {{u"id"_qs, u"abc"_qs}}, "'id': invalid argument"},
        {"GET", u"status"_qs, {{u"id"_qs, u" "_qs}}, "'id': invalid argument"},
        {"GET", u"results"_qs, {{u"id"_qs, idText}, {u"limit"_qs, u"ten"_qs}}, "'limit': invalid argument"},
        {"GET", u"results"_qs, {{u"id"_qs, idText}, {u"offset"_qs, u"1.5"_qs}}, "'offset': invalid argument"},
        {"GET", u"results"_qs, {{u"id"_qs, idText + u'x'}}, "'id': invalid argument"},
        {"POST", u"stop"_qs, {{u"id"_qs, u"#"_qs + idText}}, "'id': invalid argument"},
        {"POST", u"delete"_qs, {{u"id"_qs, idText + u"|1"_qs}}, "'id': invalid argument"},
    };
    for (const Case &c : cases)
    {
        // A POST is encoded in post(), but get() takes its query ready made. Here the encoding
        // matters, since one of the ids is just a blank.
        const WebAppTest::Reply reply = (c.verb == "GET")
            ? get(c.action, QString::fromLatin1(WebAppTest::formEncode(c.fields)))
            : post(c.action, c.fields);
        // The message names the action and the fields, because the line number alone would not
        // tell which case of the loop failed.
        QVERIFY2(reply.status == 400, qPrintable(c.action + u' ' + QString::fromLatin1(WebAppTest::formEncode(c.fields))
            + u' ' + QString::number(reply.status)));
        QCOMPARE(reply.body, c.body);
    }

    // the search is still there, whole
    QCOMPARE(statusOf().value(u"total").toInt(), 10);
    // blanks around a number are no error
    QCOMPARE(get(u"results"_qs, u"id=%1&limit=%2"_qs.arg(idText, u"%204%20"_qs)).status, 200);
    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, idText}}).status, 200);
}

void TestSearchAPI::failedPluginNamedInStatus()
{
    // Has to come before the hang file exists: installing imports the plug-in too, and would fail
    // if that import hung.
    QVERIFY(install(OWN_PLUGINS + u"latehang.py", u"latehang"_qs));
    // from now on it hangs at import
    QVERIFY(SearchFixtures::writeFile(m_temp.path() + u"/hang"_qs, {}));

    // The names are separated by "|". The second plug-in works, and its ten results must arrive
    // although the first one never loads.
    const int id = startSearch(u"latehang|tenresults"_qs, u"late"_qs);
    QVERIFY2(id > 0, qPrintable(QString::number(id)));
    const auto status = [&]()
    {
        return QJsonDocument::fromJson(get(u"status"_qs, u"id=%1"_qs.arg(id)).body).array().first().toObject();
    };
    // The search comes to an end only because the plug-in time limit gives up on the hanging
    // import.
    QTRY_COMPARE_WITH_TIMEOUT(status().value(u"status").toString(), u"Stopped"_qs, 30000);
    QCOMPARE(status().value(u"total").toInt(), 10);
    QCOMPARE(status().value(u"failedPlugins").toArray(), QJsonArray {u"latehang"_qs});
    const QJsonObject page = QJsonDocument::fromJson(get(u"results"_qs, u"id=%1"_qs.arg(id)).body).object();
    QCOMPARE(page.value(u"failedPlugins").toArray(), QJsonArray {u"latehang"_qs});
    QTRY_VERIFY_WITH_TIMEOUT(m_program->log().contains("Search plugin \"latehang\" failed in the search for \"late\": "
        "it did not load within 3 s"), 10000);

    // Puts the shared state back: without the file nothing hangs at import, and the plug-in count
    // that updatesLogOncePerCheck() relies on is three again.
    QVERIFY(QFile::remove(m_temp.path() + u"/hang"_qs));
    QCOMPARE(post(u"uninstallPlugin"_qs, {{u"names"_qs, u"latehang"_qs}}).status, 200);
    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(id)}}).status, 200);
}

void TestSearchAPI::limitsAndChildren()
{
    const QString profile = m_program->fixture().profileRoot();
    QList<int> ids;
    // Five is the limit itself, so each of these must still be accepted.
    for (int i = 0; i < 5; ++i)
    {
        ids.append(startSearch(u"sleeper"_qs));
        QVERIFY(ids.last() > 0);
    }
    // Posted directly instead of through startSearch(), since the body of the refusal is checked
    // too.
    const WebAppTest::Reply sixth = post(u"start"_qs, {{u"pattern"_qs, u"x"_qs}, {u"category"_qs, u"all"_qs}
        , {u"plugins"_qs, u"sleeper"_qs}});
    QCOMPARE(sixth.status, 409);
    QCOMPARE(sixth.body, QByteArray("Unable to create more than 5 concurrent searches."));
    // a /proc read can miss a process for a moment: once all five were
    // seen at the same time, they were all started
    bool allStarted = false;
    // The macro evaluates its expression again after a success. The flag keeps the first success,
    // so that a process missed in that later read cannot turn it into a failure.
    QTRY_VERIFY_WITH_TIMEOUT(allStarted = allStarted || (frameworkProcesses(profile) >= 5), 30000);

    // A stopped search no longer counts towards the limit even though it is not deleted, so the
    // next start succeeds: four running ones and the replacement make five again.
    QCOMPARE(post(u"stop"_qs, {{u"id"_qs, QString::number(ids.takeFirst())}}).status, 200);
    const int replacement = startSearch(u"sleeper"_qs);
    QVERIFY(replacement > 0);
    ids.append(replacement);

    // deleting running searches ends their children
    for (const int id : std::as_const(ids))
        QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(id)}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(frameworkProcesses(profile), 0, 20000);

    // stopped before its child started: the plug-in never runs
    const int early = startSearch(u"marker"_qs);
    QVERIFY(early > 0);
    QCOMPARE(post(u"stop"_qs, {{u"id"_qs, QString::number(early)}}).status, 200);
    // a child that was already being launched is ended, and then reads as stopped
    const auto status = [&]()
    {
        return QJsonDocument::fromJson(get(u"status"_qs, u"id=%1"_qs.arg(early)).body).array()
            .first().toObject().value(u"status").toString();
    };
    // The stop was answered before this, but the state may change only once the child has ended,
    // hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Stopped"_qs, 10000);

    // a logout takes its searches with it
    {
        WebAppTest::Client other {m_program->baseUrl()};
        QCOMPARE(other.login().status, 200);
        QCOMPARE(other.post(u"/api/v2/search/start"_qs, WebAppTest::formEncode({{u"pattern"_qs, u"y"_qs}
            , {u"category"_qs, u"all"_qs}, {u"plugins"_qs, u"sleeper"_qs}})).status, 200);
        bool started = false;
        // Waits until the child is really there; otherwise the count of 0 after the logout could
        // be reached without anything having been ended.
        QTRY_VERIFY_WITH_TIMEOUT(started = started || (frameworkProcesses(profile) >= 1), 30000);
        QCOMPARE(other.post(u"/api/v2/auth/logout"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(frameworkProcesses(profile), 0, 20000);
    }
    // Checked late, after the waits above have given a wrongly started plug-in time to run.
    // endedSearchesReleased() runs the same plug-in for real, so this has to stay ahead of it.
    QVERIFY(!QFile::exists(m_temp.path() + u"/marker"));

    QCOMPARE(post(u"stop"_qs, {{u"id"_qs, u"12"_qs}}).status, 404);
    // The category and the plug-ins are missing here; a pattern alone is not enough.
    QCOMPARE(post(u"start"_qs, {{u"pattern"_qs, u"x"_qs}}).status, 400);
}

void TestSearchAPI::updatesLogOncePerCheck()
{
    // Counts over the whole log of the program, so the expected numbers below are running totals.
    const auto failures = [&]()
    {
        return m_program->log().count("Failed to check for plugin updates: ");
    };
    // The totals start from nothing: a case that checks for updates must not be placed before this
    // one.
    QCOMPARE(failures(), 0);
    // this build has no update server: the check is refused with the reason
    const WebAppTest::Reply refused = post(u"updatePlugins"_qs);
    QCOMPARE(refused.status, 409);
    QVERIFY2(refused.body.startsWith("Failed to check for plugin updates: "), refused.body.constData());
    QTRY_COMPARE_WITH_TIMEOUT(failures(), 1, 10000);
    QCOMPARE(post(u"updatePlugins"_qs).status, 409);
    // One line for each check gives 1, then 2. A first check still listening during the second
    // would make it 3.
    QTRY_COMPARE_WITH_TIMEOUT(failures(), 2, 10000);
    // a third line would come from the first call's subscription
    QCOMPARE(post(u"uninstallPlugin"_qs, {{u"names"_qs, u" tenresults | other "_qs}}).status, 200);
    // Of the three plug-ins one is gone; the unknown name in the request was no error. Once the
    // list has shrunk, the uninstall has had its chance to cause a stray line, and the count below
    // is worth reading.
    QTRY_VERIFY_WITH_TIMEOUT(pluginList().size() == 2, 10000);
    QCOMPARE(failures(), 2);
}

void TestSearchAPI::hangingPluginDoesNotStallServer()
{
    // the install runs the capabilities, which wait for a plug-in that
    // never finishes its import; the web server goes on answering
    const int before = pluginList().size();
    // The answer comes while the outcome is still open, which is why the failure is looked for in
    // the log and not in the reply.
    QCOMPARE(post(u"installPlugin"_qs, {{u"sources"_qs, PLUGINS + u"hangs.py"}}).status, 200);
    for (int i = 0; i < 3; ++i)
    {
        QElapsedTimer timer;
        timer.start();
        const WebAppTest::Reply reply = m_program->client().get(u"/api/v2/app/version"_qs);
        QCOMPARE(reply.status, 200);
        // A server waiting along with the install would be held up for up to the 3 seconds of the
        // plug-in limit, well past this second.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    // Shows that the install was still pending during the timed requests. Had it failed before
    // them, their speed would prove nothing.
    QVERIFY(!m_program->log().contains("Couldn't install search plugin \"hangs\""));

    // the framework leaves it out on its own, and the install fails
    QTRY_VERIFY_WITH_TIMEOUT(m_program->log().contains(
        "Couldn't install search plugin \"hangs\". Reason: Plugin is not supported."), 60000);
    QCOMPARE(pluginList().size(), before);
}

void TestSearchAPI::largeResultsBoundMemory()
{
    QVERIFY(install(OWN_PLUGINS + u"bignames.py", u"bignames"_qs));
    // The memory is read from the program's process, not from the test's own, which holds the
    // parsed answer as well.
    const qint64 pid = m_program->process().processId();
    const qint64 before = memoryKiB(pid, "VmRSS");
    QVERIFY(before > 0);
    // the peak from here on
    QVERIFY(SearchFixtures::writeFile(u"/proc/%1/clear_refs"_qs.arg(pid), "5"));

    const int id = startSearch(u"bignames"_qs);
    QVERIFY2(id > 0, qPrintable(QString::number(id)));
    const auto status = [&]()
    {
        return QJsonDocument::fromJson(get(u"status"_qs, u"id=%1"_qs.arg(id)).body).array().first().toObject();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status().value(u"status").toString(), u"Stopped"_qs, 60000);
    QCOMPARE(status().value(u"total").toInt(), 3000);
    // 3,000 whole names would take 360 MB
    const qint64 kept = memoryKiB(pid, "VmRSS");
    // Cut to 1024 characters of two bytes each, 3,000 names take about 6 MB, so 64 MiB leaves
    // ample room while whole names would go far beyond it. Where the measurement is not
    // meaningful, the rest of the case still runs.
    if (PeakMemory::isMeaningful)
        QVERIFY2((kept - before) < (64 * 1024), qPrintable(QString::number(kept - before)));

    const WebAppTest::Reply reply = get(u"results"_qs, u"id=%1"_qs.arg(id));
    QCOMPARE(reply.status, 200);
    const QJsonArray results = QJsonDocument::fromJson(reply.body).object().value(u"results").toArray();
    QCOMPARE(results.size(), 3000);
    // the names are cut
    const QString name = results.last().toObject().value(u"fileName").toString();
    // "2999 " is five characters long, so 1019 of the filler follow it in the 1024 that are kept.
    QCOMPARE(name, QString(u"2999 "_qs + QString(60000, u'n')).left(1024));

    // and the page of all of them as much again
    const qint64 after = memoryKiB(pid, "VmRSS");
    // The high-water mark was reset before the search, so the peaks of earlier cases do not count
    // here.
    const qint64 peak = memoryKiB(pid, "VmHWM");
    qInfo("resident %lld KiB before, %lld KiB after the search, %lld KiB after its page, %lld KiB at the peak"
        , before, kept, after, peak);
    if (PeakMemory::isMeaningful)
    {
        QVERIFY2((after - before) < (64 * 1024), qPrintable(QString::number(after - before)));
        // The peak may be higher than what stays, since the page is built and sent in between;
        // hence 96 MiB here and 64 above.
        QVERIFY2((peak - before) < (96 * 1024), qPrintable(QString::number(peak - before)));
    }

    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(id)}}).status, 200);
    QCOMPARE(post(u"uninstallPlugin"_qs, {{u"names"_qs, u"bignames"_qs}}).status, 200);
}

void TestSearchAPI::endedSearchesReleased()
{
    // one more ended search than are kept, each ended before the next starts
    QList<int> ids;
    // From 0 up to and including 10 makes eleven searches, one more than the ten that are kept.
    for (int i = 0; i <= 10; ++i)
    {
        ids.append(startSearch(u"marker"_qs));
        QVERIFY(ids.last() > 0);
        // Waiting for each one fixes the order in which they end, and so which is the oldest. It
        // also keeps the loop clear of the limit on concurrent searches.
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(get(u"status"_qs, u"id=%1"_qs.arg(ids.last())).body).array()
            .first().toObject().value(u"status").toString(), u"Stopped"_qs, 30000);
    }

    // the oldest is gone, as if deleted: never an empty page
    const WebAppTest::Reply released = get(u"results"_qs, u"id=%1"_qs.arg(ids.first()));
    QCOMPARE(released.status, 404);
    QCOMPARE(get(u"status"_qs, u"id=%1"_qs.arg(ids.first())).status, 404);
    QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(ids.first())}}).status, 404);
    // The other ten are all still readable, so no more than the one was given up.
    for (int i = 1; i <= 10; ++i)
        QCOMPARE(get(u"results"_qs, u"id=%1"_qs.arg(ids.at(i))).status, 200);
    // Ended searches that earlier cases left undeleted are older than these and went first, so
    // exactly ten remain in the session.
    QCOMPARE(QJsonDocument::fromJson(get(u"status"_qs).body).array().size(), 10);

    for (int i = 1; i <= 10; ++i)
        QCOMPARE(post(u"delete"_qs, {{u"id"_qs, QString::number(ids.at(i))}}).status, 200);
}

void TestSearchAPI::withoutPython()
{
    // A separate program, because the search path has to be different from its launch on, and the
    // shared one must keep its Python.
    APIProgram program {PROGRAM};
    // Nothing creates this directory, so no interpreter can be found through the path.
    program.fixture().env().insert(u"PATH"_qs, m_temp.path() + u"/no-python-here"_qs);
    QVERIFY(program.start());
    // The request is complete, with every field a start needs, so that the missing Python is the
    // only reason left to refuse it.
    const WebAppTest::Reply reply = program.client().post(u"/api/v2/search/start"_qs
        , WebAppTest::formEncode({{u"pattern"_qs, u"x"_qs}, {u"category"_qs, u"all"_qs}, {u"plugins"_qs, u"all"_qs}}));
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Python must be installed to use the Search Engine."));
}

void TestSearchAPI::childrenEndWithKilledProgram()
{
    // the last case: the program does not survive it
    const QString profile = m_program->fixture().profileRoot();
    QVERIFY(install(PLUGINS + u"stubborn.py", u"stubborn"_qs));
    // Two plug-ins in one search, so that there are two workers under the same main script.
    QVERIFY(startSearch(u"sleeper|stubborn"_qs) > 0);
    // the main script and its pool workers, which sleep in the plug-ins; a
    // /proc read can miss a process for a moment
    bool started = false;
    // One main script and two workers make 3. frameworkProcesses() would not do here, as it leaves
    // the workers out.
    QTRY_VERIFY_WITH_TIMEOUT(started = started || (allFrameworkProcesses(profile) >= 3), 60000);
    // the stubborn one has started a process of its own
    const QString pidFile = m_temp.path() + u"/pids"_qs;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
    // The first number in the file is taken as the process group. Text that is no number gives 0,
    // which the next check turns away.
    const qint64 group = SearchFixtures::readFile(pidFile).split(' ').first().toLongLong();
    QVERIFY(group > 0);
    // The three processes of the framework and the one the plug-in started make 4. Seeing them now
    // gives the 0 at the end its meaning.
    QVERIFY(SearchFixtures::runningInGroup(group) >= 4);

    // killed outright, the program cleans up nothing itself
    QVERIFY(::kill(static_cast<pid_t>(m_program->process().processId()), SIGKILL) == 0);
    // Waits for the program itself to be gone, so that the counts below look only at what it left
    // behind.
    QVERIFY(m_program->process().waitForFinished(10000));
    // Counts workers without a main script too, so they cannot slip through once their parent has
    // died.
    QTRY_COMPARE_WITH_TIMEOUT(allFrameworkProcesses(profile), 0, 20000);
    // The group also covers the process that the plug-in started, whose command line need not name
    // the framework's script.
    QTRY_COMPARE_WITH_TIMEOUT(SearchFixtures::runningInGroup(group), 0, 20000);
}

// Gives the test an event loop without a display; the waits above need the loop. The include after
// it brings in the meta-object code, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(TestSearchAPI)
#include "tst_searchapi.moc"
