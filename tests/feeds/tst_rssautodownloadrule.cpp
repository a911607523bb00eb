// Matching and the stored forms of auto-download rules. The smart episode
// filter reads its pattern from the auto-downloader, so a real session and
// auto-downloader run on a temporary profile.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "feeds/rssarticle.h"
#include "feeds/rssautodownloader.h"
#include "feeds/rssautodownloadrule.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/portreservation.h"
#include "support/sessiontestservices.h"

using RSS::AutoDownloadRule;
using RSS::AutoDownloader;

namespace
{
    // Builds the hash that matches() and accepts() take. The default argument is evaluated at each
    // call, so a title given alone is dated at that moment; ignoreDays() passes its own dates, one
    // of them invalid.
    QVariantHash article(const QString &title, const QDateTime &date = QDateTime::currentDateTimeUtc())
    {
        return {{RSS::Article::KeyTitle, title}, {RSS::Article::KeyDate, date}};
    }

    // Text that does not parse gives an empty object and no error, so a typo in a row of
    // jsonForm_data() would read as a rule without keys.
    QJsonObject json(const QByteArray &text)
    {
        return QJsonDocument::fromJson(text).object();
    }
}

class tst_RSSAutoDownloadRule final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void expressions_data();
    void expressions();
    void episodeFilter_data();
    void episodeFilter();
    void validEpisodeFilter_data();
    void validEpisodeFilter();
    void episodeIdentifier_data();
    void episodeIdentifier();
    void smartFilter();
    void invalidSmartFilterLeftOut();
    void ignoreDays();
    void jsonForm_data();
    void jsonForm();
    void jsonRoundTrip();
    void legacyForm();
    void sharingAndEquality();

private:
    // As a member it outlives cleanupTestCase(), so the directory is removed only after the
    // session has stopped.
    QTemporaryDir m_root;
    // Null until initTestCase() has the session running. The test functions share this one object,
    // so a function that changes its filters or repack setting has to put back what later ones
    // rely on.
    AutoDownloader *m_autoDownloader = nullptr;
};

// The steps build on each other: directory, services, settings, session, and last the
// auto-downloader. A failed QVERIFY returns at once, and QTest then skips the test functions.
void tst_RSSAutoDownloadRule::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    SessionTestServices::storeLoopbackSettings(PortReservation::reserveUntilExit());
    QVERIFY(SessionTestServices::startSession());
    m_autoDownloader = new AutoDownloader;
}

void tst_RSSAutoDownloadRule::cleanupTestCase()
{
    // The auto-downloader goes first, while the session it was created under still runs. If
    // initTestCase() returned early the pointer is null, and deleting null does nothing.
    delete m_autoDownloader;
    SessionTestServices::stop();
}

void tst_RSSAutoDownloadRule::expressions_data()
{
    QTest::addColumn<bool>("useRegex");
    QTest::addColumn<QString>("mustContain");
    QTest::addColumn<QString>("mustNotContain");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("expected");

    QTest::newRow("no condition") << false << u""_qs << u""_qs << u"anything"_qs << true;
    // A bar splits wildcard text into alternatives, here two empty ones. An empty alternative in
    // must-contain fits every title, while in the "a||b" row below it makes must-not-contain
    // reject the title.
    QTest::newRow("only bars pass all") << false << u"|"_qs << u""_qs << u"anything"_qs << true;
    // Blanks separate tokens that all have to occur, in any order: "foo only" in the next row
    // fails because bar is absent.
    QTest::newRow("wildcard tokens any order and case") << false << u"foo bar"_qs << u""_qs << u"Bar and FOO"_qs << true;
    QTest::newRow("wildcard token missing") << false << u"foo bar"_qs << u""_qs << u"foo only"_qs << false;
    QTest::newRow("star stops at slash") << false << u"a*b"_qs << u""_qs << u"a/b"_qs << false;
    QTest::newRow("star") << false << u"a*b"_qs << u""_qs << u"axxb"_qs << true;
    QTest::newRow("wildcard alternatives") << false << u"720p|1080p"_qs << u""_qs << u"Show 1080p"_qs << true;
    // In regex mode the bar belongs to the expression and nothing is split. The title has 720P in
    // upper case, so this also pins that case is ignored.
    QTest::newRow("regex alternation is one expression") << true << u"720p|1080p"_qs << u""_qs << u"Show 720P"_qs << true;
    QTest::newRow("regex no match") << true << u"^Show$"_qs << u""_qs << u"Show 720p"_qs << false;
    // The title meets must-contain as well, so the row shows that the exclusion wins.
    QTest::newRow("must not contain") << false << u"Show"_qs << u"720p"_qs << u"Show 720p"_qs << false;
    // The parts are "a", an empty one and "b". The title holds neither letter, so the empty part
    // alone causes the rejection.
    QTest::newRow("empty part fails must not") << false << u""_qs << u"a||b"_qs << u"zzz"_qs << false;
    // The title equals the pattern text, so a fallback to plain text search would match here and
    // fail the row.
    QTest::newRow("invalid regex never matches") << true << u"(unclosed"_qs << u""_qs << u"(unclosed"_qs << false;
}

