// The auto-downloader against the real session on 127.0.0.1 and a loopback
// HTTP server serving feeds and a fixture .torrent made by mktorrent.

#include <QDir>
#include <QFile>
#include <csignal>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "feeds/rssarticle.h"
#include "feeds/rssautodownloader.h"
#include "feeds/rssautodownloadrule.h"
#include "feeds/rssfeed.h"
#include "feeds/rssfolder.h"
#include "feeds/rsssession.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "netservices/downloadmanager.h"
#include "session/session.h"
#include "torrent/torrent.h"
#include "torrent/torrentinfo.h"
#include "support/appframeprogram.h"
#include "support/logprobe.h"
#include "support/portreservation.h"
#include "support/recordingserver.h"
#include "support/rssfixtures.h"
#include "support/sessiontestservices.h"

using RSS::AutoDownloader;
using RSS::AutoDownloadRule;

namespace
{
    // Also empty while the file doesn't exist yet, which lets the polling checks call it before
    // the first save.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Makes the missing parent folders first: init() removes the rss folders, and some tests write
    // their rules file before RSS has started.
    bool writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file {path};
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
    }

    bool logged(const QString &text, const int afterId, const Log::MsgType type = Log::NORMAL)
    {
        return LogProbe::contains(text, afterId, type);
    }

    // A magnet link carries the info hash itself, so an article with it can become a torrent
    // without a request for a .torrent file.
    const QString MAGNET = u"magnet:?xt=urn:btih:5a8ce26e8a19a877d8ccc927fcc18e34e1f5ff67&dn=Show"_qs;
}

// One BitTorrent session, download manager and HTTP server last for the whole run, while the RSS
// session and the auto-downloader are made by the tests through startRSS() and taken down in
// cleanup(). What the long-lived parts keep between tests, such as torrents, settings and served
// files, has to be reset in init() or cleanup().
class tst_RSSAutoDownloader final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rulesBookkeeping();
    void rulesFileLoad_data();
    void rulesFileLoad();
    void legacyRules();
    void magnetArticle();
    void torrentFromFeedServer();
    void failedDownloadsRecordNothing();
    void ignoreDaysWithinOneRefresh();
    void stalledTorrentFreesItsServer();
    void unsupportedAddresses();
    void shutdownKeepsChanges();
    void unusableStorage();

private:
    QString url(const QString &name) const;
    QString rulesFilePath() const;
    void startRSS();
    void stopRSS();
    RSS::Article *waitForArticle(const QString &feedUrl, int count);
    void removeAllTorrents();

    // Holds the profile, the downloads and the served files, so nothing is written to the user's
    // own folders.
    QTemporaryDir m_root;
    QString m_www;
    // The bytes of a valid .torrent; tests write them under whatever name the server should offer.
    QByteArray m_fixture;
    // The torrent id as text, to prove that an added torrent came from the fixture.
    QString m_fixtureHash;
    RecordingServer m_server;
};

void tst_RSSAutoDownloader::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    SessionTestServices::storeLoopbackSettings(PortReservation::reserveUntilExit());
    // Set before startSession(), so that the session finds the save path when it starts.
    SettingsStorage::instance()->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, QString(m_root.path() + u"/downloads"));
    Net::DownloadManager::createInstance();
    QVERIFY(SessionTestServices::startSession());

    // the fixture torrent, made by mktorrent
    m_www = m_root.path() + u"/www"_qs;
    QVERIFY(QDir().mkpath(m_www + u"/content"));
    QVERIFY(writeFile(m_www + u"/content/episode.bin", QByteArray(40000, 'e')));
    QProcess mktorrent;
    // -l 15 means pieces of 2^15 = 32768 bytes, so the 40000-byte file gives two pieces, the
    // second of 7232 bytes.
    mktorrent.start(u"mktorrent"_qs, {u"-l"_qs, u"15"_qs, u"-o"_qs, m_www + u"/show.torrent", m_www + u"/content"});
    QVERIFY(mktorrent.waitForFinished(30000));
    QCOMPARE(mktorrent.exitCode(), 0);
    m_fixture = readFile(m_www + u"/show.torrent");
    const auto info = BitTorrent::TorrentInfo::load(m_fixture);
    QVERIFY(info);
    m_fixtureHash = info.value().infoHash().toTorrentID().toString();
    // The bytes are kept in m_fixture. The served file must not exist by default, as
    // failedDownloadsRecordNothing() starts from a 404 for it.
    QVERIFY(QFile::remove(m_www + u"/show.torrent"));

    QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/data/feedserver.py"), m_www}));
}

