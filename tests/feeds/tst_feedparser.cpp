/*
 * Feeds fixtures and inline documents to Parser and checks the ParsingResult. The parse() helpers
 * turn the finished signal into a return value, and ids() and articleById() read the articles,
 * which come in reverse document order. A Parser remembers the last build date it reported and
 * skips the items when it meets the same date again. Tests of that state therefore reuse one
 * Parser with parse(parser, data), while parse(data) makes a fresh one for each call.
 */
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include "feeds/rssarticle.h"
#include "feeds/rssparser.h"
#include "foundation/global.h"
#include "foundation/quitanddeletethread.h"

using RSS::Article;
using RSS::Private::Parser;
using RSS::Private::ParsingResult;

namespace
{
    QByteArray fixture(const QString &name)
    {
        QFile file {QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/fixtures/") + name};
        // QVERIFY would return without a value, which this function can't do, so a missing file
        // aborts the run.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture");
        return file.readAll();
    }

    ParsingResult parse(Parser &parser, const QByteArray &data)
    {
        ParsingResult result;
        int count = 0;
        const auto connection = QObject::connect(&parser, &Parser::finished, &parser
                , [&result, &count](const ParsingResult &r) { result = r; ++count; });
        parser.parse(data);
        // The parser outlives this call, and a later signal would write to result and count after
        // they are gone.
        QObject::disconnect(connection);
        // The slot runs inside parse(), so the count is final here. A run without a signal is as
        // wrong as one with two.
        if (count != 1)
            qFatal("finished not emitted once");
        return result;
    }

    ParsingResult parse(const QByteArray &data)
    {
        Parser parser {{}};
        return parse(parser, data);
    }

    QStringList ids(const ParsingResult &result)
    {
        QStringList list;
        for (const QVariantHash &article : result.articles)
            list.append(article.value(Article::KeyId).toString());
        return list;
    }

    // Gives the first match, or an empty hash when no article has the id.
    QVariantHash articleById(const ParsingResult &result, const QString &id)
    {
        for (const QVariantHash &article : result.articles)
        {
            if (article.value(Article::KeyId).toString() == id)
                return article;
        }
        return {};
    }

    QDateTime utc(const QString &iso)
    {
        return QDateTime::fromString(iso, Qt::ISODate).toUTC();
    }

    bool isNow(const QVariant &value)
    {
        const QDateTime date = value.toDateTime();
        // secsTo() returns 0 when either date is invalid, so without isValid() a missing date
        // would pass as now.
        return date.isValid() && (qAbs(date.secsTo(QDateTime::currentDateTime())) <= 2);
    }
}

class TestFeedParser final : public QObject
{
    Q_OBJECT

private slots:
    void rssItems();
    void rssTorrentSources_data();
    void rssTorrentSources();
    void rssDroppedItems();
    void rssOtherElements();
    void atomEntries();
    void atomEdgeCases();
    void entities();
    void invalidDocuments_data();
    void invalidDocuments();
    void unchangedBuildDateStopsReading();
    void truncatedDocumentKeepsWholeItems();
    void runsOnWorkerThread();
    void articleLimitWhileReading_data();
    void articleLimitWhileReading();
};

void TestFeedParser::rssItems()
{
    const ParsingResult result = parse(fixture(u"rss-basic.xml"_qs));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.title, u"Example Torrents"_qs); // not the image's title
    QCOMPARE(result.lastBuildDate, u"Tue, 10 Jun 2003 09:41:01 GMT"_qs);
    QCOMPARE(ids(result), (QStringList {u"3"_qs, u"2"_qs, u"1"_qs}));

    const QVariantHash first = articleById(result, u"1"_qs);
    QCOMPARE(first.value(Article::KeyTitle).toString(), u"First"_qs);
    QCOMPARE(first.value(Article::KeyLink).toString(), u"http://127.0.0.1/1"_qs);
    QCOMPARE(first.value(Article::KeyTorrentURL).toString(), u"http://127.0.0.1/1"_qs);
    QCOMPARE(first.value(Article::KeyAuthor).toString(), u"alice@example.org"_qs);
    QCOMPARE(first.value(Article::KeyDescription).toString(), u"  <b>bold</b> text"_qs);
    QCOMPARE(first.value(Article::KeyDate).toDateTime(), utc(u"2003-06-10T04:00:00Z"_qs));
    QVERIFY(!first.contains(Article::KeyIsRead));

