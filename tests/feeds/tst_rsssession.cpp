// The RSS session and its feeds on a temporary profile: "feeds.json", the
// changes to the tree, and feeds fetched from a loopback HTTP server.

#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "feeds/rssarticle.h"
#include "feeds/rssfeed.h"
#include "feeds/rssfolder.h"
#include "feeds/rsssession.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/misc.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "netservices/downloadmanager.h"
#include "support/logprobe.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"

using RSS::Feed;
using RSS::Session;

namespace
{
    // A file that can't be opened reads as empty bytes, so the polling checks may call this before
    // the session has written anything. A missing file and an empty one look the same to the
    // caller.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Makes the parent folder first, since init() removes the "rss" folders of the profile before
    // each test. Truncating matters where a test replaces a served file with a shorter one.
    void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }

    // Builds a small RSS 2.0 document with the items in the given order. The guid also goes into
    // the item's title and link, so guid "a" gives the title "Item a". Nothing is escaped: titles
    // and guids must not contain XML markup.
    QByteArray rssDocument(const QString &title, const QList<std::pair<QString, QString>> &items)
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>" + title.toUtf8() + "</title>\n";
        for (const auto &[guid, date] : items)
        {
            xml += "<item><title>Item " + guid.toUtf8() + "</title><guid>" + guid.toUtf8() + "</guid><pubDate>"
                + date.toUtf8() + "</pubDate><link>http://127.0.0.1/" + guid.toUtf8() + "</link></item>\n";
        }
        return xml + "</channel></rss>\n";
    }

    // Callers take LogProbe::lastId() before the action they check, so that the same text logged
    // by an earlier test can't satisfy them. Warnings have to be asked for with Log::WARNING.
    bool logged(const QString &text, const int afterId, const Log::MsgType type = Log::NORMAL)
    {
        return LogProbe::contains(text, afterId, type);
    }

    // The UID as 32 hex digits without braces or dashes, the base name of a feed's article file:
    // {6b3c1fd4-55d7-4b0b-9c34-0a0d5f3f1e01} gives 6b3c1fd455d74b0b9c340a0d5f3f1e01.
    QString hexOf(const QUuid &uid)
    {
        return QString::fromLatin1(uid.toRfc4122().toHex());
    }
}

// The profile, the download manager and the HTTP server are started once and shared by all tests.
// The session is made anew by each test, after it has prepared the settings and files the session
// is to find.
class tst_RSSSession final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void feedsFileForm();
    void loadTable_data();
    void loadTable();
    void changes();
    void fetchAndMerge();
    void articleLimit();
    void renameByTitle();
    void stalledServer();
    void stalledRefreshTimesOut();
    void oversizedFeed_data();
    void oversizedFeed();
    void articlesSurviveShutdown();
    void settingsClamped();

private:
    QString feedsFilePath() const;
    QString articlesFolder() const;
    QString url(const QString &name) const;

    // Declared before the server, so it is destroyed after it and the served folder outlives the
    // process that reads it.
    QTemporaryDir m_root;
    // The folder the server serves. init() doesn't empty it, so files written by one test are
    // still there in the next; tests use their own names or write the file again.
    QString m_www;
    RecordingServer m_server;
    // Owned by the test class and null between tests. A test that restarts the session must delete
    // the old one before it makes the new one.
    Session *m_session = nullptr;
};

// The order counts: the profile services come first, then the download manager, and both are there
// before a test makes a session. If a check fails here, Qt Test runs none of the test functions.
void tst_RSSSession::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    Net::DownloadManager::createInstance();

    m_www = m_root.path() + u"/www"_qs;
    QVERIFY(QDir().mkpath(m_www));
    QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/data/feedserver.py"), m_www}));
}

// Takes down in the reverse order of initTestCase(). cleanup() has already deleted the last
// session, so nothing is using the download manager by now.
void tst_RSSSession::cleanupTestCase()
{
    m_server.stop();
    Net::DownloadManager::destroyInstance();
    SessionTestServices::stop();
}