void tst_RSSAutoDownloadRule::expressions()
{
    QFETCH(bool, useRegex);
    QFETCH(QString, mustContain);
    QFETCH(QString, mustNotContain);
    QFETCH(QString, title);
    QFETCH(bool, expected);

    AutoDownloadRule rule {u"r"_qs};
    rule.setUseRegex(useRegex);
    rule.setMustContain(mustContain);
    rule.setMustNotContain(mustNotContain);
    QCOMPARE(rule.matches(article(title)), expected);
    // The getter has to return the text as it was entered, bars included, however matching splits
    // it.
    QCOMPARE(rule.mustContain(), mustContain);
}

void tst_RSSAutoDownloadRule::episodeFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("expected");

    // A filter is a season, an x, and parts that each end in a semicolon. The first rows show that
    // S01E02, s1.e2 and 1x02 all count as season 1, episode 2.
    QTest::newRow("1x2 S01E02") << u"1x2;"_qs << u"Show S01E02"_qs << true;
    QTest::newRow("1x2 dotted") << u"1x2;"_qs << u"show.s1.e2.720p"_qs << true;
    QTest::newRow("1x2 1x02") << u"1x2;"_qs << u"Show 1x02"_qs << true;
    QTest::newRow("1X2 upper") << u"1X2;"_qs << u"Show S01E02"_qs << true;
    // The episode number has to be read whole: E20 begins with a 2 but is not episode 2.
    QTest::newRow("1x2 not E20") << u"1x2;"_qs << u"Show S01E20"_qs << false;
    QTest::newRow("1x2 not S02") << u"1x2;"_qs << u"Show S02E02"_qs << false;
    // The season is read whole too. S10 begins with the wanted 1 and S11 ends with it, and neither
    // is season 1.
    QTest::newRow("1x2 not S10E02") << u"1x2;"_qs << u"Show S10E02"_qs << false;
    QTest::newRow("1x2 not S11E2") << u"1x2;"_qs << u"Show S11E2"_qs << false;
    QTest::newRow("open range start") << u"2x10-;"_qs << u"Show S02E10"_qs << true;
    QTest::newRow("open range inside") << u"2x10-;"_qs << u"Show S02E15"_qs << true;
    // An open range runs on into later seasons from their first episode: S03E01 passes "2x10-"
    // although 1 is below 10.
    QTest::newRow("open range next season") << u"2x10-;"_qs << u"Show S03E01"_qs << true;
    QTest::newRow("open range before") << u"2x10-;"_qs << u"Show S02E09"_qs << false;
    QTest::newRow("closed range") << u"1x3-5;"_qs << u"Show 1x04"_qs << true;
    QTest::newRow("closed range outside") << u"1x3-5;"_qs << u"Show 1x06"_qs << false;
    // Episode 4 lies between the two numbers, but a range whose start exceeds its end matches
    // nothing.
    QTest::newRow("reversed range ignored") << u"1x5-3;"_qs << u"Show S01E04"_qs << false;
    QTest::newRow("no semicolon rejects all") << u"1x2"_qs << u"Show S01E02"_qs << false;
    // Zeros in front carry no meaning on either side: 01x007 and S01E07 are both season 1, episode
    // 7.
    QTest::newRow("leading zeros") << u"01x007;"_qs << u"Show S01E07"_qs << true;
    // The season is written once and holds for later parts, so "4" means 1x4.
    QTest::newRow("several parts") << u"1x2;4;"_qs << u"Show S01E04"_qs << true;
}