void tst_RSSAutoDownloader::cleanupTestCase()
{
    // Takes things down in the reverse order of initTestCase().
    m_server.stop();
    BitTorrent::Session::destroyInstance();
    Net::DownloadManager::destroyInstance();
    SessionTestServices::stop();
}

void tst_RSSAutoDownloader::init()
{
    // Both folders go, the one with the rules and the one with the stored articles; otherwise a
    // test would start with the rules and read marks of the one before.
    QDir(profileFolderPath(ProfileFolder::Config).toString() + u"/rss"_qs).removeRecursively();
    QDir(profileFolderPath(ProfileFolder::Data).toString() + u"/rss"_qs).removeRecursively();
    // Set again for each test because shutdownKeepsChanges() turns it off.
    SettingsStorage::instance()->setValue(u"RSS/AutoDownloader/EnableProcessing"_qs, true);
    QFile::remove(m_www + u"/show.torrent");
    QFile::remove(m_www + u"/show.torrent.status");
}

void tst_RSSAutoDownloader::cleanup()
{
    // RSS goes first, so that no rule can add another torrent while the existing ones are being
    // removed. This also runs after a failed check has left a test early.
    stopRSS();
    removeAllTorrents();
    // Replaces the 2 s limit that stalledTorrentFreesItsServer() sets on the shared download
    // manager.
    Net::DownloadManager::instance()->setLongestTransferForTesting({});
}

QString tst_RSSAutoDownloader::url(const QString &name) const
{
    // The two-string arg() fills both places in one pass, so a percent sign in the name is not
    // taken for a place marker. It accepts strings only, hence the conversion of the port.
    return u"http://127.0.0.1:%1/%2"_qs.arg(QString::number(m_server.port()), name);
}

QString tst_RSSAutoDownloader::rulesFilePath() const
{
    return profileFolderPath(ProfileFolder::Config).toString() + u"/rss/download_rules.json"_qs;
}

void tst_RSSAutoDownloader::startRSS()
{
    // The results of new are dropped on purpose: both objects are reached through instance() and
    // deleted in stopRSS().
    new RSS::Session;
    new AutoDownloader;
}

void tst_RSSAutoDownloader::stopRSS()
{
    // The reverse of startRSS(). After shutdownKeepsChanges() this runs a second time from
    // cleanup(), so instance() has to give null once the object is gone.
    delete AutoDownloader::instance();
    delete RSS::Session::instance();
}

// Adds the feed if it isn't known yet, refreshes it and waits until it holds exactly count
// articles and has stopped loading. Returns the last of them, or null on an error or after 10 s,
// so callers check the result before using it. The count must be at least 1, as last() needs a
// non-empty list.
RSS::Article *tst_RSSAutoDownloader::waitForArticle(const QString &feedUrl, const int count)
{
    RSS::Session *session = RSS::Session::instance();
    // The feed path is fixed, so this adds one feed per test; a test with a second feed adds that
    // one itself under another path.
    if (!session->feedByURL(feedUrl) && !session->addFeed(feedUrl, u"shows"_qs))
        return nullptr;
    RSS::Feed *feed = session->feedByURL(feedUrl);
    feed->refresh();
    if (!QTest::qWaitFor([&] { return (feed->articles().size() == count) && !feed->isLoading(); }, 10000))
        return nullptr;
    return feed->articles().last();
}

void tst_RSSAutoDownloader::removeAllTorrents()
{
    BitTorrent::Session *session = BitTorrent::Session::instance();
    // Several tests add the same fixture, and a torrent left over from one would already be in the
    // session for the next.
    for (BitTorrent::Torrent *torrent : session->torrents())
        session->removeTorrent(torrent->id(), BitTorrent::DeleteContent);
    // Removal finishes later in the event loop, so the next test may start only when the list is
    // really empty.
    QTRY_VERIFY_WITH_TIMEOUT(session->torrents().isEmpty(), 10000);
}