// Runs before every test function and every data row. The settings are removed, not set to a
// value, so a test that doesn't set one gets the session's default.
void tst_RSSSession::init()
{
    // The previous session is gone by now. It saves pending changes while it is deleted, so
    // removing the folders earlier could let old files come back.
    QDir(profileFolderPath(ProfileFolder::Config).toString() + u"/rss"_qs).removeRecursively();
    QDir(profileFolderPath(ProfileFolder::Data).toString() + u"/rss"_qs).removeRecursively();
    SettingsStorage::instance()->remove(u"RSS/Session/EnableProcessing"_qs);
    SettingsStorage::instance()->remove(u"RSS/Session/MaxArticlesPerFeed"_qs);
    SettingsStorage::instance()->remove(u"RSS/Session/RefreshInterval"_qs);
    SettingsStorage::instance()->remove(u"RSS/Session/MaxFeedSize"_qs);
    m_server.clear();
}

// Also runs after a check has failed and left the test early, so tests need no cleanup of their
// own for the session. Deleting null is harmless when a test made none.
void tst_RSSSession::cleanup()
{
    delete std::exchange(m_session, nullptr);
}

QString tst_RSSSession::feedsFilePath() const
{
    return profileFolderPath(ProfileFolder::Config).toString() + u"/rss/feeds.json"_qs;
}

// The articles lie in the data folder and "feeds.json" in the config folder, which is why init()
// clears both. Files here are named by the feed's UID, see hexOf(), so a feed keeps its file when
// its path changes.
QString tst_RSSSession::articlesFolder() const
{
    return profileFolderPath(ProfileFolder::Data).toString() + u"/rss/articles"_qs;
}

// Usable once the server has started, as the port comes from it. Both values are put in by one
// arg() call, so a percent sign in the name isn't taken for a place marker.
QString tst_RSSSession::url(const QString &name) const
{
    return u"http://127.0.0.1:%1/%2"_qs.arg(QString::number(m_server.port()), name);
}

// Pins the exact bytes of "feeds.json": four spaces of indent, a folder as a nested object, a feed
// as an object with "uid" and "url".
void tst_RSSSession::feedsFileForm()
{
    m_session = new Session;
    // a first start writes the file at once
    QTRY_COMPARE_WITH_TIMEOUT(readFile(feedsFilePath()), QByteArray("{\n}\n"), 5000);

    // A backslash separates the parts of a path: "a\f1" is the item "f1" in the folder "a". The
    // folder has to exist before the feed is added.
    QVERIFY(m_session->addFolder(u"a"_qs));
    QVERIFY(m_session->addFeed(url(u"f.xml"_qs), u"a\\f1"_qs));
    // The cast gives null for a missing item and for a folder alike, so the check below covers
    // both.
    const auto *feed = qobject_cast<Feed *>(m_session->itemByPath(u"a\\f1"_qs));
    QVERIFY(feed);
    QVERIFY(feed->uid().toString().startsWith(u'{'));

    const QByteArray expected = "{\n"
        "    \"a\": {\n"
        "        \"f1\": {\n"
        "            \"uid\": \"" + feed->uid().toString().toLatin1() + "\",\n"
        "            \"url\": \"" + url(u"f.xml"_qs).toLatin1() + "\"\n"
        "        }\n"
        "    }\n"
        "}\n";
    // Changes to the tree reach the disk some time after the call, so the file is read again until
    // it matches or 5 s have passed.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(feedsFilePath()), expected, 5000);
    // The expected text above is built from the same toString(), so it would match in either
    // letter case; the lower case has to be checked on its own.
    QCOMPARE(feed->uid().toString(), feed->uid().toString().toLower());
}