void tst_RSSAutoDownloadRule::episodeFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, title);
    QFETCH(bool, expected);

    // No other condition is set, so the episode filter alone decides the result.
    AutoDownloadRule rule {u"r"_qs};
    rule.setEpisodeFilter(filter);
    QCOMPARE(rule.matches(article(title)), expected);
}

void tst_RSSAutoDownloadRule::validEpisodeFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("valid");

    // An empty filter is valid because it stands for no restriction. A single blank, in the last
    // row, is not the same thing and fails.
    QTest::newRow("none") << QString() << true;
    QTest::newRow("one episode") << u"1x2;"_qs << true;
    QTest::newRow("upper X") << u"1X2;"_qs << true;
    QTest::newRow("ranges and parts") << u"1x2-5;7;9-;"_qs << true;
    QTest::newRow("empty parts") << u"1x2;;3;"_qs << true;
    // Validity concerns the form only: "1x5-3;" reads, yet episodeFilter_data() shows that it does
    // not let S01E04 through.
    QTest::newRow("reversed range reads") << u"1x5-3;"_qs << true;
    QTest::newRow("no final semicolon") << u"1x2-5;3x-"_qs << false;
    // Only the first part may carry a season. This text ends in a semicolon, so the second "3x" is
    // what makes it invalid.
    QTest::newRow("season in a part") << u"1x2-5;3x-;"_qs << false;
    QTest::newRow("no season") << u"x2;"_qs << false;
    QTest::newRow("five-digit season") << u"12345x2;"_qs << false;
    QTest::newRow("word") << u"1xtwo;"_qs << false;
    QTest::newRow("double dash") << u"1x2--5;"_qs << false;
    QTest::newRow("blank") << u" "_qs << false;
}

void tst_RSSAutoDownloadRule::validEpisodeFilter()
{
    QFETCH(QString, filter);
    QFETCH(bool, valid);

    QCOMPARE(AutoDownloadRule::isValidEpisodeFilter(filter), valid);
    // a filter that does not read lets no title through
    if (!filter.isEmpty() && !filter.endsWith(u';'))
    {
        // The rows "1x2-5;3x-" and the blank get here. S01E02 lies inside the first part, 1x2-5,
        // so a match would mean that the readable half had been used on its own.
        AutoDownloadRule rule {u"r"_qs};
        rule.setEpisodeFilter(filter);
        QVERIFY(!rule.matches(article(u"Show S01E02"_qs)));
    }
}

void tst_RSSAutoDownloadRule::episodeIdentifier_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    // Zeros are dropped, S01E05 giving 1x5, so different spellings of an episode share one
    // identifier and can be recognised as repeats.
    QTest::newRow("SxxEyy") << u"Show S01E05 720p"_qs << u"1x5"_qs;
    QTest::newRow("NxNN") << u"Show 2x07"_qs << u"2x7"_qs;
    // Dates keep their text, separators and order included, so 2023-01-05 and 05.01.2023 remain
    // two different identifiers.
    QTest::newRow("date") << u"News 2023-01-05"_qs << u"2023-01-05"_qs;
    QTest::newRow("date day first") << u"News 05.01.2023"_qs << u"05.01.2023"_qs;
    // Letters touch 12x34 on both sides, so there is no boundary and no identifier.
    QTest::newRow("inside a word") << u"abc12x34def"_qs << QString();
    // An underscore counts as a word character, so a plain word boundary would not be found next
    // to it; the expression has to name it separately.
    QTest::newRow("underscore boundary") << u"Show_S01E05_x"_qs << u"1x5"_qs;
    // the leftmost match wins: a resolution before the episode is taken
    QTest::newRow("resolution first") << u"Show 1920x1080 S01E05"_qs << u"1920x1080"_qs;
    QTest::newRow("nothing") << u"Show"_qs << QString();
}