void tst_RSSAutoDownloader::rulesBookkeeping()
{
    startRSS();
    AutoDownloader *downloader = AutoDownloader::instance();
    // The spies are set up after startRSS(), since they need the live object, and before the first
    // setRule(), so that its signal is counted.
    QSignalSpy added {downloader, &AutoDownloader::ruleAdded};
    QSignalSpy changed {downloader, &AutoDownloader::ruleChanged};

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    downloader->setRule(rule);
    QCOMPARE(added.count(), 1);
    // a new rule is written at once
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"tv\""), 5000);

    // equal, or equal but for the episodes: nothing happens
    AutoDownloadRule same = rule;
    // The episode history belongs to the downloader: a rule that differs only there is dropped
    // whole, without a signal, and the stored history stays empty. An editor holding an old copy
    // of a rule therefore can't overwrite recorded matches.
    same.setPreviouslyMatchedEpisodes({u"1x1"_qs});
    downloader->setRule(same);
    QCOMPARE(changed.count(), 0);
    QVERIFY(downloader->ruleByName(u"tv"_qs).previouslyMatchedEpisodes().isEmpty());

    AutoDownloadRule other = rule;
    other.setMustContain(u"Other"_qs);
    downloader->setRule(other);
    QCOMPARE(changed.count(), 1);

    // Renaming is refused for the rule's own name, for an unknown rule and, below, for a name
    // already taken; a taken name would otherwise lose its rule.
    QVERIFY(!downloader->renameRule(u"tv"_qs, u"tv"_qs));
    QVERIFY(!downloader->renameRule(u"none"_qs, u"x"_qs));
    downloader->setRule(AutoDownloadRule(u"films"_qs));
    QVERIFY(!downloader->renameRule(u"tv"_qs, u"films"_qs));
    QVERIFY(downloader->renameRule(u"tv"_qs, u"series"_qs));
    // The rename keeps the rule's content, here the text set by the last change.
    QCOMPARE(downloader->ruleByName(u"series"_qs).mustContain(), u"Other"_qs);
    // An unknown name gives a placeholder rule rather than an error, so hasRule() is the way to
    // ask whether a rule exists.
    QCOMPARE(downloader->ruleByName(u"nope"_qs).name(), u"Unknown Rule"_qs);
    QVERIFY(!downloader->hasRule(u"Unknown Rule"_qs));

    downloader->removeRule(u"films"_qs);
    // A file that is missing or doesn't parse gives an empty object and just leads to another try.
    // Only series may remain: tv was renamed and films removed.
    QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(readFile(rulesFilePath())).object().keys()
        , QStringList {u"series"_qs}, 5000);
    const QJsonObject stored = QJsonDocument::fromJson(readFile(rulesFilePath())).object();
    // Pins the number of members a rule has in the file; a field added to the stored form has to
    // be counted here.
    QCOMPARE(stored.value(u"series").toObject().size(), 14);
}

void tst_RSSAutoDownloader::rulesFileLoad_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rules");
    // Text the critical log message must contain; empty means that the file loads without
    // complaint.
    QTest::addColumn<QString>("critical");

    // An empty object is a valid rule, with every setting at its default and its name taken from
    // the key.
    QTest::newRow("two rules") << QByteArray(R"({"a": {}, "b": {"mustContain": "x"}})")
        << QStringList {u"a"_qs, u"b"_qs} << QString();
    QTest::newRow("empty file") << QByteArray()
        << QStringList() << u"Couldn't load RSS AutoDownloader rules. Reason: "_qs;
    QTest::newRow("array") << QByteArray("[]")
        << QStringList() << u"Couldn't load RSS AutoDownloader rules. Reason: Invalid data format."_qs;
    // One bad member rejects the whole file, so the valid rule a is not loaded either. Feed files
    // differ: there a bad element is skipped and the rest is kept.
    QTest::newRow("one member not an object") << QByteArray(R"({"a": {}, "b": 3})")
        << QStringList() << u"Couldn't load RSS AutoDownloader rules. Reason: Invalid data format."_qs;
}