    const QVariantHash second = articleById(result, u"2"_qs);
    QCOMPARE(second.value(Article::KeyTorrentURL).toString(), u"http://127.0.0.1/2.torrent"_qs);
    QCOMPARE(second.value(Article::KeyDate).toDateTime(), utc(u"2003-06-12T06:30:00Z"_qs));
    QCOMPARE(articleById(result, u"3"_qs).value(Article::KeyDate).toDateTime(), utc(u"2003-06-15T04:15:00Z"_qs));
}

void TestFeedParser::rssTorrentSources_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("torrentURL");
    QTest::addColumn<QString>("link");

    // Enclosure and magnet link compete for the torrent URL, and the later one in the item wins. A
    // magnet link doesn't go into the link field, so the link is empty here and in the next row.
    QTest::newRow("enclosure then magnet") << u"a"_qs
            << u"magnet:?xt=urn:btih:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_qs << QString();
    QTest::newRow("magnet then enclosure") << u"b"_qs << u"http://127.0.0.1/b.torrent"_qs << QString();
    QTest::newRow("type-less enclosure") << u"c"_qs << u"http://127.0.0.1/c.torrent"_qs << u"http://127.0.0.1/c"_qs;
    QTest::newRow("other type ignored") << u"d"_qs << u"http://127.0.0.1/d"_qs << u"http://127.0.0.1/d"_qs;
    QTest::newRow("id from the link") << u"http://127.0.0.1/e"_qs << u"http://127.0.0.1/e"_qs
            << u"http://127.0.0.1/e"_qs;
}

void TestFeedParser::rssTorrentSources()
{
    QFETCH(QString, id);
    QFETCH(QString, torrentURL);
    QFETCH(QString, link);

    const QVariantHash article = articleById(parse(fixture(u"rss-torrents.xml"_qs)), id);
    // An article that wasn't found would give an empty link too, which the first two rows expect.
    QVERIFY(!article.isEmpty());
    QCOMPARE(article.value(Article::KeyTorrentURL).toString(), torrentURL);
    QCOMPARE(article.value(Article::KeyLink).toString(), link);
}

void TestFeedParser::rssDroppedItems()
{
    const ParsingResult result = parse(fixture(u"rss-torrents.xml"_qs));
    QCOMPARE(result.error, QString());
    // The repeated guid and the item with no id source are gone.
    QCOMPARE(ids(result), (QStringList {u"f"_qs, u"http://127.0.0.1/e"_qs, u"d"_qs, u"c"_qs, u"b"_qs, u"a"_qs}));
    // The ids alone don't show which item stands behind one; the title does.
    QCOMPARE(articleById(result, u"a"_qs).value(Article::KeyTitle).toString(), u"Enclosure then magnet"_qs);
}

void TestFeedParser::rssOtherElements()
{
    const ParsingResult result = parse(fixture(u"rss-own-table.xml"_qs));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.title, u"  Untrimmed title  "_qs);

    QVERIFY(isNow(articleById(result, u"u1"_qs).value(Article::KeyDate)));

    const QVariantHash twoLinks = articleById(result, u"u2"_qs);
    QCOMPARE(twoLinks.value(Article::KeyLink).toString(), u"http://127.0.0.1/second"_qs);
    // dc:date has the local name "date": stored as its text.
    QCOMPARE(twoLinks.value(Article::KeyDate), QVariant(u"2003-06-10T04:00:00Z"_qs));
    QCOMPARE(twoLinks.value(Article::KeyDescription).toString(), u"text with child"_qs);
}