// Each row is a "feeds.json" as found at startup. Paths must be listed sorted, and in a row marked
// as rewritten the last path must be a feed, because loadTable() looks up that one to find its
// UID.
void tst_RSSSession::loadTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("paths");        // items loaded, sorted
    QTest::addColumn<QString>("warning");          // a warning logged, or ""
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("setAside");            // "feeds.json.bad" written

    const QByteArray uid1 = "{6b3c1fd4-55d7-4b0b-9c34-0a0d5f3f1e01}";
    QTest::newRow("object form") << QByteArray("{\"f\": {\"uid\": \"" + uid1 + "\", \"url\": \"http://127.0.0.1:1/x\"}}")
        << QStringList {u"f"_qs} << QString() << false << false;
    // A plain string is a feed given by its URL alone. It gets a UID on loading, which must be
    // saved: the article file is named after the UID and would not be found again under a new one.
    QTest::newRow("string member rewritten") << QByteArray(R"({"d": {"f": "http://127.0.0.1:1/x"}})")
        << QStringList {u"d"_qs, u"d\\f"_qs} << QString() << true << false;
    // One bad member doesn't stop the rest: "g" still loads as an empty folder. The messages write
    // the path with a leading backslash, "\f", while path() gives "f".
    QTest::newRow("bad uid") << QByteArray(R"({"f": {"uid": "zzz", "url": "http://127.0.0.1:1/x"}, "g": {}})")
        << QStringList {u"g"_qs} << u"Couldn't load RSS feed. Feed: \"\\f\". Reason: UID is invalid."_qs << false << true;
    // The URLs differ, so it is the UID alone that clashes. The first feed, "a", is kept and "b"
    // is dropped.
    QTest::newRow("duplicate uid") << QByteArray("{\"a\": {\"uid\": \"" + uid1 + "\", \"url\": \"http://127.0.0.1:1/x\"}"
        ", \"b\": {\"uid\": \"" + uid1 + "\", \"url\": \"http://127.0.0.1:1/y\"}}")
        << QStringList {u"a"_qs} << u"Duplicate RSS feed found. UID: \"" + QString::fromLatin1(uid1) + u"\"." << false << true;
    // The "url" member alone marks the object as a feed, even with a value of the wrong type; it
    // isn't loaded as a folder.
    QTest::newRow("url not text") << QByteArray(R"({"f": {"url": 5}})")
        << QStringList() << u"Couldn't load RSS feed. Feed: \"\\f\". Reason: URL is required."_qs << false << true;
    // The short string form goes through the same scheme check as a feed added by hand.
    QTest::newRow("other scheme") << QByteArray(R"({"f": "file:///etc/passwd"})")
        << QStringList() << u"Couldn't load RSS feed. Feed: \"\\f\". Reason: unsupported URL scheme."_qs << false << true;
    QTest::newRow("number member") << QByteArray(R"({"n": 5})")
        << QStringList() << u"Couldn't load RSS item. Item: \"\\n\". Invalid data format."_qs << false << true;
    // After JSON unescaping the key is "a\b", which as a path would mean "b" inside "a", so it
    // can't be the name of a single item.
    QTest::newRow("backslash key") << QByteArray(R"({"a\\b": {}})")
        << QStringList() << u"Invalid data format."_qs << false << true;
    // This is valid JSON with the wrong top level, and it gets another message than the next row,
    // which doesn't parse at all.
    QTest::newRow("top-level array") << QByteArray("[]")
        << QStringList() << u"Error: Invalid data format."_qs << false << true;
    QTest::newRow("not json") << QByteArray("{oops")
        << QStringList() << u"Couldn't parse RSS session data."_qs << false << true;
}

// The file must be in place before the session is made, since the tree is checked right after the
// constructor returns. The log position is taken in between, so the warnings of the loading count.
void tst_RSSSession::loadTable()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, paths);
    QFETCH(QString, warning);
    QFETCH(bool, rewritten);
    QFETCH(bool, setAside);

    writeFile(feedsFilePath(), content);
    const int log = LogProbe::lastId();
    m_session = new Session;

    QStringList loaded;
    // The root folder is among the items and has an empty path; the table lists only what lies
    // below it.
    for (const RSS::Item *item : m_session->items())
    {
        if (!item->path().isEmpty())
            loaded.append(item->path());
    }
    loaded.sort();
    QCOMPARE(loaded, paths);

    if (!warning.isEmpty())
        QVERIFY2(logged(warning, log, Log::WARNING), qPrintable(warning));

    // Compared with the flag in both directions: a file that loads in full must not leave a copy
    // behind.
    QCOMPARE(QFile::exists(feedsFilePath() + u".bad"), setAside);
    if (setAside)
        QCOMPARE(readFile(feedsFilePath() + u".bad"), content);

    if (rewritten)
    {
        const auto *feed = qobject_cast<Feed *>(m_session->itemByPath(paths.last()));
        QVERIFY(feed);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(feedsFilePath()).contains(feed->uid().toString().toLatin1()), 5000);
    }
    else
    {
        // nothing has replaced the file
        QCOMPARE(readFile(feedsFilePath()), content);
    }

    // a further change writes only the tree in memory; the copy stays
    QVERIFY(m_session->addFolder(u"new"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(feedsFilePath()).contains("\"new\""), 5000);
    // "feeds.json" has just been overwritten without the entries that failed to load, so this copy
    // is now where the user can still find them.
    if (setAside)
        QCOMPARE(readFile(feedsFilePath() + u".bad"), content);
}