void tst_RSSAutoDownloadRule::episodeIdentifier()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(RSS::episodeIdentifier(title), expected);
}

void tst_RSSAutoDownloadRule::smartFilter()
{
    // The filter gets a group of its own, inside an outer group between two boundaries. Each
    // boundary accepts an underscore or a word boundary.
    QCOMPARE(AutoDownloader::computeSmartEpisodeRegex({u"x(\\d)"_qs}), u"(?:_|\\b)(?:(?:x(\\d)))(?:_|\\b)"_qs);
    // Four filters and repacks switched on are the values of a fresh profile; no earlier test
    // function changes them.
    QCOMPARE(m_autoDownloader->smartEpisodeFilters().size(), 4);
    QVERIFY(m_autoDownloader->downloadRepacks());

    AutoDownloadRule rule {u"smart"_qs};
    rule.setUseSmartFilter(true);

    // With repacks off an episode is taken once: the plain release records 1x5, and the REPACK of
    // the same episode is refused.
    m_autoDownloader->setDownloadRepacks(false);
    QVERIFY(rule.accepts(article(u"Show S01E05"_qs)));
    QCOMPARE(rule.previouslyMatchedEpisodes(), QStringList {u"1x5"_qs});
    QVERIFY(!rule.accepts(article(u"Show.S01E05.REPACK"_qs)));

    m_autoDownloader->setDownloadRepacks(true);
    // With repacks on this title passes although 1x5 is known, because 1x5-REPACK is not yet in
    // the list.
    QVERIFY(rule.accepts(article(u"Show.S01E05.REPACK"_qs)));
    // A repack appends its marked form and then the plain one again. The list keeps order and
    // repeats, so 1x5 stands in it twice.
    QCOMPARE(rule.previouslyMatchedEpisodes(), (QStringList {u"1x5"_qs, u"1x5-REPACK"_qs, u"1x5"_qs}));
    // The show's name plays no part in the record: "Other" also yields 1x5-REPACK, and the
    // lower-case word counts the same.
    QVERIFY(!rule.accepts(article(u"Other.S01E05.repack"_qs)));
    QVERIFY(!rule.accepts(article(u"Show S01E05 again"_qs)));

    // both words block later releases with one of them
    QVERIFY(rule.accepts(article(u"Show S01E06 REPACK PROPER"_qs)));  // new episode
    QVERIFY(rule.accepts(article(u"Show S01E07"_qs)));
    QVERIFY(rule.accepts(article(u"Show S01E07 PROPER REPACK"_qs)));
    // After the plain S01E07 alone a REPACK would still pass, as it did for S01E05. The refusals
    // here come from the title accepted just before.
    QVERIFY(!rule.accepts(article(u"Show S01E07 PROPER"_qs)));
    QVERIFY(!rule.accepts(article(u"Show S01E07 REPACK"_qs)));

    // a title without an episode passes and records nothing
    const QStringList before = rule.previouslyMatchedEpisodes();
    QVERIFY(rule.accepts(article(u"Show special"_qs)));
    QCOMPARE(rule.previouslyMatchedEpisodes(), before);

    // matches alone records nothing
    AutoDownloadRule fresh {u"fresh"_qs};
    fresh.setUseSmartFilter(true);
    // The match has to succeed first; otherwise the empty list below could simply come from a
    // rejected title.
    QVERIFY(fresh.matches(article(u"Show S02E01"_qs)));
    QVERIFY(fresh.previouslyMatchedEpisodes().isEmpty());
}

