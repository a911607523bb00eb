// The "rss" scope of the real program over HTTP, with feeds served by a
// loopback HTTP server.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/appframeprogram.h"
#include "support/recordingserver.h"
#include "support/rssfixtures.h"
#include "support/webapptestenv.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // Both feeds use this link, for the first show and for the only item of road.xml. As a magnet
    // link it lets the program add a torrent without fetching a .torrent file.
    const QString MAGNET = u"magnet:?xt=urn:btih:8c1f95c2ac3e11d0b00f2b44ff1e3c8f1b3f5a01&dn=Show"_qs;

    QByteArray form(const QList<std::pair<QString, QString>> &fields)
    {
        QUrlQuery query;
        // The value is percent-encoded beforehand because QUrlQuery leaves a '+' as it is, and a
        // form decoder would read that as a blank. "a+b&c" goes in as "a%2Bb%26c", so it can
        // neither change nor start a new field.
        for (const auto &[name, value] : fields)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        return query.toString(QUrl::FullyEncoded).toUtf8();
    }

    // One run of the program with a profile of its own. Construction writes the settings and
    // start() launches the process, so a test can still change the profile in between, as
    // rssNotRunning does.
    class Daemon
    {
    public:
        explicit Daemon(const QVariantHash &settings = {})
            : m_fixture {PROGRAM}
        {
            QVariantHash values = settings;
            // Inserted after the caller's settings, so it replaces a save path given there and
            // downloads stay below this fixture's root.
            values.insert(u"BitTorrent/Session/DefaultSavePath"_qs, QString(m_fixture.root() + u"/data"));
            if (!m_fixture.putLoopbackSettings(values))
                qFatal("settings");
        }

        ~Daemon()
        {
            // start() may not have been called, or the program may have ended by itself. SIGTERM
            // asks it to shut down in the normal way.
            if (m_process.state() != QProcess::NotRunning)
                m_fixture.stop(m_process, SIGTERM);
        }

        bool start()
        {
            m_fixture.start(m_process);
            // True once the web interface answers; a client created earlier could be turned away.
            return m_fixture.waitUntilWebUI(m_process);
        }

        QString baseUrl() const
        {
            return u"http://127.0.0.1:%1"_qs.arg(m_fixture.webUIPort());
        }

        // Declared before the process, so it is destroyed after it: the profile outlives the
        // program that uses it.
        ProfileFixture m_fixture;
        QProcess m_process;
    };
}

// The slots run in the order declared and most share one program, so state carries over. feeds()
// adds the feed whose three articles markAsRead() and matchingArticles() wait for, and rules()
// expects that no rule has been stored before it. The last two tests start programs of their own,
// because they need other conditions from the start.
class TestRSSAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void feeds();
    void itemErrors_data();
    void itemErrors();
    void markAsRead();
    void rules();
    void refusedParameters_data();
    void refusedParameters();
    void matchingArticles();
    void wholeRoad();
    void rssNotRunning();

private:
    QString url(const QString &name) const;
    WebAppTest::Reply post(const QString &action, const QList<std::pair<QString, QString>> &fields);
    QJsonObject items(bool withData);

    // The feed server's document folder. Files added later can be served too, which wholeRoad uses
    // for its road.xml.
    QTemporaryDir m_www;
    RecordingServer m_server;
    std::unique_ptr<Daemon> m_daemon;
    // Carries the login session, so it has to be created and logged in before post() or items() is
    // used.
    std::unique_ptr<WebAppTest::Client> m_client;
};

void TestRSSAPI::initTestCase()
{
    Logger::createInstance();
    QVERIFY(m_www.isValid());
    // Three items, two of which contain "Show". That split is what matchingArticles tests against,
    // and the count of 3 is what other tests wait for.
    QVERIFY(AppFrameTest::writeFile(m_www.path() + u"/shows.xml", RSSFixtures::feedWithEnclosures({{u"Show S01E01"_qs, MAGNET}
        , {u"Other 1"_qs, u"http://127.0.0.1:9/o.torrent"_qs}, {u"Show S01E02"_qs, u"http://127.0.0.1:9/s.torrent"_qs}})));

    // Must be running before url() is called, since the port is known only then.
    QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/data/feedserver.py"), m_www.path()}));

    m_daemon = std::make_unique<Daemon>();
    QVERIFY(m_daemon->start());
    m_client = std::make_unique<WebAppTest::Client>(m_daemon->baseUrl());
    QCOMPARE(m_client->login().status, 200);
}