void tst_RSSAutoDownloader::rulesFileLoad()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rules);
    QFETCH(QString, critical);

    // a legacy file that must not be read when the current one exists
    {
        const std::unique_ptr<QSettings> legacy = Profile::instance()->openSettings(u"Fernwhistle-rss"_qs);
        // No row expects a rule called old, so reading this file by mistake would show in the list
        // of names.
        legacy->setValue(u"download_rules"_qs, QVariantHash {{u"old"_qs, QVariantHash {{u"name"_qs, u"old"_qs}}}});
        legacy->sync();
    }
    QVERIFY(writeFile(rulesFilePath(), content));
    // Taken before startRSS(), because the rules are loaded while the downloader starts.
    const int logId = LogProbe::lastId();
    startRSS();

    QStringList names;
    for (const AutoDownloadRule &rule : AutoDownloader::instance()->rules())
        names.append(rule.name());
    names.sort();
    QCOMPARE(names, rules);

    if (!critical.isEmpty())
    {
        QVERIFY(logged(critical, logId, Log::CRITICAL));
        // the file is kept before anything replaces it
        QCOMPARE(readFile(rulesFilePath() + u".bad"), content);
        // A new rule makes the downloader write its file again, which replaces the broken content;
        // the copy must survive that.
        AutoDownloader::instance()->setRule(AutoDownloadRule(u"new"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"new\""), 5000);
        QCOMPARE(readFile(rulesFilePath() + u".bad"), content);
    }
    else
    {
        QVERIFY(!QFile::exists(rulesFilePath() + u".bad"));
    }
}

void tst_RSSAutoDownloader::legacyRules()
{
    {
        const std::unique_ptr<QSettings> legacy = Profile::instance()->openSettings(u"Fernwhistle-rss"_qs);
        // init() has removed the current rules file, so the old settings are used. The entry
        // without a name is dropped, which leaves one rule, and must_contain becomes mustContain.
        legacy->setValue(u"download_rules"_qs, QVariantHash {
            {u"old"_qs, QVariantHash {{u"name"_qs, u"old"_qs}, {u"must_contain"_qs, u"Show"_qs}, {u"enabled"_qs, true}}}
            , {u"noname"_qs, QVariantHash {{u"must_contain"_qs, u"x"_qs}}}});
        legacy->sync();
    }
    startRSS();
    QCOMPARE(AutoDownloader::instance()->rules().size(), 1);
    QCOMPARE(AutoDownloader::instance()->ruleByName(u"old"_qs).mustContain(), u"Show"_qs);
    // The imported rule is also written to the current file, without waiting for a further change.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"old\""), 5000);
}

void tst_RSSAutoDownloader::magnetArticle()
{
    QVERIFY(writeFile(m_www + u"/magnet.xml", RSSFixtures::feedWithEnclosures({{u"Show S01E01"_qs, MAGNET}}, u"Shows"_qs)));
    startRSS();

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    rule.setAffectedFeeds({url(u"magnet.xml"_qs)});
    rule.setAssignedCategory(u"tv"_qs);
    // With the smart filter on, the episode found in the title is recorded: S01E01 becomes "1x1",
    // without leading zeros.
    rule.setUseSmartFilter(true);
    AutoDownloader::instance()->setRule(rule);

    RSS::Article *article = waitForArticle(url(u"magnet.xml"_qs), 1);
    QVERIFY(article);
    // The downloader marks the article as read once its torrent is taken, so this covers the whole
    // way from feed to session.
    QTRY_VERIFY_WITH_TIMEOUT(article->isRead(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(BitTorrent::Session::instance()->torrents().size(), 1, 10000);
    QCOMPARE(BitTorrent::Session::instance()->torrents().first()->category(), u"tv"_qs);

    // the match is recorded and saved within the delay
    QCOMPARE(AutoDownloader::instance()->ruleByName(u"tv"_qs).previouslyMatchedEpisodes(), QStringList {u"1x1"_qs});
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"1x1\""), 8000);
}