// Each refused call is checked for its exact message, and the tree built at the start must come
// through all of them unchanged for the move and removal below.
void tst_RSSSession::changes()
{
    m_session = new Session;
    const QString u1 = url(u"one.xml"_qs);

    QVERIFY(m_session->addFolder(u"a"_qs));
    QVERIFY(m_session->addFolder(u"a\\b"_qs));
    QVERIFY(m_session->addFeed(u1, u"a\\b\\f"_qs));

    // A URL may occur once in the whole tree, so a free path doesn't help.
    QCOMPARE(m_session->addFeed(u1, u"elsewhere"_qs).error(), u"RSS feed with given URL already exists: %1."_qs.arg(u1));
    QCOMPARE(m_session->addFeed(u"file:///etc/hostname"_qs, u"x"_qs).error()
        , u"RSS feed URL must use http or https: file:///etc/hostname."_qs);
    // The URL is a new one here, so that the taken path is what gets refused.
    QCOMPARE(m_session->addFeed(url(u"two.xml"_qs), u"a"_qs).error(), u"RSS item with given path already exists: a."_qs);
    QCOMPARE(m_session->addFolder(u"x\\y"_qs).error(), u"Parent folder doesn't exist: x."_qs);
    // The item "a\b\f" exists, but it is a feed and can't hold others, so it is reported as a
    // missing folder.
    QCOMPARE(m_session->addFolder(u"a\\b\\f\\g"_qs).error(), u"Parent folder doesn't exist: a\\b\\f."_qs);
    // "url" is refused as a name because it would be ambiguous in "feeds.json": an object with a
    // member "url" is read as a feed, so the folder "a" would not load as a folder again.
    QCOMPARE(m_session->addFolder(u"a\\url"_qs).error(), u"Incorrect RSS Item path: a\\url."_qs);
    // The path splits into "a", an empty part and "c"; a part may not be empty.
    QCOMPARE(m_session->addFolder(u"a\\\\c"_qs).error(), u"Incorrect RSS Item path: a\\\\c."_qs);
    QCOMPARE(m_session->moveItem(u""_qs, u"z"_qs).error(), u"Cannot move root folder."_qs);
    // The new parent lies below the folder being moved, so the move would cut the whole branch off
    // from the root.
    QCOMPARE(m_session->moveItem(u"a"_qs, u"a\\b\\c"_qs).error(), u"Couldn't move folder into itself."_qs);
    QCOMPARE(m_session->moveItem(u"a"_qs, u"a"_qs).error(), u"RSS item with given path already exists: a."_qs);
    QCOMPARE(m_session->removeItem(u""_qs).error(), u"Cannot delete root folder."_qs);
    QCOMPARE(m_session->removeItem(u"nope"_qs).error(), u"Item doesn't exist: nope."_qs);

    // a moved folder takes everything below it
    QVERIFY(m_session->moveItem(u"a"_qs, u"m"_qs));
    QVERIFY(!m_session->itemByPath(u"a\\b\\f"_qs));
    QVERIFY(qobject_cast<Feed *>(m_session->itemByPath(u"m\\b\\f"_qs)));
    QCOMPARE(m_session->feedByURL(u1)->path(), u"m\\b\\f"_qs);

    // removing the folder forgets its feeds
    QSignalSpy aboutToBeRemoved {m_session, &Session::itemAboutToBeRemoved};
    // Three items go, "m", "m\b" and "m\b\f", but the session sends one signal, for the removal as
    // a whole. A receiver that cares about feeds must look below the item it is given.
    QVERIFY(m_session->removeItem(u"m"_qs));
    QCOMPARE(aboutToBeRemoved.count(), 1);
    QVERIFY(!m_session->feedByURL(u1));
    QVERIFY(!m_session->itemByPath(u"m\\b"_qs));
    QVERIFY(m_session->addFeed(u1, u"again"_qs));
}