// A pattern that does not compile would match nothing, and the filter would
// then take every episode again.
void tst_RSSAutoDownloadRule::invalidSmartFilterLeftOut()
{
    // Kept so that the last line can restore them for the functions that run later on the same
    // auto-downloader.
    const QStringList defaults = m_autoDownloader->smartEpisodeFilters();
    // Looks only at messages logged after the given id, so earlier steps do not count. The callers
    // compare with exactly 1, which catches a missing warning as well as a doubled one.
    const auto warningsSince = [](const int lastId, const QString &text)
    {
        int count = 0;
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(lastId))
            count += ((msg.type == Log::WARNING) && msg.message.contains(text)) ? 1 : 0;
        return count;
    };

    QVERIFY(AutoDownloader::smartEpisodeFiltersError(defaults).isEmpty());
    QVERIFY(AutoDownloader::smartEpisodeFiltersError({u"s(\\d+"_qs})
        .startsWith(u"The smart episode filter \"s(\\d+\" is no valid regular expression: "_qs));
    // Each pattern compiles alone, but joined into one expression they would define the group name
    // n twice. The check therefore has to cover the combination too.
    QVERIFY(!AutoDownloader::smartEpisodeFiltersError({u"(?<n>a)"_qs, u"(?<n>b)"_qs}).isEmpty());

    // An empty log has no last entry to read, so -1 stands for "before the first message".
    int lastId = Logger::instance()->messagesAfter(-1).isEmpty() ? -1 : Logger::instance()->messagesAfter(-1).last().id;
    m_autoDownloader->setSmartEpisodeFilters({u"s(\\d+"_qs, u"(\\d+)x(\\d+)"_qs});
    QCOMPARE(warningsSince(lastId, u"RSS: smart episode filter \"s(\\d+\" is left out: "_qs), 1);
    AutoDownloadRule rule {u"left out"_qs};
    rule.setUseSmartFilter(true);
    QVERIFY(rule.accepts(article(u"Show 1x05"_qs)));
    // The refusal proves that the remaining pattern is in use: had no pattern matched, the title
    // would count as having no episode and pass again.
    QVERIFY(!rule.accepts(article(u"Show 1x05"_qs)));

    // with none left the defaults stand in
    lastId = Logger::instance()->messagesAfter(-1).last().id;
    m_autoDownloader->setSmartEpisodeFilters({u"(?<"_qs});
    QCOMPARE(warningsSince(lastId, u"the default filters are used instead"_qs), 1);
    AutoDownloadRule other {u"defaults"_qs};
    other.setUseSmartFilter(true);
    // The NxNN pattern set earlier cannot read S01E05, so refusing the repeat below shows that the
    // defaults are really active.
    QVERIFY(other.accepts(article(u"Show S01E05"_qs)));
    QVERIFY(!other.accepts(article(u"Show S01E05"_qs)));

    m_autoDownloader->setSmartEpisodeFilters(defaults);
}

void tst_RSSAutoDownloadRule::ignoreDays()
{
    const QDateTime lastMatch {QDate(2024, 3, 10), QTime(12, 0), Qt::UTC};
    AutoDownloadRule rule {u"days"_qs};
    rule.setIgnoreDays(2);
    rule.setLastMatch(lastMatch);

    // Two days after 10 March 12:00 is 12 March 12:00. One minute earlier is still ignored; the
    // exact moment already matches.
    QVERIFY(!rule.matches(article(u"a"_qs, QDateTime(QDate(2024, 3, 12), QTime(11, 59), Qt::UTC))));
    QVERIFY(rule.matches(article(u"a"_qs, QDateTime(QDate(2024, 3, 12), QTime(12, 0), Qt::UTC))));
    // An article without a valid date cannot be placed after the waiting time, so it is refused.
    QVERIFY(!rule.matches(article(u"a"_qs, QDateTime())));

    const QDateTime later {QDate(2024, 4, 1), QTime(8, 30), Qt::UTC};
    QVERIFY(rule.accepts(article(u"a"_qs, later)));
    // The last match becomes the article's own date, not the time of the call.
    QCOMPARE(rule.lastMatch(), later);
}