void tst_RSSAutoDownloader::torrentFromFeedServer()
{
    const QString savePath = m_root.path() + u"/tv-saves"_qs;
    QVERIFY(writeFile(m_www + u"/url.xml", RSSFixtures::feedWithEnclosures({{u"Show S02E03"_qs, url(u"show.torrent"_qs)}})));
    QVERIFY(writeFile(m_www + u"/show.torrent", m_fixture));
    startRSS();

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    rule.setAffectedFeeds({url(u"url.xml"_qs)});
    rule.setSavePath(Path(savePath));
    rule.setAssignedCategory(u"tv"_qs);
    AutoDownloader::instance()->setRule(rule);
    // The save of the new rule has to be over before the file is copied, or it would be mistaken
    // for the save of the match further down.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"tv\""), 5000);
    const QByteArray storedBefore = readFile(rulesFilePath());

    RSS::Article *article = waitForArticle(url(u"url.xml"_qs), 1);
    QVERIFY(article);
    BitTorrent::Session *session = BitTorrent::Session::instance();
    QTRY_COMPARE_WITH_TIMEOUT(session->torrents().size(), 1, 15000);
    BitTorrent::Torrent *torrent = session->torrents().first();
    // The matching id shows that the torrent was built from the file the server sent.
    QCOMPARE(torrent->id().toString(), m_fixtureHash);
    QCOMPARE(torrent->category(), u"tv"_qs);
    QCOMPARE(torrent->savePath(), Path(savePath));
    QTRY_VERIFY_WITH_TIMEOUT(article->isRead(), 10000);

    // the new last match reaches the file after the save delay
    QVERIFY(readFile(rulesFilePath()) == storedBefore);
    // The first read above must still find the old content; this one waits long enough for the
    // delayed save.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()) != storedBefore, 8000);
    const QJsonObject stored = QJsonDocument::fromJson(readFile(rulesFilePath())).object();
    // The last match is the article's own date, not the time of the download; a clock reading
    // could not give this fixed day.
    QCOMPARE(stored.value(u"tv").toObject().value(u"lastMatch").toString(), u"01 Jan 2024 10:00:00 +0000"_qs);
}