void TestFeedParser::atomEntries()
{
    const ParsingResult result = parse(fixture(u"atom-basic.xml"_qs));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.title, u"Atom Example"_qs);
    QCOMPARE(result.lastBuildDate, u"2003-12-13T18:30:02Z"_qs);
    QCOMPARE(ids(result), (QStringList {u"urn:uuid:4"_qs, u"urn:uuid:3"_qs, u"urn:uuid:2"_qs, u"urn:uuid:1"_qs}));

    const QVariantHash first = articleById(result, u"urn:uuid:1"_qs);
    QCOMPARE(first.value(Article::KeyLink).toString(), u"http://127.0.0.1/feeds/items/1"_qs);
    QCOMPARE(first.value(Article::KeyDescription).toString(), u"The content"_qs);
    QCOMPARE(first.value(Article::KeyAuthor).toString(), u"Bob"_qs);
    // The published element is stored as text under its own name. The article's date is another
    // instant, 18:30:02, so it isn't taken from here.
    QCOMPARE(first.value(u"published"_qs), QVariant(u"2003-12-13T17:00:00Z"_qs));
    QCOMPARE(first.value(Article::KeyDate).toDateTime(), utc(u"2003-12-13T18:30:02Z"_qs));

    const QVariantHash second = articleById(result, u"urn:uuid:2"_qs);
    QCOMPARE(second.value(Article::KeyLink).toString(), u"http://127.0.0.2/elsewhere/2"_qs);
    QCOMPARE(second.value(Article::KeyDescription).toString(), u"The summary"_qs);
    QCOMPARE(second.value(Article::KeyDate).toDateTime(), utc(u"2003-12-14T08:00:00Z"_qs));

    const QVariantHash magnet = articleById(result, u"urn:uuid:3"_qs);
    QCOMPARE(magnet.value(Article::KeyTorrentURL).toString()
            , u"magnet:?xt=urn:btih:cccccccccccccccccccccccccccccccccccccccc"_qs);
    QVERIFY(!magnet.contains(Article::KeyLink));

    QCOMPARE(articleById(result, u"urn:uuid:4"_qs).value(Article::KeyLink).toString(), u"http://127.0.0.1/top/4"_qs);
}

void TestFeedParser::atomEdgeCases()
{
    // Three sparse entries: a link without href next to an unreadable date, a link given as
    // element text, and an entry with just a title to serve as its id.
    const QByteArray document = R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="http://127.0.0.1/b/">
        <entry><id>no-href</id><link rel="alternate"/><updated>yesterday</updated></entry>
        <entry><id>text-link</id><link>  http://127.0.0.1/t  </link></entry>
        <entry><title>only a title</title></entry>
    </feed>)";
    const ParsingResult result = parse(document);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.title, QString());

    const QVariantHash noHref = articleById(result, u"no-href"_qs);
    // A link without href counts as an empty reference, and resolved against xml:base that is the
    // base itself.
    QCOMPARE(noHref.value(Article::KeyLink).toString(), u"http://127.0.0.1/b/"_qs);
    // The word yesterday can't be read as a date, so the current time is used.
    QVERIFY(isNow(noHref.value(Article::KeyDate)));
    QCOMPARE(articleById(result, u"text-link"_qs).value(Article::KeyLink).toString(), u"http://127.0.0.1/t"_qs);
    QCOMPARE(articleById(result, u"only a title"_qs).value(Article::KeyTitle).toString(), u"only a title"_qs);
}

void TestFeedParser::entities()
{
    const ParsingResult good = parse(fixture(u"rss-torrents.xml"_qs));
    QCOMPARE(articleById(good, u"f"_qs).value(Article::KeyTitle).toString(), u"Nbsp\u00A0and\u00A0numeric"_qs);

    const ParsingResult bad = parse(fixture(u"rss-undeclared-entity.xml"_qs));
    // Entity names are case-sensitive, so NBSP is unknown although nbsp is not. Only fixed parts
    // of the message are compared, which leaves the column and offset numbers open.
    QVERIFY2(bad.error.startsWith(u"Entity 'NBSP' not declared. (line: 1, column: "), qPrintable(bad.error));
    QVERIFY(bad.error.contains(u", offset: "));
    QVERIFY(bad.error.endsWith(u")."));
    QCOMPARE(bad.title, u"Bad"_qs);
    QVERIFY(bad.articles.isEmpty()); // the item broke off
}