void TestRSSAPI::cleanupTestCase()
{
    // Torn down in the reverse order of setup: the program ends before the server it fetches feeds
    // from.
    m_client.reset();
    m_daemon.reset();
    m_server.stop();
    Logger::destroyInstance();
}

QString TestRSSAPI::url(const QString &name) const
{
    // The port is turned into a string because this form of arg() takes strings only. It fills
    // both places in one pass, so a '%1' inside name would not be replaced.
    return u"http://127.0.0.1:%1/%2"_qs.arg(QString::number(m_server.port()), name);
}

WebAppTest::Reply TestRSSAPI::post(const QString &action, const QList<std::pair<QString, QString>> &fields)
{
    return m_client->post(u"/api/v2/rss/"_qs + action, form(fields));
}

QJsonObject TestRSSAPI::items(const bool withData)
{
    // The two spellings also check that the flag is read without regard to case; refusedParameters
    // shows that "1" is not accepted. A reply that is not a JSON object gives an empty one, so a
    // lookup in it finds nothing and a polling caller tries again.
    return QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/items?withData="_qs
        + (withData ? u"TRUE"_qs : u"false"_qs)).body).object();
}

void TestRSSAPI::feeds()
{
    const QString feedUrl = url(u"shows.xml"_qs);
    // The blanks and the tab around the address must be trimmed, since the feed is looked up under
    // the plain address below. With an empty path the feed's address serves as its name.
    QCOMPARE(post(u"addFeed"_qs, {{u"url"_qs, u"  " + feedUrl + u" \t"}, {u"path"_qs, u""_qs}}).status, 200);
    // An empty path stands for the root folder, so this refreshes every feed.
    QCOMPARE(post(u"refreshItem"_qs, {{u"itemPath"_qs, u""_qs}}).status, 200);

    // Fetching goes on after the request has been answered, so the articles are polled for.
    QTRY_COMPARE_WITH_TIMEOUT(items(true).value(feedUrl).toObject().value(u"articles").toArray().size(), 3, 10000);
    const QJsonObject feed = items(true).value(feedUrl).toObject();
    QCOMPARE(feed.value(u"url").toString(), feedUrl);
    QVERIFY(feed.value(u"uid").toString().startsWith(u'{'));
    // The default of true makes a missing key fail the check as well.
    QCOMPARE(feed.value(u"hasError").toBool(true), false);
    // Without data an entry is reduced to these two keys, which QJsonObject returns in sorted
    // order.
    QCOMPARE(items(false).value(feedUrl).toObject().keys(), (QStringList {u"uid"_qs, u"url"_qs}));

    // The path differs from the first one, so it is the address alone that makes the feed a
    // duplicate.
    const WebAppTest::Reply again = post(u"addFeed"_qs, {{u"url"_qs, feedUrl}, {u"path"_qs, u"other"_qs}});
    QCOMPARE(again.status, 409);
    QCOMPARE(again.body, u"RSS feed with given URL already exists: %1."_qs.arg(feedUrl).toUtf8());

    // Actions that change something accept POST only; a GET is refused before its parameters
    // matter.
    QCOMPARE(m_client->get(u"/api/v2/rss/addFeed?url=x&path=y"_qs).status, 405);
    QCOMPARE(post(u"addFeed"_qs, {{u"url"_qs, u"file:///etc/hostname"_qs}, {u"path"_qs, u""_qs}}).body
        , QByteArray("RSS feed URL must use http or https: file:///etc/hostname."));
}