void tst_RSSAutoDownloadRule::jsonForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("layout");  // "" unset
    QTest::addColumn<QStringList>("feeds");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty object") << QByteArray("{}") << QString() << QStringList() << true;
    QTest::newRow("createSubfolder false") << QByteArray(R"({"createSubfolder": false})") << u"NoSubfolder"_qs << QStringList() << true;
    QTest::newRow("createSubfolder true") << QByteArray(R"({"createSubfolder": true})") << u"Original"_qs << QStringList() << true;
    // The layout name takes precedence over createSubfolder, which alone would give NoSubfolder.
    // An unknown name falls back to Original, whereas the empty name in the next row leaves the
    // layout unset.
    QTest::newRow("unknown layout name") << QByteArray(R"({"torrentContentLayout": "Nope", "createSubfolder": false})")
        << u"Original"_qs << QStringList() << true;
    QTest::newRow("empty layout") << QByteArray(R"({"torrentContentLayout": ""})") << QString() << QStringList() << true;
    QTest::newRow("layout by name") << QByteArray(R"({"torrentContentLayout": "Subfolder"})") << u"Subfolder"_qs << QStringList() << true;
    QTest::newRow("feeds as one string") << QByteArray(R"({"affectedFeeds": "http://a/f", "enabled": false})")
        << QString() << QStringList {u"http://a/f"_qs} << false;
    // A value of the wrong type leaves the rule enabled. The number 3 in the feed list turns into
    // an empty string and is not dropped, so the list keeps two entries.
    QTest::newRow("enabled not boolean") << QByteArray(R"({"enabled": "no", "affectedFeeds": ["x", 3]})")
        << QString() << QStringList {u"x"_qs, u""_qs} << true;
}

void tst_RSSAutoDownloadRule::jsonForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, layout);
    QFETCH(QStringList, feeds);
    QFETCH(bool, enabled);

    // The name is passed beside the object because the stored form does not contain it; the key
    // list in jsonRoundTrip() has no "name".
    const AutoDownloadRule rule = AutoDownloadRule::fromJsonObject(json(text), u"r"_qs);
    QCOMPARE(rule.name(), u"r"_qs);
    QCOMPARE(rule.affectedFeeds(), feeds);
    QCOMPARE(rule.isEnabled(), enabled);
    if (layout.isEmpty())
    {
        QVERIFY(!rule.torrentContentLayout().has_value());
    }
    else
    {
        // QVERIFY returns on failure, so the optional surely holds a value when it is dereferenced
        // below.
        QVERIFY(rule.torrentContentLayout().has_value());
        QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<BitTorrent::TorrentContentLayout>()
            .valueToKey(static_cast<int>(*rule.torrentContentLayout()))), layout);
    }
}

