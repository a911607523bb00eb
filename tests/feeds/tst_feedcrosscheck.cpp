/*
 * Runs the XML fixtures through our Parser and through Python's feedparser, and compares titles,
 * entries, links, torrent URLs and dates. initTestCase calls the Python script once with the whole
 * list of fixtures and keeps its JSON in m_reference, keyed by bare file name.
 * sameAsFeedparser_data then makes one row per fixture, and sameAsFeedparser parses that file with
 * our code and checks it against the stored record. Without feedparser the skip in initTestCase
 * leaves out the comparisons altogether.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "feeds/rssarticle.h"
#include "feeds/rssparser.h"
#include "foundation/global.h"

using RSS::Article;
using RSS::Private::Parser;
using RSS::Private::ParsingResult;

namespace
{
    const QString FIXTURES = QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/fixtures");

    // Where we differ from feedparser on purpose; these go to
    // tst_feedparser's own cases instead.
    // - rss-own-table.xml: the channel title is kept untrimmed.
    // - rss-undeclared-entity.xml: an undeclared entity is an XML error for
    //   us; feedparser reads on with a lenient parser.
    const QStringList UNTRIMMED_TITLE = {u"rss-own-table.xml"_qs};
    const QStringList XML_ERROR = {u"rss-undeclared-entity.xml"_qs};

    ParsingResult parseFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture");
        Parser parser {{}};
        ParsingResult result;
        // The parser lives in this thread, so the connection is direct and the slot has filled the
        // captured local before parse() returns.
        QObject::connect(&parser, &Parser::finished, &parser, [&result](const ParsingResult &r) { result = r; });
        parser.parse(file.readAll());
        return result;
    }

    // Goes through Article because the parser may store a date as plain text, as tst_feedparser
    // expects for dc:date; Article::date() gives a value that can be compared.
    QDateTime recordDate(const QVariant &value)
    {
        // What the article makes of the record's date.
        const Article article {nullptr, {{Article::KeyDate, value}}};
        return article.date();
    }

    // The id our parser falls back to: the guid, the link, the title.
    QString entryKey(const QJsonObject &entry)
    {
        for (const QString &key : {u"id"_qs, u"link"_qs, u"title"_qs})
        {
            const QString value = entry.value(key).toString();
            if (!value.isEmpty())
                return value;
        }
        return {};
    }
}

class TestFeedCrossCheck final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsFeedparser_data();
    void sameAsFeedparser();

private:
    // Filled once by initTestCase and only read afterwards; each value holds a title and an
    // entries array.
    QJsonObject m_reference;
};

void TestFeedCrossCheck::initTestCase()
{
    // Debian's own interpreter: the python3 first on PATH may lack its
    // modules.
    const QString python = u"/usr/bin/python3"_qs;
    QProcess check;
    check.start(python, {u"-c"_qs, u"import feedparser"_qs});
    // A failed start also makes waitForFinished return false, so a missing interpreter skips the
    // test just as a missing module does.
    if (!check.waitForFinished(30000) || (check.exitCode() != 0))
        QSKIP("python3-feedparser is not installed (scripts/install-deps.sh --with-tests)");

    QStringList args {QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/feedparser_dump.py")};
    const QStringList files = QDir(FIXTURES).entryList({u"*.xml"_qs}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files)
        args.append(FIXTURES + u'/' + name);

    QProcess dump;
    dump.start(python, args);
    QVERIFY(dump.waitForFinished(60000));
    QVERIFY2(dump.exitCode() == 0, dump.readAllStandardError().constData());
    // Output that isn't valid JSON becomes an empty object here; the size check below turns that
    // into a failure.
    m_reference = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    QCOMPARE(m_reference.size(), files.size());
}

void TestFeedCrossCheck::sameAsFeedparser_data()
{
    QTest::addColumn<QString>("name");
    // The same filter as in initTestCase, so that each row finds its record in m_reference.
    for (const QString &name : QDir(FIXTURES).entryList({u"*.xml"_qs}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << name;
}

void TestFeedCrossCheck::sameAsFeedparser()
{
    QFETCH(QString, name);

    const QJsonObject reference = m_reference.value(name).toObject();
    const ParsingResult ours = parseFile(FIXTURES + u'/' + name);
    if (XML_ERROR.contains(name))
    {
        QVERIFY(!ours.error.isEmpty());
        return;
    }

    const QString referenceTitle = reference.value(u"title"_qs).toString();
    if (UNTRIMMED_TITLE.contains(name))
        QCOMPARE(ours.title.trimmed(), referenceTitle);
    else
        QCOMPARE(ours.title, referenceTitle);

    // feedparser keeps every entry; ours keeps the first of each id and
    // drops those without any.
    QList<QJsonObject> expected;
    QSet<QString> seen;
    for (const QJsonValue &value : reference.value(u"entries"_qs).toArray())
    {
        const QJsonObject entry = value.toObject();
        const QString key = entryKey(entry);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        expected.append(entry);
    }

    QCOMPARE(ours.articles.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
    {
        const QJsonObject &entry = expected[i];
        // Ours lists articles in reverse document order, feedparser in document order: with three
        // entries, i = 0 reads ours[2]. The size check above keeps this index in range.
        const QVariantHash &article = ours.articles[expected.size() - 1 - i];
        const QString context = name + u" #" + QString::number(i);
        QVERIFY2(article.value(Article::KeyId).toString() == entryKey(entry), qPrintable(context));
        QCOMPARE(article.value(Article::KeyTitle).toString(), entry.value(u"title"_qs).toString());

        const QString torrentURL = article.value(Article::KeyTorrentURL).toString();
        const QString referenceLink = entry.value(u"link"_qs).toString();
        if (referenceLink.startsWith(u"magnet:"))
        {
            // Ours keeps a magnet link as the torrent, unless a later
            // enclosure took its place.
            bool laterEnclosure = false;
            // The record lists enclosures apart from the link, so their order within the item
            // isn't known here; a match with one of the hrefs is enough.
            for (const QJsonValue &enclosure : entry.value(u"enclosures"_qs).toArray())
                laterEnclosure |= (enclosure[u"href"_qs].toString() == torrentURL);
            QVERIFY2((torrentURL == referenceLink) || laterEnclosure, qPrintable(context));
        }
        else if (article.contains(Article::KeyLink))
        {
            // (feedparser makes a link of a guid where there is none.)
            QCOMPARE(article.value(Article::KeyLink).toString(), referenceLink);
        }

        const QJsonArray enclosures = entry.value(u"enclosures"_qs).toArray();
        if (!referenceLink.startsWith(u"magnet:") && !enclosures.isEmpty())
        {
            QString expectedTorrent = article.value(Article::KeyLink).toString();
            QString typeless;
            for (const QJsonValue &enclosure : enclosures)
            {
                const QString type = enclosure[u"type"_qs].toString();
                if (type == u"application/x-bittorrent")
                    expectedTorrent = enclosure[u"href"_qs].toString();
                else if (type.isEmpty())
                    typeless = enclosure[u"href"_qs].toString();
            }
            if ((expectedTorrent == article.value(Article::KeyLink).toString()) && !typeless.isEmpty())
                expectedTorrent = typeless;
            QVERIFY2(torrentURL == expectedTorrent, qPrintable(context + u": " + torrentURL));
        }

        const QJsonValue referenceDate = entry.value(u"date"_qs);
        // An undated entry must carry an explicit null: for an absent key value() returns
        // Undefined, for which isNull() is false, and the date would then be compared with 0.
        if (!referenceDate.isNull())
        {
            const QDateTime date = recordDate(article.value(Article::KeyDate));
            QVERIFY2(date.isValid(), qPrintable(context));
            QCOMPARE(date.toSecsSinceEpoch(), static_cast<qint64>(referenceDate.toDouble()));
        }
    }
}

QTEST_GUILESS_MAIN(TestFeedCrossCheck)
#include "tst_feedcrosscheck.moc"