void TestRSSAPI::itemErrors_data()
{
    QTest::addColumn<QString>("action");
    // Each entry is split at its first '='. An empty list sends no field at all, which is not the
    // same as a field with an empty value.
    QTest::addColumn<QStringList>("fields");  // "name=value"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    using Fields = QStringList;
    // The backslash separates the levels of an item path, so this asks for "b" inside a folder "a"
    // that does not exist.
    QTest::newRow("parent missing") << u"addFolder"_qs << Fields {u"path=a\\b"_qs}
        << 409 << QByteArray("Parent folder doesn't exist: a.");
    // The path is trimmed to nothing before it is checked, which is why the message ends in ': .'
    // with no name. An empty value gives 409, while the missing field in the next row gives 400.
    QTest::newRow("empty path") << u"addFolder"_qs << Fields {u"path=  "_qs}
        << 409 << QByteArray("Incorrect RSS Item path: .");
    QTest::newRow("no path") << u"addFolder"_qs << Fields {} << 400 << QByteArray("Bad Request");
    QTest::newRow("remove root") << u"removeItem"_qs << Fields {u"path="_qs}
        << 409 << QByteArray("Cannot delete root folder.");
    QTest::newRow("remove unknown") << u"removeItem"_qs << Fields {u"path=nope"_qs}
        << 409 << QByteArray("Item doesn't exist: nope.");
    QTest::newRow("move root") << u"moveItem"_qs << Fields {u"itemPath="_qs, u"destPath=x"_qs}
        << 409 << QByteArray("Cannot move root folder.");
    // There is no item x either, but the missing parameter is found first and decides the answer.
    QTest::newRow("move without dest") << u"moveItem"_qs << Fields {u"itemPath=x"_qs}
        << 400 << QByteArray("Bad Request");
    // Stores the folder as "f", with the blanks removed. The next two rows need it, so this row
    // must stay ahead of them.
    QTest::newRow("folder") << u"addFolder"_qs << Fields {u"path= f "_qs} << 200 << QByteArray();
    QTest::newRow("folder twice") << u"addFolder"_qs << Fields {u"path=f"_qs}
        << 409 << QByteArray("RSS item with given path already exists: f.");
    // The target f\g lies inside the folder being moved.
    QTest::newRow("move into itself") << u"moveItem"_qs << Fields {u"itemPath=f"_qs, u"destPath=f\\g"_qs}
        << 409 << QByteArray("Couldn't move folder into itself.");
}

void TestRSSAPI::itemErrors()
{
    QFETCH(QString, action);
    QFETCH(QStringList, fields);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    QList<std::pair<QString, QString>> pairs;
    // The second section runs to the end of the string, so a value may itself contain '='. "path="
    // gives the name "path" with an empty value.
    for (const QString &field : fields)
        pairs.append({field.section(u'=', 0, 0), field.section(u'=', 1)});
    const WebAppTest::Reply reply = post(action, pairs);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
}

void TestRSSAPI::markAsRead()
{
    const QString feedUrl = url(u"shows.xml"_qs);
    // The feed was added by feeds(); this test adds none itself.
    QTRY_COMPARE_WITH_TIMEOUT(items(true).value(feedUrl).toObject().value(u"articles").toArray().size(), 3, 10000);
    QCOMPARE(post(u"addFolder"_qs, {{u"path"_qs, u"folder"_qs}}).status, 200);

    // Asks the program again on each call, so it counts what is stored now and not a copy from
    // before.
    const auto readCount = [&]()
    {
        int n = 0;
        for (const QJsonValue &article : items(true).value(feedUrl).toObject().value(u"articles").toArray())
            n += article.toObject().value(u"isRead").toBool() ? 1 : 0;
        return n;
    };

    // a folder holds no articles of its own
    QCOMPARE(post(u"markAsRead"_qs, {{u"itemPath"_qs, u"folder"_qs}, {u"articleId"_qs, u"g0"_qs}}).status, 404);
    const WebAppTest::Reply unknown = post(u"markAsRead"_qs, {{u"itemPath"_qs, feedUrl}, {u"articleId"_qs, u"nope"_qs}});
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.body, QByteArray("Article doesn't exist: nope."));
    // Neither of the two refused requests may have marked anything.
    QCOMPARE(readCount(), 0);

    // With an article id one article is marked, so the count goes from 0 to 1. Without an id the
    // whole item is marked, as the last request shows.
    QCOMPARE(post(u"markAsRead"_qs, {{u"itemPath"_qs, feedUrl}, {u"articleId"_qs, u"g1"_qs}}).status, 200);
    QCOMPARE(readCount(), 1);
    // an untrimmed path names nothing
    const WebAppTest::Reply untrimmed = post(u"markAsRead"_qs, {{u"itemPath"_qs, feedUrl + u' '}});
    QCOMPARE(untrimmed.status, 409);
    // The message repeats the path with its trailing blank, hence the gap before the full stop.
    // Unlike the path given to addFolder, this one is not trimmed.
    QCOMPARE(untrimmed.body, u"Item doesn't exist: %1 ."_qs.arg(feedUrl).toUtf8());
    QCOMPARE(readCount(), 1);
    // The root again: all of its feeds are marked, which takes the count from 1 to 3.
    QCOMPARE(post(u"markAsRead"_qs, {{u"itemPath"_qs, u""_qs}}).status, 200);
    QCOMPARE(readCount(), 3);
}