void tst_RSSAutoDownloadRule::jsonRoundTrip()
{
    AutoDownloadRule rule {u"tv"_qs};
    rule.setUseRegex(true);
    rule.setMustContain(u"Show|Other"_qs);
    rule.setMustNotContain(u"720p"_qs);
    rule.setEpisodeFilter(u"1x2-;"_qs);
    rule.setAffectedFeeds({u"http://127.0.0.1/f"_qs});
    rule.setSavePath(Path(u"/srv/tv"_qs));
    rule.setAssignedCategory(u"tv"_qs);
    // The offset of 3600 seconds has to survive as +0100 in the stored text, not be converted to
    // UTC.
    rule.setLastMatch(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::OffsetFromUTC, 3600));
    rule.setIgnoreDays(3);
    rule.setAddPaused(false);
    rule.setTorrentContentLayout(BitTorrent::TorrentContentLayout::Subfolder);
    rule.setUseSmartFilter(true);
    rule.setPreviouslyMatchedEpisodes({u"1x5"_qs});

    const QJsonObject obj = rule.toJsonObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical, and a newly
    // stored key has to be added at its sorted place.
    QCOMPARE(obj.keys(), (QStringList {u"addPaused"_qs, u"affectedFeeds"_qs, u"assignedCategory"_qs, u"enabled"_qs
        , u"episodeFilter"_qs, u"ignoreDays"_qs, u"lastMatch"_qs, u"mustContain"_qs, u"mustNotContain"_qs
        , u"previouslyMatchedEpisodes"_qs, u"savePath"_qs, u"smartFilter"_qs, u"torrentContentLayout"_qs, u"useRegex"_qs}));
    QCOMPARE(obj.value(u"lastMatch").toString(), u"10 Mar 2024 12:00:00 +0100"_qs);
    // The fallback is true, so a missing or null value would fail here and not pass for false.
    QCOMPARE(obj.value(u"addPaused").toBool(true), false);
    QCOMPARE(obj.value(u"torrentContentLayout").toString(), u"Subfolder"_qs);

    const AutoDownloadRule again = AutoDownloadRule::fromJsonObject(obj, u"tv"_qs);
    QVERIFY(again == rule);
    // Compared separately because equality of rules leaves the episodes out, as
    // sharingAndEquality() shows.
    QCOMPARE(again.previouslyMatchedEpisodes(), rule.previouslyMatchedEpisodes());
    QCOMPARE(again.mustContain(), u"Show|Other"_qs);

    const QJsonObject unset = AutoDownloadRule(u"u"_qs).toJsonObject();
    // A missing key would be undefined, not null, so this also proves that the key is written for
    // an unset value.
    QVERIFY(unset.value(u"addPaused").isNull());
    QVERIFY(unset.value(u"torrentContentLayout").isNull());
    QCOMPARE(unset.value(u"lastMatch").toString(), QString());
}

void tst_RSSAutoDownloadRule::legacyForm()
{
    const AutoDownloadRule rule = AutoDownloadRule::fromOldSettingsMap({
        {u"name"_qs, u"old"_qs}, {u"must_contain"_qs, u"a|b"_qs}, {u"add_paused"_qs, 2}
        , {u"affected_feeds"_qs, QStringList {u"http://x/f"_qs}}, {u"ignore_days"_qs, 4}});
    QCOMPARE(rule.name(), u"old"_qs);
    // The map has no enabled entry, and here that means disabled; in the JSON form a missing entry
    // means enabled.
    QVERIFY(!rule.isEnabled());
    QCOMPARE(rule.mustContain(), u"a|b"_qs);
    QCOMPARE(rule.addPaused(), std::optional<bool>(false));
    QCOMPARE(rule.ignoreDays(), 4);

    // The old number has three states: 0 leaves the choice unset, 1 is true and 2, checked above,
    // is false.
    QVERIFY(!AutoDownloadRule::fromOldSettingsMap({{u"add_paused"_qs, 0}}).addPaused().has_value());
    QCOMPARE(AutoDownloadRule::fromOldSettingsMap({{u"add_paused"_qs, 1}}).addPaused(), std::optional<bool>(true));
}

void tst_RSSAutoDownloadRule::sharingAndEquality()
{
    AutoDownloadRule rule {u"r"_qs};
    rule.setMustContain(u"Show"_qs);
    // Each later change to the copy is followed by a look at the first rule, which must keep its
    // own values whether or not the two share data.
    AutoDownloadRule copy = rule;
    QVERIFY(copy == rule);

    // episodes alone do not make rules differ
    copy.setPreviouslyMatchedEpisodes({u"1x1"_qs});
    QVERIFY(copy == rule);
    QVERIFY(rule.previouslyMatchedEpisodes().isEmpty());

    copy.setMustContain(u"Other"_qs);
    QVERIFY(copy != rule);
    QCOMPARE(rule.mustContain(), u"Show"_qs);
}

QTEST_GUILESS_MAIN(tst_RSSAutoDownloadRule)
#include "tst_rssautodownloadrule.moc"
