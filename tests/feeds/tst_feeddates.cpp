/*
 * Checks parseDate() and XmlStreamEntityResolver against tables of inputs. Each date row names one
 * of three outcomes, and the parseDate test picks its checks by that outcome. The entity tests
 * cover chosen names, the whole HTML 4.01 list as printed by Python, and a race of eight threads
 * for the first lookup. Qt Test runs the slots in the order they are declared, so moving
 * entities() or entityTableMatchesHtml401() ahead of the thread test would defeat it.
 */
#include <QDateTime>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include "feeds/parsedate.h"
#include "feeds/xmlstreamentityresolver.h"
#include "foundation/global.h"

namespace
{
    enum class Outcome
    {
        Exact,
        // The text isn't accepted as a date, and the current local time stands in.
        Now,
        // Date and time can be read but the zone can't, and the result is an invalid QDateTime.
        Invalid
    };

    QDateTime utc(const int year, const int month, const int day, const int hour, const int minute, const int second)
    {
        return {QDate(year, month, day), QTime(hour, minute, second), Qt::UTC};
    }
}

// Lets Outcome travel through a QTest column and QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestFeedDates final : public QObject
{
    Q_OBJECT

private slots:
    void parseDate_data();
    void parseDate();

    // First, so that the table is built by these threads.
    void entityTableFirstUseFromManyThreads();
    void entities_data();
    void entities();
    void entityTableMatchesHtml401();
};

void TestFeedDates::parseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime none;
    const QDateTime june10 = utc(2003, 6, 10, 4, 0, 0);

    QTest::newRow("rfc2822") << u"Tue, 10 Jun 2003 04:00:00 GMT"_qs << Outcome::Exact << june10;
    QTest::newRow("short year, no seconds, named zone") << u"10 Jun 03 04:00 EST"_qs << Outcome::Exact
            << utc(2003, 6, 10, 9, 0, 0);
    QTest::newRow("dashes, long day name") << u"Thursday, 10-Jun-99 04:00:00 +0200"_qs << Outcome::Exact
            << utc(1999, 6, 10, 2, 0, 0);
    // The blanks at both ends are ignored. The offset -0130 is added back: 04:00 + 1:30 = 05:30
    // UTC.
    QTest::newRow("negative offset with minutes") << u"  Tue, 10 Jun 2003 04:00:00 -0130 "_qs << Outcome::Exact
            << utc(2003, 6, 10, 5, 30, 0);
    // Two-digit years turn over at 50: 49 is 2049, 50 is 1950. Three digits count from 1900, so
    // 123 is 2023.
    QTest::newRow("year 49") << u"10 Jun 49 04:00:00 GMT"_qs << Outcome::Exact << utc(2049, 6, 10, 4, 0, 0);
    QTest::newRow("year 50") << u"10 Jun 50 04:00:00 GMT"_qs << Outcome::Exact << utc(1950, 6, 10, 4, 0, 0);
    QTest::newRow("three-digit year") << u"10 Jun 123 04:00:00 GMT"_qs << Outcome::Exact << utc(2023, 6, 10, 4, 0, 0);
    // The asctime form has no zone and is taken as UTC; the day-first form without one falls back
    // to the current time, as the "no zone" row shows.
    QTest::newRow("asctime") << u"Tue Jun 10 04:00:00 2003"_qs << Outcome::Exact << june10;

    QTest::newRow("mixed separators") << u"10-Jun 2003 04:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("asctime, padded day") << u"Tue Jun  6 04:00:00 2003"_qs << Outcome::Now << none;
    QTest::newRow("no zone") << u"10 Jun 2003 04:00:00"_qs << Outcome::Now << none;
    QTest::newRow("lower-case month") << u"10 jun 2003 04:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("long month") << u"10 June 2003 04:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("upper-case day name") << u"TUE, 10 Jun 2003 04:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("not in the calendar") << u"31 Jun 2003 04:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("hour 24") << u"10 Jun 2003 24:00:00 GMT"_qs << Outcome::Now << none;
    QTest::newRow("empty") << QString() << Outcome::Now << none;
    QTest::newRow("blank") << u" \t "_qs << Outcome::Now << none;

    QTest::newRow("zone +0260") << u"10 Jun 2003 04:00:00 +0260"_qs << Outcome::Invalid << none;
    QTest::newRow("zone EST5EDT") << u"10 Jun 2003 04:00:00 EST5EDT"_qs << Outcome::Invalid << none;
    QTest::newRow("zone +01:00") << u"10 Jun 2003 04:00:00 +01:00"_qs << Outcome::Invalid << none;
    QTest::newRow("zone non-ASCII letter") << u"10 Jun 2003 04:00:00 M\u00C9Z"_qs << Outcome::Invalid << none;
    // Even 99 hours are taken at face value: they are 4 days and 3 hours, which takes 10 June
    // 04:00 back to 6 June 01:00.
    QTest::newRow("zone +9900") << u"10 Jun 2003 04:00:00 +9900"_qs << Outcome::Exact << utc(2003, 6, 6, 1, 0, 0);
    // Zone names are case-sensitive. A lower-case est, like J and CEST below, counts as UTC and
    // isn't an error.
    QTest::newRow("zone est") << u"10 Jun 2003 04:00:00 est"_qs << Outcome::Exact << june10;
    QTest::newRow("zone Z") << u"10 Jun 2003 04:00:00 Z"_qs << Outcome::Exact << june10;
    QTest::newRow("zone J") << u"10 Jun 2003 04:00:00 J"_qs << Outcome::Exact << june10;
    QTest::newRow("zone CEST") << u"10 Jun 2003 04:00:00 CEST"_qs << Outcome::Exact << june10;
    QTest::newRow("zone PDT") << u"10 Jun 2003 04:00:00 PDT"_qs << Outcome::Exact << utc(2003, 6, 10, 11, 0, 0);

    // QTime has no second 60, so a leap second is reported as second 59 of the same minute.
    QTest::newRow("leap second") << u"31 Dec 2016 23:59:60 GMT"_qs << Outcome::Exact << utc(2016, 12, 31, 23, 59, 59);
    // What counts is the time in UTC: 18:59:60 EST is 23:59:60 UTC, the end of a day. Second 60 at
    // 12:00 GMT isn't, and that row falls back to the current time.
    QTest::newRow("leap second, EST") << u"31 Dec 2016 18:59:60 EST"_qs << Outcome::Exact
            << utc(2016, 12, 31, 23, 59, 59);
    QTest::newRow("leap second, asctime") << u"Sat Dec 31 23:59:60 2016"_qs << Outcome::Exact
            << utc(2016, 12, 31, 23, 59, 59);
    QTest::newRow("misplaced leap second") << u"30 Jun 2016 12:00:60 GMT"_qs << Outcome::Now << none;
    QTest::newRow("second 61") << u"30 Jun 2016 23:59:61 GMT"_qs << Outcome::Now << none;
}