void TestFeedParser::invalidDocuments_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("html root") << fixture(u"not-a-feed.xml"_qs);
    QTest::newRow("rss without channel") << fixture(u"rss-no-channel.xml"_qs);
    // An item counts only inside a channel that is itself inside rss; the guid here must not turn
    // up as an article.
    QTest::newRow("channel not under rss") << QByteArray("<channel><item><guid>1</guid></item></channel>");
}

void TestFeedParser::invalidDocuments()
{
    QFETCH(QByteArray, document);

    const ParsingResult result = parse(document);
    QCOMPARE(result.error, u"Invalid RSS feed."_qs);
    QVERIFY(result.articles.isEmpty());
    QCOMPARE(result.title, QString());
}

void TestFeedParser::unchangedBuildDateStopsReading()
{
    const QByteArray document = fixture(u"rss-basic.xml"_qs);
    Parser parser {{}};
    QCOMPARE(parse(parser, document).articles.size(), 3);

    // The date is the same, so the items are skipped. That is a normal result without an error,
    // and title and date are still filled in.
    const ParsingResult again = parse(parser, document);
    QCOMPARE(again.error, QString());
    QVERIFY(again.articles.isEmpty());
    QCOMPARE(again.title, u"Example Torrents"_qs);
    QCOMPARE(again.lastBuildDate, u"Tue, 10 Jun 2003 09:41:01 GMT"_qs);

    QByteArray changed = document;
    // One more blank is enough to have the items read again: the date is compared as text, not as
    // an instant, and it is reported untrimmed.
    changed.replace("09:41:01 GMT</lastBuildDate>", "09:41:01 GMT </lastBuildDate>");
    const ParsingResult third = parse(parser, changed);
    QCOMPARE(third.articles.size(), 3);
    QCOMPARE(third.lastBuildDate, u"Tue, 10 Jun 2003 09:41:01 GMT "_qs);

    // A parser made with the stored date stops at once as well.
    Parser restored {u"Tue, 10 Jun 2003 09:41:01 GMT"_qs};
    QVERIFY(parse(restored, document).articles.isEmpty());
}

void TestFeedParser::truncatedDocumentKeepsWholeItems()
{
    const QByteArray document = fixture(u"rss-basic.xml"_qs);
    // Keeps "<title>Thi", ten characters from the start of the tag, so the document breaks off
    // inside the third item.
    const QByteArray cut = document.left(document.indexOf("<title>Third") + 10);

    Parser parser {{}};
    const ParsingResult broken = parse(parser, cut);
    QVERIFY2(broken.error.contains(u" (line: "), qPrintable(broken.error));
    QVERIFY(broken.error.endsWith(u")."));
    QCOMPARE(ids(broken), (QStringList {u"2"_qs, u"1"_qs}));
    QCOMPARE(broken.title, u"Example Torrents"_qs);
    // The build date stays unset after an error. Otherwise the next run on the same parser would
    // find the date unchanged and skip the items.
    QCOMPARE(broken.lastBuildDate, QString());

    const ParsingResult whole = parse(parser, document);
    QCOMPARE(whole.error, QString());
    QCOMPARE(ids(whole), (QStringList {u"3"_qs, u"2"_qs, u"1"_qs}));
}

