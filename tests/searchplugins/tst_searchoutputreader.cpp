/*
 * Feeds text straight to the parser of plug-in output and compares what comes back, without a
 * process or an event loop. Each test takes its rows from the _data method of the same name.
 * Single lines go through the static parseSearchResult. Whole output goes through a reader object
 * that holds an unfinished line between calls of read, releases it in finish, and keeps failure
 * reports apart until takeFailures. Expected results are written as text in the field order of the
 * output, which describe restores.
 */
#include <QList>
#include <QTest>

#include "foundation/global.h"
#include "searchplugins/searchoutputreader.h"


namespace
{
    // The parameters follow the order of a printed line, link before name, while SearchResult
    // holds the name first. The swap happens in the braces.
    SearchResult makeResult(const QString &url, const QString &name, const qint64 size, const qint64 seeds
        , const qint64 leechers, const QString &site, const QString &description = {})
    {
        return {name, url, size, seeds, leechers, site, description};
    }

    // Compares member by member, so a field added to SearchResult goes unnoticed until it is added
    // here.
    bool sameResult(const SearchResult &left, const SearchResult &right)
    {
        return (left.fileName == right.fileName) && (left.fileUrl == right.fileUrl) && (left.fileSize == right.fileSize)
            && (left.nbSeeders == right.nbSeeders) && (left.nbLeechers == right.nbLeechers)
            && (left.siteUrl == right.siteUrl) && (left.descrLink == right.descrLink);
    }

    // Writes a result back as a line of seven fields. Without a description it ends in a bar:
    // "u|n|1|2|3|s|".
    QString describe(const SearchResult &result)
    {
        // One call with all the values fills the places in a single pass, so a "%1" inside a name
        // is not replaced again.
        return u"%1|%2|%3|%4|%5|%6|%7"_qs.arg(result.fileUrl, result.fileName, QString::number(result.fileSize)
            , QString::number(result.nbSeeders), QString::number(result.nbLeechers), result.siteUrl, result.descrLink);
    }
}

class tst_SearchOutputReader final : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data();
    void parseLine();
    void longFieldsAreCut_data();
    void longFieldsAreCut();
    void failureLines_data();
    void failureLines();
    void reads_data();
    void reads();
};

// Six fields are the least that make a result. A description is taken only when there are exactly
// seven.
void tst_SearchOutputReader::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isResult");
    QTest::addColumn<SearchResult>("expected");

    QTest::newRow("six fields") << u"u|n|100|5|3|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs);
    QTest::newRow("description link") << u"u|n|100|5|3|s|d"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs, u"d"_qs);
    QTest::newRow("eight fields: no description") << u"u|n|100|5|3|s|d|e"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs);
    // The expected value is a filler for lines that are no result; the test does not compare it.
    QTest::newRow("five fields") << u"u|n|100|5|3"_qs << false << SearchResult();
    QTest::newRow("message") << u"Connection error: refused"_qs << false << SearchResult();
    QTest::newRow("empty") << QString() << false << SearchResult();
    // Seeders and leechers that are negative or not a number all become -1, so -4 gives -1 as
    // well.
    QTest::newRow("negative and bad numbers") << u"u|n|-1|x|-4|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, -1, -1, -1, u"s"_qs);
    // The size differs from the counts here: text that is no number gives 0, not -1.
    QTest::newRow("size not a number") << u"u|n|big|1|1|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 0, 1, 1, u"s"_qs);
    // Twenty digits exceed 9223372036854775807, so the conversion fails and the size is treated
    // like text.
    QTest::newRow("size beyond 64 bits") << u"u|n|99999999999999999999|1|1|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 0, 1, 1, u"s"_qs);
    QTest::newRow("blanks around every piece") << u" u | n | 7 | 1 | 2 | s "_qs << true << makeResult(u"u"_qs, u"n"_qs, 7, 1, 2, u"s"_qs);
    // Five bars separate six empty fields, which is enough for a result with an empty link and
    // name.
    QTest::newRow("empty fields") << u"|||||"_qs << true << makeResult({}, {}, 0, -1, -1, {});
    QTest::newRow("UTF-8 name") << u"u|Über ünïcode|1|1|1|s"_qs << true << makeResult(u"u"_qs, u"Über ünïcode"_qs, 1, 1, 1, u"s"_qs);
}