// Follows one feed through a first fetch, a repeated one, a failed one and marking as read. The
// items are served oldest first, while the feed must list the newest, "c", first.
void tst_RSSSession::fetchAndMerge()
{
    writeFile(m_www + u"/feed.xml", rssDocument(u"Served"_qs, {
        {u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}, {u"b"_qs, u"Mon, 01 Jan 2024 11:00:00 +0000"_qs}
        , {u"c"_qs, u"Mon, 01 Jan 2024 12:00:00 +0000"_qs}}));

    m_session = new Session;
    const int log = LogProbe::lastId();
    QVERIFY(m_session->addFeed(url(u"feed.xml"_qs), u"feed"_qs));
    auto *feed = qobject_cast<Feed *>(m_session->itemByPath(u"feed"_qs));
    feed->refresh();

    QTRY_VERIFY_WITH_TIMEOUT(logged(u"RSS feed at '%1' updated. Added 3 new articles."_qs.arg(url(u"feed.xml"_qs)), log), 10000);
    QVERIFY(logged(u"RSS feed at '%1' is successfully downloaded. Starting to parse it."_qs.arg(url(u"feed.xml"_qs)), log));
    QCOMPARE(feed->articles().size(), 3);
    QCOMPARE(feed->articles().first()->guid(), u"c"_qs);
    QCOMPARE(feed->unreadCount(), 3);
    QVERIFY(!feed->hasError());
    QCOMPARE(feed->title(), u"Served"_qs);

    const QString articleFile = articlesFolder() + u'/' + hexOf(feed->uid()) + u".json";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(articleFile).contains("\"b\""), 5000);
    QStringList seen;
    // The requests are gathered in a list over the polls, so the check doesn't depend on one call
    // returning all of them.
    QTRY_VERIFY_WITH_TIMEOUT((seen += m_server.requests()).contains(u"/favicon.ico"_qs), 5000);

    // the same document again adds nothing; a 404 keeps what is there
    feed->refresh();
    // The log position is still that of the start. The first fetch logged 3 new articles, so a
    // line with 0 can come only from this one: the known guids were recognised.
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Added 0 new articles."_qs, log), 10000);
    QVERIFY(QFile::remove(m_www + u"/feed.xml"));
    QSignalSpy stateChanged {feed, &Feed::stateChanged};
    feed->refresh();
    // Waits for both, so that the checks below see the feed after the failed download has ended.
    QTRY_VERIFY_WITH_TIMEOUT(feed->hasError() && !feed->isLoading(), 10000);
    QVERIFY(logged(u"Failed to download RSS feed at '%1'."_qs.arg(url(u"feed.xml"_qs)), log, Log::WARNING));
    QCOMPARE(feed->articles().size(), 3);

    // marking all read saves at once
    feed->markAsRead();
    QCOMPARE(feed->unreadCount(), 0);
    // One match for each of the three articles, so the count shows that every one was saved as
    // read.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(articleFile).count("\"isRead\": true"), 3, 5000);
}

// The first limit is put into the storage before the session exists, as if left by an earlier run;
// the last step uses the setter instead.
void tst_RSSSession::articleLimit()
{
    SettingsStorage::instance()->setValue(u"RSS/Session/MaxArticlesPerFeed"_qs, 2);
    writeFile(m_www + u"/limit.xml", rssDocument(u"Limit"_qs, {
        {u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}, {u"b"_qs, u"Mon, 01 Jan 2024 11:00:00 +0000"_qs}
        , {u"c"_qs, u"Mon, 01 Jan 2024 12:00:00 +0000"_qs}}));

    m_session = new Session;
    QCOMPARE(m_session->maxArticlesPerFeed(), 2);
    const int log = LogProbe::lastId();
    QVERIFY(m_session->addFeed(url(u"limit.xml"_qs), u"limit"_qs));
    auto *feed = qobject_cast<Feed *>(m_session->itemByPath(u"limit"_qs));
    feed->refresh();
    // Three items are served against a limit of 2. The oldest, "a", is neither kept nor counted as
    // added, which leaves "c" and "b".
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Added 2 new articles."_qs, log), 10000);
    QCOMPARE(feed->articles().size(), 2);
    QCOMPARE(feed->articles().last()->guid(), u"b"_qs);

    // a newer item pushes the oldest out
    writeFile(m_www + u"/limit.xml", rssDocument(u"Limit"_qs, {
        {u"d"_qs, u"Mon, 01 Jan 2024 13:00:00 +0000"_qs}, {u"c"_qs, u"Mon, 01 Jan 2024 12:00:00 +0000"_qs}}));
    // the article is gone after the signal: its guid is read during it
    const auto removed = std::make_shared<QStringList>();
    // The list is shared with the lambda because the connection lasts as long as the feed, which
    // cleanup() deletes after this function has returned. A reference to a local would dangle if
    // an article were removed by then.
    connect(feed, &RSS::Item::articleAboutToBeRemoved, feed, [removed](const RSS::Article *article)
    {
        removed->append(article->guid());
    });
    // "c" is known and "d" is new, so "c", "b" plus "d" makes three, and "b" as the oldest has to
    // go.
    feed->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(removed->size(), 1, 10000);
    QCOMPARE(removed->first(), u"b"_qs);
    QCOMPARE(feed->articles().size(), 2);
    QCOMPARE(feed->articles().first()->guid(), u"d"_qs);

    // lowering the limit drops at once
    m_session->setMaxArticlesPerFeed(1);
    // No polling here: the articles over the limit must be gone when the setter returns, without
    // another fetch.
    QCOMPARE(feed->articles().size(), 1);
}