void TestRSSAPI::rules()
{
    // The rule name is trimmed, so it is listed as "r1". An empty definition is valid and is
    // filled up with the default values checked below.
    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u" r1 "_qs}, {u"ruleDef"_qs, u"{}"_qs}}).status, 200);
    const QJsonObject stored = QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/rules"_qs).body).object();
    QCOMPARE(stored.keys(), QStringList {u"r1"_qs});
    const QJsonObject r1 = stored.value(u"r1").toObject();
    QCOMPARE(r1.size(), 14);
    // Read with the opposite default, so that a missing key could not pass for an enabled rule.
    QCOMPARE(r1.value(u"enabled").toBool(false), true);
    QCOMPARE(r1.value(u"mustContain").toString(), QString());
    QCOMPARE(r1.value(u"affectedFeeds").toArray().size(), 0);
    // The key has to be there with a JSON null. For a missing key value() returns Undefined, and
    // isNull() is false for that.
    QVERIFY(r1.value(u"addPaused").isNull());

    // the same request again changes nothing
    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u"r1"_qs}, {u"ruleDef"_qs, u" {} "_qs}}).status, 200);
    QCOMPARE(QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/rules"_qs).body).object(), stored);

    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u"r2"_qs}, {u"ruleDef"_qs, uR"({"mustContain": "Show"})"_qs}}).status, 200);
    // A name that is taken gives 409 and an unknown rule 404. The key list further down shows that
    // both rules are still there under their own names.
    QCOMPARE(post(u"renameRule"_qs, {{u"ruleName"_qs, u"r1"_qs}, {u"newRuleName"_qs, u"r2"_qs}}).status, 409);
    QCOMPARE(post(u"renameRule"_qs, {{u"ruleName"_qs, u"none"_qs}, {u"newRuleName"_qs, u"x"_qs}}).status, 404);
    QJsonObject now = QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/rules"_qs).body).object();
    QCOMPARE(now.keys(), (QStringList {u"r1"_qs, u"r2"_qs}));
    QCOMPARE(now.value(u"r2").toObject().value(u"mustContain").toString(), u"Show"_qs);

    QCOMPARE(post(u"renameRule"_qs, {{u"ruleName"_qs, u"r1"_qs}, {u"newRuleName"_qs, u" r3 "_qs}}).status, 200);
    QCOMPARE(post(u"removeRule"_qs, {{u"ruleName"_qs, u" r2"_qs}}).status, 200);
    // Removing a rule that does not exist is no error, unlike renaming one.
    QCOMPARE(post(u"removeRule"_qs, {{u"ruleName"_qs, u"never"_qs}}).status, 200);
    now = QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/rules"_qs).body).object();
    QCOMPARE(now.keys(), QStringList {u"r3"_qs});
    QCOMPARE(post(u"removeRule"_qs, {}).status, 400);
    QCOMPARE(m_client->get(u"/api/v2/rss/setRule?ruleName=a&ruleDef=b"_qs).status, 405);
}