void tst_SearchOutputReader::parseLine()
{
    QFETCH(QString, line);
    QFETCH(bool, isResult);
    QFETCH(SearchResult, expected);

    const std::optional<SearchResult> result = SearchOutputReader::parseSearchResult(line);
    QCOMPARE(result.has_value(), isResult);
    // The message shows the parsed result, since a bare false would not tell which field differs.
    if (result)
        QVERIFY2(sameResult(*result, expected), qPrintable(describe(*result)));
}

void tst_SearchOutputReader::longFieldsAreCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("keptName");
    QTest::addColumn<QString>("keptLink");

    // The limits come from the reader, so these rows follow a change of them as long as 60000
    // stays above both.
    const qsizetype nameLength = SearchOutputReader::MAX_NAME_LENGTH;
    const qsizetype linkLength = SearchOutputReader::MAX_LINK_LENGTH;
    QTest::newRow("at the limits") << QString(nameLength, u'n') << QString(linkLength, u'l')
        << QString(nameLength, u'n') << QString(linkLength, u'l');
    QTest::newRow("60000 characters") << QString(60000, u'n') << QString(60000, u'l')
        << QString(nameLength, u'n') << QString(linkLength, u'l');
    // a character outside the BMP across the limit is left out whole
    const QString clef = u"\U0001D11E"_qs;
    // The clef takes two UTF-16 units. With a limit of 4, "nnn" and the clef make 5 units; a cut
    // at 4 would leave half a character, so only "nnn" is kept.
    QTest::newRow("surrogate pair at the cut") << (QString(nameLength - 1, u'n') + clef) << u"l"_qs
        << QString(nameLength - 1, u'n') << u"l"_qs;
    // Here the pair ends exactly at the limit: with 4, "nn" and the clef fill it, and only the "x"
    // goes.
    QTest::newRow("surrogate pair before the cut") << (QString(nameLength - 2, u'n') + clef + u'x') << u"l"_qs
        << (QString(nameLength - 2, u'n') + clef) << u"l"_qs;
}

void tst_SearchOutputReader::longFieldsAreCut()
{
    QFETCH(QString, name);
    QFETCH(QString, link);
    QFETCH(QString, keptName);
    QFETCH(QString, keptLink);

    // The link stands in three places of the line, so one row checks the cut of the link, the site
    // and the description.
    const std::optional<SearchResult> result = SearchOutputReader::parseSearchResult(
        u"%1|%2|1|2|3|%1|%1"_qs.arg(link, name));
    QVERIFY(result);
    QCOMPARE(result->fileName, keptName);
    QCOMPARE(result->fileUrl, keptLink);
    QCOMPARE(result->siteUrl, keptLink);
    QCOMPARE(result->descrLink, keptLink);
}

// A failure report has exactly three fields: the marker, a name that is not blank and a reason,
// which may be empty.
void tst_SearchOutputReader::failureLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<int>("results");

    // The report stands between two results and must not cost either of them.
    QTest::newRow("beside results") << QByteArray("u|n|1|2|3|s\n#plugin-failed|hangs|it did not load within 1 s\nv|m|1|2|3|s\n")
        << QStringList {u"hangs: it did not load within 1 s"_qs} << 2;
    // Blanks and the carriage return are trimmed from the name and the reason.
    QTest::newRow("blanks around") << QByteArray("#plugin-failed| a | b \r\n") << QStringList {u"a: b"_qs} << 0;
    QTest::newRow("empty reason") << QByteArray("#plugin-failed|a|\n") << QStringList {u"a: "_qs} << 0;
    QTest::newRow("no name") << QByteArray("#plugin-failed| |x\n") << QStringList() << 0;
    // A malformed report is dropped silently: it is neither a failure nor a result.
    QTest::newRow("two fields") << QByteArray("#plugin-failed|a\n") << QStringList() << 0;
    QTest::newRow("four fields") << QByteArray("#plugin-failed|a|b|c\n") << QStringList() << 0;
    QTest::newRow("not at the start") << QByteArray("x#plugin-failed|a|b\n") << QStringList() << 0;
    // six fields make a result, whatever the first one says
    QTest::newRow("result with the marker") << QByteArray("#plugin-failed|a|1|2|3|s\n") << QStringList() << 1;
    // The last line counts even without a line end, because finish handles what is left over.
    QTest::newRow("without line end") << QByteArray("#plugin-failed|a|b") << QStringList {u"a: b"_qs} << 0;
}