// A feed whose path is its own URL takes the title of the fetched document as its name, unless
// that path is taken. The URL has no backslash, so it is a single name below the root.
void tst_RSSSession::renameByTitle()
{
    writeFile(m_www + u"/titled.xml", rssDocument(u"Nice Title"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));
    writeFile(m_www + u"/taken.xml", rssDocument(u"Nice Title"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));

    m_session = new Session;
    const QString u1 = url(u"titled.xml"_qs);
    const QString u2 = url(u"taken.xml"_qs);
    // the URL as the path, as the web API does without a path
    QVERIFY(m_session->addFeed(u1, u1));
    m_session->feedByURL(u1)->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->itemByPath(u"Nice Title"_qs), 10000);
    QCOMPARE(m_session->feedByURL(u1)->path(), u"Nice Title"_qs);

    QVERIFY(m_session->addFeed(u2, u2));
    Feed *second = m_session->feedByURL(u2);
    second->refresh();
    // The title is taken over even where the name can't be. Waiting for it shows that the document
    // has been handled before the path is checked.
    QTRY_COMPARE_WITH_TIMEOUT(second->title(), u"Nice Title"_qs, 10000);
    QCOMPARE(second->path(), u2);

    // the server's title never names another of the user's folders
    writeFile(m_www + u"/sneaky.xml", rssDocument(u"Private\\Mine"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));
    const QString u3 = url(u"sneaky.xml"_qs);
    // The folder exists on purpose: with it, "Private\Mine" would be a valid path to move the feed
    // to. The backslash in the title must become a slash, which keeps the feed below the root.
    QVERIFY(m_session->addFolder(u"Private"_qs));
    QVERIFY(m_session->addFeed(u3, u3));
    Feed *third = m_session->feedByURL(u3);
    third->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(third->title(), u"Private\\Mine"_qs, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(third->path(), u"Private/Mine"_qs, 5000);
    QVERIFY(!m_session->itemByPath(u"Private\\Mine"_qs));
}

void tst_RSSSession::stalledServer()
{
    // one feed of the server takes the request and never answers
    writeFile(m_www + u"/stall.xml.stall", "");
    writeFile(m_www + u"/behind.xml", rssDocument(u"Behind"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));

    m_session = new Session;
    QVERIFY(m_session->addFeed(url(u"stall.xml"_qs), u"stalled"_qs));
    QVERIFY(m_session->addFeed(url(u"behind.xml"_qs), u"behind"_qs));
    Feed *behind = m_session->feedByURL(url(u"behind.xml"_qs));
    // The stalled feed has to be refreshed first, so that it holds the server's one place when the
    // other feed asks for it.
    m_session->feedByURL(url(u"stall.xml"_qs))->refresh();
    behind->refresh();
    QStringList seen;
    // Without waiting for this request, the check that the other feed sent none could pass simply
    // because nothing had been sent yet.
    QTRY_VERIFY_WITH_TIMEOUT((seen += m_server.requests()).contains(u"/stall.xml"_qs), 10000);
    // the same service runs one download at a time: the other feed waits
    QVERIFY(behind->isLoading());
    QVERIFY(!seen.contains(u"/behind.xml"_qs));

    // removing the stalled feed frees the server's queue at once, far
    // sooner than the transfer time limit
    QVERIFY(m_session->removeItem(u"stalled"_qs));
    // This test leaves the transfer time limit as it is, so an end within 5 s must come from the
    // removal.
    QTRY_VERIFY_WITH_TIMEOUT(!behind->isLoading(), 5000);
    QCOMPARE(behind->articles().size(), 1);
    QVERIFY(!behind->hasError());
}

