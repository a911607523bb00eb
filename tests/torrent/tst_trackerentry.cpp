/*
 * Feeds tracker list texts to parseTrackerEntries and checks the URL and tier of each entry that
 * comes back, then the tier limits, the state of a freshly parsed entry, and equality with
 * hashing. A line with text yields an entry in the current tier, and a blank line raises that tier
 * by one. The rows of parse_data drive parse one at a time, while the other slots stand alone.
 */
#include <QSet>
#include <QtTest>

#include "foundation/global.h"
#include "torrent/trackerentry.h"

using BitTorrent::TrackerEntry;

namespace
{
    using Entries = QList<QPair<QString, int>>;
}

class tst_TrackerEntry : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void tierStopsAt255();
    void parsedEntriesHaveDefaults();
    void equalityAndHash();
};

void tst_TrackerEntry::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entries>("entries");

    const QString a = u"http://127.0.0.1:1/announce"_qs;
    const QString b = u"udp://127.0.0.1:2"_qs;

    QTest::newRow("empty text") << QString() << Entries();
    QTest::newRow("two lines, one tier") << (a + u'\n' + b) << Entries {{a, 0}, {b, 0}};
    QTest::newRow("one blank line") << (a + u"\n\n" + b) << Entries {{a, 0}, {b, 1}};
    // Blank lines are counted one by one, not as a single gap: b lands in tier 2 and tier 1 stays
    // empty.
    QTest::newRow("two blank lines") << (a + u"\n\n\n" + b) << Entries {{a, 0}, {b, 2}};
    QTest::newRow("leading blank line") << (u'\n' + a) << Entries {{a, 1}};
    QTest::newRow("spaces and tabs are blank") << (a + u"\n \t \n" + b) << Entries {{a, 0}, {b, 1}};
    QTest::newRow("CRLF like LF") << (a + u"\r\n\r\n" + b + u"\r\n") << Entries {{a, 0}, {b, 1}};
    QTest::newRow("surrounding white space trimmed") << (u"  "_qs + a + u"\t") << Entries {{a, 0}};
    QTest::newRow("not validated, duplicates kept") << (u"not a url\n"_qs + a + u'\n' + a)
        << Entries {{u"not a url"_qs, 0}, {a, 0}, {a, 0}};
}

void tst_TrackerEntry::parse()
{
    QFETCH(QString, text);
    QFETCH(Entries, entries);

    Entries actual;
    for (const TrackerEntry &entry : BitTorrent::parseTrackerEntries(text))
        actual.append({entry.url, entry.tier});
    QCOMPARE(actual, entries);
}

void tst_TrackerEntry::tierStopsAt255()
{
    // the engine keeps a tier in 8 bits
    QString text = u"http://127.0.0.1:1/first\n"_qs;
    // These come after the newline that ends the first URL, so all 300 are blank lines and an
    // unlimited count would put the last entry in tier 300.
    text += QString(300, u'\n');
    text += u"http://127.0.0.1:1/last"_qs;

    const QList<TrackerEntry> entries = BitTorrent::parseTrackerEntries(text);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].tier, 0);
    QCOMPARE(entries[1].tier, 255);

    QCOMPARE(TrackerEntry::clampedTier(-1), 0);
    QCOMPARE(TrackerEntry::clampedTier(256), 255);
    QCOMPARE(TrackerEntry::clampedTier(17), 17);
}

void tst_TrackerEntry::parsedEntriesHaveDefaults()
{
    const QList<TrackerEntry> entries = BitTorrent::parseTrackerEntries(u"http://127.0.0.1:1/announce");
    QCOMPARE(entries.size(), 1);
    const TrackerEntry &entry = entries.first();
    QCOMPARE(entry.status, TrackerEntry::NotContacted);
    QCOMPARE(entry.numPeers, -1);
    QCOMPARE(entry.numSeeds, -1);
    QCOMPARE(entry.numLeeches, -1);
    QCOMPARE(entry.numDownloaded, -1);
    QVERIFY(entry.message.isEmpty());
    QVERIFY(entry.stats.isEmpty());
    // Pins the number itself, so reordering the enumerators shows up here.
    QCOMPARE(static_cast<int>(TrackerEntry::NotWorking), 4);
}

void tst_TrackerEntry::equalityAndHash()
{
    TrackerEntry first;
    first.url = u"http://127.0.0.1:1/announce"_qs;
    first.tier = 0;
    TrackerEntry second = first;
    second.tier = 7;
    second.status = TrackerEntry::Working;
    TrackerEntry otherCase = first;
    // Only the case of the scheme differs, which is enough to make another entry: URLs compare as
    // exact text.
    otherCase.url = u"HTTP://127.0.0.1:1/announce"_qs;

    QVERIFY(first == second);
    QCOMPARE(qHash(first, 3), qHash(second, 3));
    QVERIFY(first != otherCase);

    const QSet<TrackerEntry> set {first, second, otherCase};
    // Tier and status take no part in equality, so second is dropped as a duplicate of first.
    QCOMPARE(set.size(), 2);
}

QTEST_GUILESS_MAIN(tst_TrackerEntry)
#include "tst_trackerentry.moc"