void TestRSSAPI::refusedParameters_data()
{
    QTest::addColumn<QString>("action");
    // Split at the first '=' like the fields of itemErrors, which keeps the JSON in a ruleDef
    // whole.
    QTest::addColumn<QStringList>("fields");  // "name=value"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    using Fields = QStringList;
    QTest::newRow("blank rule name") << u"setRule"_qs << Fields {u"ruleName= "_qs, u"ruleDef={}"_qs}
        << 400 << QByteArray("Rule name cannot be empty");
    QTest::newRow("definition no JSON") << u"setRule"_qs << Fields {u"ruleName=new"_qs, u"ruleDef=not json"_qs}
        << 400 << QByteArray("Invalid rule definition: a JSON object is expected");
    // keep1 exists already, so this also shows that a refused definition does not overwrite the
    // stored one.
    QTest::newRow("definition no object") << u"setRule"_qs << Fields {u"ruleName=keep1"_qs, u"ruleDef=[{}]"_qs}
        << 400 << QByteArray("Invalid rule definition: a JSON object is expected");
    // Each part of an episode filter has to end in ';', the last one too. The part "3x-" is wrong
    // in itself, as the next row shows by adding the missing ';'.
    QTest::newRow("episode filter without final ;") << u"setRule"_qs
        << Fields {u"ruleName=keep1"_qs, uR"(ruleDef={"episodeFilter": "1x2-5;3x-"})"_qs}
        << 400 << QByteArray("Invalid episode filter: 1x2-5;3x-");
    // "3x-" has no episode number before the dash. The filter "2x10-;" that refusedParameters
    // stores has one and is accepted.
    QTest::newRow("episode filter with a bad part") << u"setRule"_qs
        << Fields {u"ruleName=new"_qs, uR"(ruleDef={"episodeFilter": "1x2-5;3x-;"})"_qs}
        << 400 << QByteArray("Invalid episode filter: 1x2-5;3x-;");
    // The new name is trimmed before it is compared, so " keep2" meets the existing keep2, and the
    // message shows it without the blank.
    QTest::newRow("rename to a taken name") << u"renameRule"_qs << Fields {u"ruleName=keep1"_qs, u"newRuleName= keep2"_qs}
        << 409 << QByteArray("A rule with the name \"keep2\" already exists.");
    QTest::newRow("rename an unknown rule") << u"renameRule"_qs << Fields {u"ruleName=missing"_qs, u"newRuleName=x"_qs}
        << 404 << QByteArray("Rule doesn't exist: missing.");
    QTest::newRow("rename to a blank name") << u"renameRule"_qs << Fields {u"ruleName=keep1"_qs, u"newRuleName= "_qs}
        << 400 << QByteArray("Rule name cannot be empty");
    QTest::newRow("mark an unknown path") << u"markAsRead"_qs << Fields {u"itemPath=nope"_qs}
        << 409 << QByteArray("Item doesn't exist: nope.");
    QTest::newRow("refresh an unknown path") << u"refreshItem"_qs << Fields {u"itemPath=nope\\x"_qs}
        << 409 << QByteArray("Item doesn't exist: nope\\x.");
    // This reaches "items" by POST, an action that the other tests call by GET.
    QTest::newRow("withData no flag") << u"items"_qs << Fields {u"withData=1"_qs}
        << 400 << QByteArray("'withData': invalid argument");
}

void TestRSSAPI::refusedParameters()
{
    QFETCH(QString, action);
    QFETCH(QStringList, fields);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // Stored again before every row. Setting a rule to the same definition changes nothing, so
    // each row starts with the same two rules whatever ran before it.
    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u"keep1"_qs}, {u"ruleDef"_qs, uR"({"episodeFilter": "2x10-;"})"_qs}}).status, 200);
    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u"keep2"_qs}, {u"ruleDef"_qs, u"{}"_qs}}).status, 200);
    // Compared as raw bytes afterwards, so a refused request may not change even the order or the
    // formatting of the rules.
    const QByteArray rulesBefore = m_client->get(u"/api/v2/rss/rules"_qs).body;
    const QJsonObject itemsBefore = items(true);

    QList<std::pair<QString, QString>> pairs;
    for (const QString &field : fields)
        pairs.append({field.section(u'=', 0, 0), field.section(u'=', 1)});
    const WebAppTest::Reply reply = post(action, pairs);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);

    QCOMPARE(m_client->get(u"/api/v2/rss/rules"_qs).body, rulesBefore);
    QCOMPARE(items(true), itemsBefore);
}