// The same stall as in stalledServer(), but the feed stays in the tree and the time limit has to
// end the download.
void tst_RSSSession::stalledRefreshTimesOut()
{
    writeFile(m_www + u"/stall.xml.stall", "");
    writeFile(m_www + u"/next.xml", rssDocument(u"Next"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));

    m_session = new Session;
    // Set before the first refresh, so that both downloads run under it. The waits of 20 s below
    // leave ample room for a slow machine.
    m_session->setFeedTransferTimeoutForTesting(std::chrono::seconds(2));
    QVERIFY(m_session->addFeed(url(u"stall.xml"_qs), u"stalled"_qs));
    QVERIFY(m_session->addFeed(url(u"next.xml"_qs), u"next"_qs));
    Feed *stalled = m_session->feedByURL(url(u"stall.xml"_qs));
    Feed *next = m_session->feedByURL(url(u"next.xml"_qs));
    const int log = LogProbe::lastId();
    stalled->refresh();
    next->refresh();

    QTRY_VERIFY_WITH_TIMEOUT(!stalled->isLoading(), 20000);
    QVERIFY(stalled->hasError());
    QVERIFY(logged(u"Failed to download RSS feed at '%1'. Reason: The connection to the remote server timed out"_qs
        .arg(url(u"stall.xml"_qs)), log, Log::WARNING));
    // the feed behind it got its turn
    QTRY_VERIFY_WITH_TIMEOUT(!next->isLoading(), 20000);
    QCOMPARE(next->articles().size(), 1);
}

// The two ways a server can send a body: with its length given up front, when it can be refused
// early, or without, when the bytes must be counted as they come.
void tst_RSSSession::oversizedFeed_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("length announced") << true;
    QTest::newRow("streamed without a length") << false;
}

void tst_RSSSession::oversizedFeed()
{
    QFETCH(bool, announced);

    // a valid feed of 2 MiB against a limit of 1 MiB
    QList<std::pair<QString, QString>> items;
    // Each guid has over 100 characters and is written three times, so 12000 items give more than
    // 3,600,000 bytes, well above the 2,097,152 asserted below. The number in it keeps the guids
    // distinct.
    for (int i = 0; i < 12000; ++i)
        items.append({u"item-%1-%2"_qs.arg(i).arg(QString(100, u'x')), u"Mon, 01 Jan 2024 10:00:00 +0000"_qs});
    const QByteArray document = rssDocument(u"Big"_qs, items);
    QVERIFY(document.size() > (2 * 1024 * 1024));
    writeFile(m_www + u"/big.xml", document);
    // The served folder outlives a test, so a marker left by a run that stopped early is removed
    // before the row decides whether it wants one.
    QFile::remove(m_www + u"/big.xml.stream");
    if (!announced)
        writeFile(m_www + u"/big.xml.stream", "");

    SettingsStorage::instance()->setValue(u"RSS/Session/MaxFeedSize"_qs, 1);
    m_session = new Session;
    QCOMPARE(m_session->maxFeedSize(), 1);
    QVERIFY(m_session->addFeed(url(u"big.xml"_qs), u"big"_qs));
    Feed *feed = m_session->feedByURL(url(u"big.xml"_qs));
    const int log = LogProbe::lastId();
    feed->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!feed->isLoading(), 20000);
    QVERIFY(feed->hasError());
    // Nothing of the part received so far may be turned into articles.
    QVERIFY(feed->articles().isEmpty());
    // without a length the size is known only when all has come, which on
    // loopback may be before the first check
    const QString limit = Utils::Misc::formatSize(1024 * 1024);
    // With an announced length the message can name the exact size of the document. Without one
    // the size depends on when the check struck, so the text is compared from the closing bracket
    // on.
    const QString reason = announced
        ? u"The file size (%1) exceeds the download limit (%2)"_qs.arg(Utils::Misc::formatSize(document.size()), limit)
        : u") exceeds the download limit (%1)"_qs.arg(limit);
    // Gathered only for the failure message, to show what was logged instead.
    QString warnings;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(log))
    {
        if (msg.type == Log::WARNING)
            warnings += msg.message + u'\n';
    }
    QVERIFY2(logged(u"Failed to download RSS feed at '%1'. Reason: The file size ("_qs.arg(url(u"big.xml"_qs)), log, Log::WARNING)
        && logged(reason, log, Log::WARNING), qPrintable(warnings));
    QFile::remove(m_www + u"/big.xml.stream");

    // the default is far above a real feed
    SettingsStorage::instance()->remove(u"RSS/Session/MaxFeedSize"_qs);
    // A new session has to start for the default to apply. The feed comes back from "feeds.json",
    // and the old pointer is invalid from here on, which is why it is looked up again.
    delete std::exchange(m_session, nullptr);
    m_session = new Session;
    QCOMPARE(m_session->maxFeedSize(), 20);
    feed = m_session->feedByURL(url(u"big.xml"_qs));
    feed->refresh();
    // The first session's fetch failed and logged no update, so the old log position still serves.
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"RSS feed at '%1' updated."_qs.arg(url(u"big.xml"_qs)), log), 30000);
    QVERIFY(!feed->hasError());
    // Of the 12000 items the default limit of 50 articles keeps this many.
    QCOMPARE(feed->articles().size(), 50);
}