void tst_RSSAutoDownloader::failedDownloadsRecordNothing()
{
    QVERIFY(writeFile(m_www + u"/fail.xml", RSSFixtures::feedWithEnclosures({{u"Show S03E04"_qs, url(u"show.torrent"_qs)}})));
    startRSS();

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    rule.setAffectedFeeds({url(u"fail.xml"_qs)});
    // The smart filter and the ignore window each leave a trace after a match, an episode and a
    // date. With both on, either one recorded too early shows up below.
    rule.setUseSmartFilter(true);
    rule.setIgnoreDays(5);
    AutoDownloader::instance()->setRule(rule);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(rulesFilePath()).contains("\"tv\""), 5000);
    BitTorrent::Session *session = BitTorrent::Session::instance();

    // 404
    int logId = LogProbe::lastId();
    // init() has removed show.torrent, so the server has nothing to send for the link.
    RSS::Article *article = waitForArticle(url(u"fail.xml"_qs), 1);
    QVERIFY(article);
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::count(u"show.torrent"_qs, logId, Log::WARNING) > 0, 10000);

    // an HTML page where the torrent should be
    QVERIFY(writeFile(m_www + u"/show.torrent", "<html><body>Log in first</body></html>"));
    // A fresh id, so that the warnings from the 404 don't count for this step.
    logId = LogProbe::lastId();
    AutoDownloadRule changed = AutoDownloader::instance()->ruleByName(u"tv"_qs);
    // The title doesn't contain this text, so the rule still matches; it only has to differ, since
    // setRule() ignores an equal rule.
    changed.setMustNotContain(u"nothing-like-this"_qs);
    AutoDownloader::instance()->setRule(changed);  // requeues the unread article
    // the session's line for a body that is no torrent names the loader's reason
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::count(u"Failed to load torrent. Reason: "_qs, logId, Log::WARNING) > 0, 10000);

    QVERIFY(session->torrents().isEmpty());
    QVERIFY(!article->isRead());
    // Read from the downloader as well as from the file, since a match would reach the file only
    // after the save delay.
    const AutoDownloadRule inMemory = AutoDownloader::instance()->ruleByName(u"tv"_qs);
    QVERIFY(!inMemory.lastMatch().isValid());
    QVERIFY(inMemory.previouslyMatchedEpisodes().isEmpty());
    const QJsonObject storedRule = QJsonDocument::fromJson(readFile(rulesFilePath())).object().value(u"tv").toObject();
    QCOMPARE(storedRule.value(u"lastMatch").toString(), QString());
    QCOMPARE(storedRule.value(u"previouslyMatchedEpisodes").toArray().size(), 0);

    // once the file is there, a change requeues it and it is added
    QVERIFY(writeFile(m_www + u"/show.torrent", m_fixture));
    AutoDownloadRule again = AutoDownloader::instance()->ruleByName(u"tv"_qs);
    // Again a new text: setting the same one as before would change nothing and requeue nothing.
    again.setMustNotContain(u"still-nothing"_qs);
    AutoDownloader::instance()->setRule(again);
    QTRY_COMPARE_WITH_TIMEOUT(session->torrents().size(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(article->isRead(), 10000);
    // Now that the torrent has been added, S03E04 is recorded as "3x4".
    QCOMPARE(AutoDownloader::instance()->ruleByName(u"tv"_qs).previouslyMatchedEpisodes(), QStringList {u"3x4"_qs});
}

void tst_RSSAutoDownloader::ignoreDaysWithinOneRefresh()
{
    // three episodes, an hour apart, arrive in one refresh
    QVERIFY(writeFile(m_www + u"/three.xml", RSSFixtures::feedWithEnclosures({
        {u"Show S01E01"_qs, url(u"ep1.torrent"_qs)}, {u"Show S01E02"_qs, url(u"ep2.torrent"_qs)}
        , {u"Show S01E03"_qs, url(u"ep3.torrent"_qs)}})));
    // The three names serve the same torrent, so the session would hold one even if all were
    // downloaded. That is why the requests are checked further down.
    for (const QString &name : {u"ep1.torrent"_qs, u"ep2.torrent"_qs, u"ep3.torrent"_qs})
        QVERIFY(writeFile(m_www + u'/' + name, m_fixture));
    startRSS();

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    rule.setAffectedFeeds({url(u"three.xml"_qs)});
    // After a match, articles dated within five days of it are passed over; these three lie only
    // hours apart.
    rule.setIgnoreDays(5);
    AutoDownloader::instance()->setRule(rule);
    // Forgets earlier requests, so that the list read below belongs to this refresh.
    m_server.clear();

    QVERIFY(waitForArticle(url(u"three.xml"_qs), 3));
    BitTorrent::Session *session = BitTorrent::Session::instance();
    QTRY_COMPARE_WITH_TIMEOUT(session->torrents().size(), 1, 15000);
    const RSS::Feed *feed = RSS::Session::instance()->feedByURL(url(u"three.xml"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(feed->articleByGUID(u"g0"_qs)->isRead(), 10000);

    // the first is taken; the others fall in its window although its
    // download was still on its way when they were tried
    QStringList torrentRequests;
    for (const QString &request : m_server.requests())
    {
        if (request.endsWith(u".torrent"))
            torrentRequests.append(request);
    }
    QCOMPARE(torrentRequests, QStringList {u"/ep1.torrent"_qs});
    // Passed over is not the same as handled: the two articles stay unread.
    QVERIFY(!feed->articleByGUID(u"g1"_qs)->isRead());
    QVERIFY(!feed->articleByGUID(u"g2"_qs)->isRead());
    // The window is counted from the date of the first article, the one that was taken.
    QCOMPARE(AutoDownloader::instance()->ruleByName(u"tv"_qs).lastMatch()
        , QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
}

// A torrent link on the feeds' own server that takes the request and never
// answers: the other feed of that server waits behind it in the server's
// queue only for the link's time limit, and the pending download no longer
// holds the rule's ignore window closed once it has failed.
void tst_RSSAutoDownloader::stalledTorrentFreesItsServer()
{
    // The empty marker file beside the name makes the server hold back its answer for
    // stalled.torrent.
    QVERIFY(writeFile(m_www + u"/stalled.torrent.stall"_qs, ""));
    QVERIFY(writeFile(m_www + u"/first.xml"_qs, RSSFixtures::feedWithEnclosures({{u"Show S01E01"_qs, url(u"stalled.torrent"_qs)}})));
    QVERIFY(writeFile(m_www + u"/second.xml"_qs, RSSFixtures::feedWithEnclosures({{u"Show S01E02"_qs, url(u"show.torrent"_qs)}})));
    QVERIFY(writeFile(m_www + u"/show.torrent"_qs, m_fixture));
    // Shortens the limit to 2 s before any download begins; the waits of 15 s below leave room for
    // it to run out.
    Net::DownloadManager::instance()->setLongestTransferForTesting(std::chrono::milliseconds(2000));
    startRSS();

    AutoDownloadRule rule {u"tv"_qs};
    rule.setMustContain(u"Show"_qs);
    rule.setAffectedFeeds({url(u"first.xml"_qs), url(u"second.xml"_qs)});
    rule.setIgnoreDays(5);
    AutoDownloader::instance()->setRule(rule);
    m_server.clear();

    const int logId = LogProbe::lastId();
    RSS::Session *rss = RSS::Session::instance();
    QVERIFY(waitForArticle(url(u"first.xml"_qs), 1));
    // The second feed may be added only when the stalled request has reached the server, or it
    // could get ahead in the queue and prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests().contains(u"/stalled.torrent"_qs), 10000);
    QVERIFY(rss->addFeed(url(u"second.xml"_qs), u"second"_qs));
    RSS::Feed *second = rss->feedByURL(url(u"second.xml"_qs));
    second->refresh();

    // the stalled link is given up and named; the feed behind it loads, and
    // its episode, inside the window of the failed one, is taken
    QTRY_VERIFY_WITH_TIMEOUT(logged(u"Stopped the download of \"%1\": it took longer than its time limit of 2 s"_qs
        .arg(url(u"stalled.torrent"_qs)), logId, Log::WARNING), 15000);
    QTRY_VERIFY_WITH_TIMEOUT((second->articles().size() == 1) && !second->isLoading(), 15000);
    BitTorrent::Session *session = BitTorrent::Session::instance();
    // S01E02 is taken although it lies within five days of S01E01: a failed download leaves no
    // last match, so the window is open again.
    QTRY_COMPARE_WITH_TIMEOUT(session->torrents().size(), 1, 15000);
    QCOMPARE(session->torrents().first()->id().toString(), m_fixtureHash);
    // The failed article stays unread, so a later rule change can queue it again.
    QVERIFY(!rss->feedByURL(url(u"first.xml"_qs))->articles().first()->isRead());
    QVERIFY(QFile::remove(m_www + u"/stalled.torrent.stall"_qs));
}

void tst_RSSAutoDownloader::unsupportedAddresses()
{
    // a real local .torrent, which must never be opened nor deleted
    const QString localTorrent = m_root.path() + u"/local/show.torrent"_qs;
    QVERIFY(writeFile(localTorrent, m_fixture));
    // With this setting a .torrent that had been opened as a local file would also be deleted, so
    // the file check below catches both mistakes.
    SettingsStorage::instance()->setValue(u"Core/AutoDeleteAddedTorrentFile"_qs, u"Always"_qs);

    QVERIFY(writeFile(m_www + u"/local.xml", RSSFixtures::feedWithEnclosures({{u"Local path"_qs, localTorrent}
        , {u"File URL"_qs, u"file://"_qs + localTorrent}})));
    startRSS();
    AutoDownloadRule rule {u"all"_qs};
    // Without a text to look for, the rule matches both titles, so both addresses are tried.
    rule.setAffectedFeeds({url(u"local.xml"_qs)});
    const int logId = LogProbe::lastId();
    AutoDownloader::instance()->setRule(rule);

    RSS::Article *article = waitForArticle(url(u"local.xml"_qs), 2);
    QVERIFY(article);
    // One warning for the bare path and one for the file URL.
    QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(u"skipped: unsupported torrent address."_qs, logId, Log::WARNING), 2, 10000);
    QVERIFY(logged(u"RSS article \"Local path\" of feed \"shows\" skipped: unsupported torrent address."_qs, logId, Log::WARNING));
    QVERIFY(BitTorrent::Session::instance()->torrents().isEmpty());
    QCOMPARE(readFile(localTorrent), m_fixture);
    for (const RSS::Article *a : RSS::Session::instance()->feedByURL(url(u"local.xml"_qs))->articles())
        QVERIFY(!a->isRead());
    QVERIFY(AutoDownloader::instance()->ruleByName(u"all"_qs).previouslyMatchedEpisodes().isEmpty());
    // The settings outlive the test, so the option is taken out again for the next one.
    SettingsStorage::instance()->remove(u"Core/AutoDeleteAddedTorrentFile"_qs);

    // A feed address is refused when it is added, before any request: http and https are the only
    // schemes allowed.
    QCOMPARE(RSS::Session::instance()->addFeed(u"file://"_qs + localTorrent, u"x"_qs).error()
        , u"RSS feed URL must use http or https: file://%1."_qs.arg(localTorrent));
}

void tst_RSSAutoDownloader::shutdownKeepsChanges()
{
    QVERIFY(writeFile(m_www + u"/keep.xml", RSSFixtures::feedWithEnclosures({{u"Keep me"_qs, MAGNET}})));
    // With processing off the downloader leaves the article alone, so the read mark found at the
    // end comes from markAsRead() below.
    SettingsStorage::instance()->setValue(u"RSS/AutoDownloader/EnableProcessing"_qs, false);
    startRSS();
    AutoDownloader::instance()->setRule(AutoDownloadRule(u"r"_qs));
    RSS::Article *article = waitForArticle(url(u"keep.xml"_qs), 1);
    QVERIFY(article);
    // The article file is named after the feed's id: its 16 bytes as 32 hex digits, without dashes
    // or braces.
    const QString hex = QString::fromLatin1(RSS::Session::instance()->feedByURL(url(u"keep.xml"_qs))->uid().toRfc4122().toHex());
    const QString articleFile = profileFolderPath(ProfileFolder::Data).toString() + u"/rss/articles/" + hex + u".json";
    // Waits for the first save of the articles, so that what follows is a second, still pending
    // change.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(articleFile).contains("Keep me"), 5000);

    // both wait for a delayed save; the clean-up order deletes both at once
    AutoDownloadRule changed = AutoDownloader::instance()->ruleByName(u"r"_qs);
    changed.setMustContain(u"changed"_qs);
    AutoDownloader::instance()->setRule(changed);
    article->markAsRead();
    stopRSS();

    // There is no waiting here: deleting the objects must have written the pending changes, as
    // nothing is left to save them later.
    QCOMPARE(QJsonDocument::fromJson(readFile(rulesFilePath())).object().value(u"r").toObject()
        .value(u"mustContain").toString(), u"changed"_qs);
    QVERIFY(readFile(articleFile).contains("\"isRead\": true"));
}

void tst_RSSAutoDownloader::unusableStorage()
{
    // the RSS configuration folder is a plain file: RSS cannot start, the
    // program runs on without it
    AppFrameTest::ProfileFixture fixture {QStringLiteral(FWH_TEST_PROGRAM)};
    QVERIFY(fixture.putLoopbackSettings());
    // writeFile() creates the configuration folder and then puts a plain file where the rss folder
    // should go, so that folder can't be made.
    QVERIFY(writeFile(fixture.configFolder() + u"/rss"_qs, "not a folder"));
    QProcess program;
    fixture.start(program);
    QVERIFY(fixture.waitUntilWebUI(program));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(fixture.logFile()).contains("Couldn't start RSS. Error:"), 10000);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, fixture.webUIPort());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // The answer may arrive in pieces, so each try adds what has come in since the last one and
    // looks at the start again.
    QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).startsWith("HTTP/1.1 200"), 10000);

    // The program must also end in order without RSS: asked to stop by a signal, it has to return
    // 0.
    fixture.stop(program, SIGTERM);
    QCOMPARE(program.exitCode(), 0);
}

// Gives the tests an event loop without a display, which the timers, sockets and QTRY checks need.
QTEST_GUILESS_MAIN(tst_RSSAutoDownloader)
#include "tst_rssautodownloader.moc"