void TestRSSAPI::matchingArticles()
{
    const QString feedUrl = url(u"shows.xml"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(items(true).value(feedUrl).toObject().value(u"articles").toArray().size(), 3, 10000);

    // The rule is disabled and also names a feed that was not added. Matching works all the same,
    // and the unknown feed must not appear in the answer.
    const QJsonObject def {{u"mustContain"_qs, u"Show"_qs}, {u"affectedFeeds"_qs, QJsonArray {feedUrl, url(u"none.xml"_qs)}}
        , {u"enabled"_qs, false}};
    QCOMPARE(post(u"setRule"_qs, {{u"ruleName"_qs, u"match"_qs}
        , {u"ruleDef"_qs, QString::fromUtf8(QJsonDocument(def).toJson(QJsonDocument::Compact))}}).status, 200);

    const QJsonObject matching = QJsonDocument::fromJson(
        m_client->get(u"/api/v2/rss/matchingArticles?ruleName=match"_qs).body).object();
    QCOMPARE(matching.keys(), QStringList {feedUrl});
    // The order counts: S01E02, the last item in shows.xml, comes before S01E01, the first. "Other
    // 1" does not contain the required word and is left out.
    QCOMPARE(matching.value(feedUrl).toArray(), (QJsonArray {u"Show S01E02"_qs, u"Show S01E01"_qs}));

    // An unknown rule gives an empty object.
    QCOMPARE(QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/matchingArticles?ruleName=unknown"_qs).body).object()
        , QJsonObject());
    // nothing recorded in the stored rule
    const QJsonObject rule = QJsonDocument::fromJson(m_client->get(u"/api/v2/rss/rules"_qs).body).object()
        .value(u"match").toObject();
    QCOMPARE(rule.value(u"lastMatch").toString(), QString());
}

void TestRSSAPI::wholeRoad()
{
    // processing on from the start; the feed and the rule come over the API
    const QString savePath = m_www.path() + u"/saves"_qs;
    QVERIFY(AppFrameTest::writeFile(m_www.path() + u"/road.xml", RSSFixtures::feedWithEnclosures({{u"Show S05E05"_qs, MAGNET}})));
    // Both switches are needed: the first to have feeds fetched, the second to have rules applied
    // to them. The shared program was started without them, so this test has its own.
    Daemon daemon {{{u"RSS/Session/EnableProcessing"_qs, true}, {u"RSS/AutoDownloader/EnableProcessing"_qs, true}}};
    QVERIFY(daemon.start());
    WebAppTest::Client client {daemon.baseUrl()};
    QCOMPARE(client.login().status, 200);

    const QString feedUrl = url(u"road.xml"_qs);
    const QJsonObject def {{u"mustContain"_qs, u"Show"_qs}, {u"affectedFeeds"_qs, QJsonArray {feedUrl}}
        , {u"savePath"_qs, savePath}, {u"assignedCategory"_qs, u"tv"_qs}};
    // The rule is stored before the feed is added, so it is already in place when the first
    // articles arrive.
    QCOMPARE(client.post(u"/api/v2/rss/setRule"_qs, form({{u"ruleName"_qs, u"tv"_qs}
        , {u"ruleDef"_qs, QString::fromUtf8(QJsonDocument(def).toJson(QJsonDocument::Compact))}})).status, 200);
    QCOMPARE(client.post(u"/api/v2/rss/addFeed"_qs, form({{u"url"_qs, feedUrl}, {u"path"_qs, u"road"_qs}})).status, 200);

    QJsonArray torrents;
    // The assignment inside the macro keeps the answer of the last attempt, so the list examined
    // below is the one that passed the check.
    QTRY_COMPARE_WITH_TIMEOUT((torrents = QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array()).size()
        , 1, 20000);
    const QJsonObject torrent = torrents.first().toObject();
    QCOMPARE(torrent.value(u"category").toString(), u"tv"_qs);
    // The rule's folder has to win over the default save path that Daemon sets.
    QCOMPARE(torrent.value(u"save_path").toString(), savePath);

    const auto articleRead = [&]()
    {
        const QJsonObject feeds = QJsonDocument::fromJson(client.get(u"/api/v2/rss/items?withData=true"_qs).body).object();
        // This feed was added with the path "road", so it is listed under that name and not under
        // its address. Any missing step on the way ends in false, and the caller tries again.
        return feeds.value(u"road").toObject().value(u"articles").toArray().first().toObject().value(u"isRead").toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(articleRead(), 10000);
}

void TestRSSAPI::rssNotRunning()
{
    Daemon daemon;
    // A plain file now has the name of the folder that RSS needs, so RSS cannot start. It has to
    // be written before start(), while the profile is already there and the program is not yet
    // running.
    QVERIFY(AppFrameTest::writeFile(daemon.m_fixture.configFolder() + u"/rss"_qs, "not a folder"));
    QVERIFY(daemon.start());
    WebAppTest::Client client {daemon.baseUrl()};
    // The rest of the program must work without RSS: the web interface comes up and the login
    // succeeds.
    QCOMPARE(client.login().status, 200);

    // Reading is refused with a clear message and not answered with an empty list, which would
    // look like a program without feeds or rules.
    for (const QString &action : {u"items"_qs, u"rules"_qs})
    {
        const WebAppTest::Reply reply = client.get(u"/api/v2/rss/"_qs + action);
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.body, QByteArray("RSS is not available."));
    }
    QCOMPARE(client.post(u"/api/v2/rss/addFolder"_qs, form({{u"path"_qs, u"a"_qs}})).body, QByteArray("RSS is not available."));
}

QTEST_GUILESS_MAIN(TestRSSAPI)
#include "tst_rssapi.moc"