void TestFeedDates::parseDate()
{
    QFETCH(QString, text);
    QFETCH(Outcome, outcome);
    QFETCH(QDateTime, expected);

    const QDateTime result = RSS::Private::parseDate(text);
    switch (outcome)
    {
    case Outcome::Exact:
        QCOMPARE(result, expected);
        // QDateTime equality compares instants whatever the time spec, so UTC has to be checked on
        // its own.
        QCOMPARE(result.timeSpec(), Qt::UTC);
        break;
    case Outcome::Now:
        QVERIFY(result.isValid());
        QCOMPARE(result.timeSpec(), Qt::LocalTime);
        QVERIFY(qAbs(result.secsTo(QDateTime::currentDateTime())) <= 2);
        break;
    case Outcome::Invalid:
        QVERIFY(!result.isValid());
        break;
    }
}

void TestFeedDates::entities_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nbsp") << u"nbsp"_qs << u"&#160;"_qs;
    QTest::newRow("yuml") << u"yuml"_qs << u"&#255;"_qs;
    QTest::newRow("OElig") << u"OElig"_qs << u"&#338;"_qs;
    QTest::newRow("thetasym") << u"thetasym"_qs << u"&#977;"_qs;
    QTest::newRow("diams") << u"diams"_qs << u"&#9830;"_qs;
    QTest::newRow("euro") << u"euro"_qs << u"&#8364;"_qs;
    // Names are case-sensitive: Aacute is 193, aacute is 225, and NBSP further down isn't known at
    // all.
    QTest::newRow("Aacute") << u"Aacute"_qs << u"&#193;"_qs;
    QTest::newRow("aacute") << u"aacute"_qs << u"&#225;"_qs;
    // XML predefines this name and the next four, so the resolver gives no answer for them; a null
    // string means no answer.
    QTest::newRow("amp") << u"amp"_qs << QString();
    QTest::newRow("quot") << u"quot"_qs << QString();
    QTest::newRow("lt") << u"lt"_qs << QString();
    QTest::newRow("gt") << u"gt"_qs << QString();
    QTest::newRow("apos") << u"apos"_qs << QString();
    QTest::newRow("NBSP") << u"NBSP"_qs << QString();
    QTest::newRow("foo") << u"foo"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFeedDates::entities()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    XmlStreamEntityResolver resolver;
    const QString value = resolver.resolveUndeclaredEntity(name);
    QCOMPARE(value, expected);
    // QCOMPARE takes a null and an empty QString as equal; only this line tells them apart.
    QCOMPARE(value.isNull(), expected.isNull());
}

void TestFeedDates::entityTableMatchesHtml401()
{
    // Python's html.entities.name2codepoint is the HTML 4.01 list.
    QProcess python;
    python.start(u"/usr/bin/python3"_qs, {u"-c"_qs, u"import html.entities as h\n"
            "for n, c in sorted(h.name2codepoint.items()): print(n, c)"_qs});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);

    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 252);

    XmlStreamEntityResolver resolver;
    int resolved = 0;
    for (const QString &line : lines)
    {
        const QStringList fields = line.split(u' ');
        const QString value = resolver.resolveUndeclaredEntity(fields[0]);
        if (value.isNull())
            continue;
        QCOMPARE(value, (u"&#" + fields[1] + u';'));
        ++resolved;
    }
    // The four names passed over are quot, amp, lt and gt, which XML predefines: 252 - 4 = 248.
    // Without this count, a resolver that knew nothing would pass.
    QCOMPARE(resolved, 248);
}

void TestFeedDates::entityTableFirstUseFromManyThreads()
{
    // Each resolver call may be the first one of the process.
    std::vector<std::unique_ptr<QThread>> threads;
    // Sized before the threads exist and not resized, so each thread can write its own element
    // without a lock.
    std::vector<QString> values(8);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        threads.emplace_back(QThread::create([&values, i]
        {
            XmlStreamEntityResolver resolver;
            values[i] = resolver.resolveUndeclaredEntity(u"hearts"_qs);
        }));
    }
    // Started in a loop of their own, so that the first lookups come close together.
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        QVERIFY(thread->wait(30000));
    for (const QString &value : values)
        QCOMPARE(value, u"&#9829;"_qs);
}

QTEST_GUILESS_MAIN(TestFeedDates)
#include "tst_feeddates.moc"