void TestFeedParser::runsOnWorkerThread()
{
    // Declared first, so it is destroyed last, after the spy that watches the parser.
    std::unique_ptr<QThread, Utils::QuitAndDeleteThread> thread {new QThread};
    // It has no parent, since a QObject with a parent can't be moved to another thread. Nothing
    // deletes it directly either: the finished connection below disposes of it.
    auto *parser = new Parser({});
    parser->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, parser, &QObject::deleteLater);
    thread->start();

    QSignalSpy spy {parser, &Parser::finished};
    const QByteArray document = fixture(u"rss-basic.xml"_qs);
    // Queued, so parse() runs in the thread the parser lives in and not in this one. The document
    // is captured by value and stays alive for the call.
    QMetaObject::invokeMethod(parser, [parser, document] { parser->parse(document); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    const auto result = spy.at(0).at(0).value<ParsingResult>();
    QCOMPARE(ids(result), (QStringList {u"3"_qs, u"2"_qs, u"1"_qs}));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The lookup by name works only if the type has been registered under this full name.
    QVERIFY(QMetaType::fromName("RSS::Private::ParsingResult").isValid());
#else
    QVERIFY(QMetaType::type("RSS::Private::ParsingResult") != QMetaType::UnknownType);
#endif
}

void TestFeedParser::articleLimitWhileReading_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("max");
    QTest::addColumn<QStringList>("kept");

    // Builds a feed whose items are one minute apart. With newestFirst item i gets start + (count
    // - i) minutes, so i0 is the newest; otherwise it gets start + i minutes and i0 is the oldest.
    const auto big = [](const int count, const bool newestFirst)
    {
        const QDateTime start {QDate(2024, 1, 1), QTime(0, 0), Qt::UTC};
        QByteArray doc = "<rss><channel><title>Big</title>\n";
        for (int i = 0; i < count; ++i)
        {
            const QDateTime date = start.addSecs(60LL * (newestFirst ? (count - i) : i));
            doc += "<item><title>t</title><guid>i" + QByteArray::number(i) + "</guid><pubDate>"
                + date.toString(Qt::RFC2822Date).toLatin1() + "</pubDate></item>\n";
        }
        return QByteArray(doc + "</channel></rss>");
    };
    // Counts down with both ends included: range(49, 0) has 50 ids, from i49 to i0, in the reverse
    // order that ids() returns.
    const auto range = [](const int from, const int to)
    {
        QStringList list;
        for (int i = from; i >= to; --i)
            list.append(u"i%1"_qs.arg(i));
        return list;
    };

    // The 50 newest are i0 to i49, the first in the document; in the next row they are the last
    // 50, i99950 to i99999.
    QTest::newRow("100,000 items, newest first") << big(100000, true) << 50 << range(49, 0);
    QTest::newRow("100,000 items, oldest first") << big(100000, false) << 50 << range(99999, 99950);
    // With a limit of 2, c pushes out a, the oldest so far. The second a is dated 13:00 but its id
    // has been seen, and d at 09:00 is older than both that remain. The result follows document
    // order backwards, not dates: c comes before the undated b.
    QTest::newRow("undated counts as newest, repeated ids stay out") << QByteArray("<rss><channel>"
        "<item><guid>a</guid><pubDate>Mon, 01 Jan 2024 10:00:00 +0000</pubDate></item>"
        "<item><guid>b</guid></item>"
        "<item><guid>c</guid><pubDate>Mon, 01 Jan 2024 12:00:00 +0000</pubDate></item>"
        "<item><guid>a</guid><pubDate>Mon, 01 Jan 2024 13:00:00 +0000</pubDate></item>"
        "<item><guid>d</guid><pubDate>Mon, 01 Jan 2024 09:00:00 +0000</pubDate></item>"
        "</channel></rss>") << 2 << QStringList {u"c"_qs, u"b"_qs};
    QTest::newRow("fewer than the limit") << QByteArray("<rss><channel>"
        "<item><guid>a</guid></item><item><guid>b</guid></item></channel></rss>")
        << 50 << QStringList {u"b"_qs, u"a"_qs};
}

// None of these documents has a lastBuildDate, so the second run on the same parser isn't cut
// short and must apply the limit afresh.
void TestFeedParser::articleLimitWhileReading()
{
    QFETCH(QByteArray, document);
    QFETCH(int, max);
    QFETCH(QStringList, kept);

    Parser parser {{}};
    parser.setMaxArticles(max);
    const ParsingResult result = parse(parser, document);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(ids(result), kept);

    // the parser stays usable: a second run keeps as many again
    QCOMPARE(ids(parse(parser, document)), kept);
}

QTEST_GUILESS_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