void tst_RSSSession::articlesSurviveShutdown()
{
    writeFile(m_www + u"/keep.xml", rssDocument(u"Keep"_qs, {{u"a"_qs, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs}}));
    m_session = new Session;
    QVERIFY(m_session->addFeed(url(u"keep.xml"_qs), u"keep"_qs));
    auto *feed = qobject_cast<Feed *>(m_session->itemByPath(u"keep"_qs));
    feed->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(feed->articles().size(), 1, 10000);
    const QString articleFile = articlesFolder() + u'/' + hexOf(feed->uid()) + u".json";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(articleFile).contains("\"Item a\""), 5000);
    // Makes sure the first save is on disk with the article unread, so that a later "true" can
    // come only from marking it.
    QVERIFY(!readFile(articleFile).contains("\"isRead\": true"));

    // one read waits 5 s for its save; shutting down at once must not lose it
    feed->articles().first()->markAsRead();
    delete std::exchange(m_session, nullptr);
    // Read once, without polling: the save must be finished when the destructor returns, as
    // nothing is left to do it afterwards.
    QVERIFY(readFile(articleFile).contains("\"isRead\": true"));

    // and it reads back
    m_session = new Session;
    feed = qobject_cast<Feed *>(m_session->itemByPath(u"keep"_qs));
    QVERIFY(feed);
    // The articles need not be there yet when the constructor returns, so the loading is waited
    // for before they are counted.
    QTRY_VERIFY_WITH_TIMEOUT(!feed->isLoading(), 5000);
    QCOMPARE(feed->articles().size(), 1);
    QVERIFY(feed->articles().first()->isRead());
}

// Covers bad values found in the storage and bad values given to the setters. A number out of
// range moves to the nearest bound, so 0 becomes 1; text that is no number gives the default.
void tst_RSSSession::settingsClamped()
{
    SettingsStorage::instance()->setValue(u"RSS/Session/RefreshInterval"_qs, 0);
    SettingsStorage::instance()->setValue(u"RSS/Session/MaxArticlesPerFeed"_qs, u"abc"_qs);
    const int log = LogProbe::lastId();
    m_session = new Session;
    QCOMPARE(m_session->refreshInterval(), 1);
    QVERIFY(logged(u"out of range, 1 is used instead."_qs, log, Log::WARNING));
    QCOMPARE(m_session->maxArticlesPerFeed(), 50);  // not a number: the default

    m_session->setRefreshInterval(100000);
    QCOMPARE(m_session->refreshInterval(), Session::MaxRefreshInterval);
    QVERIFY(logged(u"100000 is out of range, 35791 is used instead."_qs, log, Log::WARNING));

    QSignalSpy maxChanged {m_session, &Session::maxArticlesPerFeedChanged};
    // The storage still holds "abc", but 50 is the value in effect, so setting it is no change and
    // sends no signal.
    m_session->setMaxArticlesPerFeed(50);
    QCOMPARE(maxChanged.count(), 0);
    m_session->setMaxArticlesPerFeed(10);
    QCOMPARE(maxChanged.count(), 1);
    QCOMPARE(SettingsStorage::instance()->value<int>(u"RSS/Session/MaxArticlesPerFeed"_qs), 10);
}

// Runs without a GUI application, so no display is needed; the event loop for the network and the
// polling checks is still there.
QTEST_GUILESS_MAIN(tst_RSSSession)
#include "tst_rsssession.moc"