void tst_SearchOutputReader::failureLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, failures);
    QFETCH(int, results);

    SearchOutputReader reader;
    const int found = reader.read(output).size() + reader.finish().size();
    QCOMPARE(found, results);
    QStringList reported;
    // Taken only after finish, since an unfinished last line can be a failure report too.
    for (const SearchOutputReader::PluginFailure &failure : reader.takeFailures())
        reported.append(failure.name + u": " + failure.reason);
    QCOMPARE(reported, failures);
    // Taking the failures empties the list, so a caller that asks again does not report them
    // twice.
    QVERIFY(reader.takeFailures().isEmpty());
}

// Entry i of the second column belongs to read i, so both lists need the same length. An entry
// joins the results of that read with blanks and is empty when there were none.
void tst_SearchOutputReader::reads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("resultsAfterEachRead");
    QTest::addColumn<QStringList>("resultsAtEnd");

    QTest::newRow("line over two reads") << QList<QByteArray> {"u|n|1|", "2|3|s\n"}
        << QStringList {QString(), u"u|n|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("CRLF") << QList<QByteArray> {"u|n|1|2|3|s\r\n"} << QStringList {u"u|n|1|2|3|s|"_qs} << QStringList();
    // The carriage return alone does not end a line; the reader waits for the line feed.
    QTest::newRow("CR and LF in two reads") << QList<QByteArray> {"u|n|1|2|3|s\r", "\n"}
        << QStringList {QString(), u"u|n|1|2|3|s|"_qs} << QStringList();
    // A held piece must not be trimmed before its line is complete, or the name would become
    // "BigBuck".
    QTest::newRow("blank at the end of a read") << QList<QByteArray> {"u|Big ", "Buck|1|2|3|s\n"}
        << QStringList {QString(), u"u|Big Buck|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("last line without line end") << QList<QByteArray> {"a|b|1|2|3|s\nu|n|1|2|3|s"}
        << QStringList {u"a|b|1|2|3|s|"_qs} << QStringList {u"u|n|1|2|3|s|"_qs};
    // The second line has all seven fields, so its text has no bar at the end.
    QTest::newRow("two results in one read") << QList<QByteArray> {"a|b|1|2|3|s\nc|d|4|5|6|t|x\n"}
        << QStringList {u"a|b|1|2|3|s| c|d|4|5|6|t|x"_qs} << QStringList();
    // The bytes C3 9C form one character. Decoding each read by itself would spoil both halves, so
    // the bytes are joined first.
    QTest::newRow("UTF-8 character cut between reads") << QList<QByteArray> {"u|\xC3", "\x9C|1|2|3|s\n"}
        << QStringList {QString(), u"u|Ü|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("messages skipped") << QList<QByteArray> {"Connection error: x\n\nu|n|1|2|3|s\n"}
        << QStringList {u"u|n|1|2|3|s|"_qs} << QStringList();
}

void tst_SearchOutputReader::reads()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, resultsAfterEachRead);
    QFETCH(QStringList, resultsAtEnd);

    // Gives the results of one call in the form used by the columns; an empty list gives an empty
    // string.
    const auto joined = [](const QList<SearchResult> &results)
    {
        QStringList texts;
        for (const SearchResult &result : results)
            texts.append(describe(result));
        return texts.join(u' ');
    };

    SearchOutputReader reader;
    // One reader serves all reads of a row, because the held piece is what is being tested.
    for (int i = 0; i < reads.size(); ++i)
        QCOMPARE(joined(reader.read(reads[i])), resultsAfterEachRead[i]);
    QCOMPARE(joined(reader.finish()), resultsAtEnd.join(u' '));
    // The first finish must clear the held line, or a second call would give the last result
    // again.
    QCOMPARE(joined(reader.finish()), QString());
}

// Parsing needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_SearchOutputReader)
#include "tst_searchoutputreader.moc"
