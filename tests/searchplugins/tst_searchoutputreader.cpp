#include <QList>
#include <QTest>

#include "foundation/global.h"
#include "searchplugins/searchoutputreader.h"


namespace
{
    SearchResult makeResult(const QString &url, const QString &name, const qint64 size, const qint64 seeds
        , const qint64 leechers, const QString &site, const QString &description = {})
    {
        return {name, url, size, seeds, leechers, site, description};
    }

    bool sameResult(const SearchResult &left, const SearchResult &right)
    {
        return (left.fileName == right.fileName) && (left.fileUrl == right.fileUrl) && (left.fileSize == right.fileSize)
            && (left.nbSeeders == right.nbSeeders) && (left.nbLeechers == right.nbLeechers)
            && (left.siteUrl == right.siteUrl) && (left.descrLink == right.descrLink);
    }

    QString describe(const SearchResult &result)
    {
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
    void reads_data();
    void reads();
};

void tst_SearchOutputReader::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isResult");
    QTest::addColumn<SearchResult>("expected");

    QTest::newRow("six fields") << u"u|n|100|5|3|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs);
    QTest::newRow("description link") << u"u|n|100|5|3|s|d"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs, u"d"_qs);
    QTest::newRow("eight fields: no description") << u"u|n|100|5|3|s|d|e"_qs << true << makeResult(u"u"_qs, u"n"_qs, 100, 5, 3, u"s"_qs);
    QTest::newRow("five fields") << u"u|n|100|5|3"_qs << false << SearchResult();
    QTest::newRow("message") << u"Connection error: refused"_qs << false << SearchResult();
    QTest::newRow("empty") << QString() << false << SearchResult();
    QTest::newRow("negative and bad numbers") << u"u|n|-1|x|-4|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, -1, -1, -1, u"s"_qs);
    QTest::newRow("size not a number") << u"u|n|big|1|1|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 0, 1, 1, u"s"_qs);
    QTest::newRow("size beyond 64 bits") << u"u|n|99999999999999999999|1|1|s"_qs << true << makeResult(u"u"_qs, u"n"_qs, 0, 1, 1, u"s"_qs);
    QTest::newRow("blanks around every piece") << u" u | n | 7 | 1 | 2 | s "_qs << true << makeResult(u"u"_qs, u"n"_qs, 7, 1, 2, u"s"_qs);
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
    if (result)
        QVERIFY2(sameResult(*result, expected), qPrintable(describe(*result)));
}

void tst_SearchOutputReader::reads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("resultsAfterEachRead");
    QTest::addColumn<QStringList>("resultsAtEnd");

    QTest::newRow("line over two reads") << QList<QByteArray> {"u|n|1|", "2|3|s\n"}
        << QStringList {QString(), u"u|n|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("CRLF") << QList<QByteArray> {"u|n|1|2|3|s\r\n"} << QStringList {u"u|n|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("CR and LF in two reads") << QList<QByteArray> {"u|n|1|2|3|s\r", "\n"}
        << QStringList {QString(), u"u|n|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("blank at the end of a read") << QList<QByteArray> {"u|Big ", "Buck|1|2|3|s\n"}
        << QStringList {QString(), u"u|Big Buck|1|2|3|s|"_qs} << QStringList();
    QTest::newRow("last line without line end") << QList<QByteArray> {"a|b|1|2|3|s\nu|n|1|2|3|s"}
        << QStringList {u"a|b|1|2|3|s|"_qs} << QStringList {u"u|n|1|2|3|s|"_qs};
    QTest::newRow("two results in one read") << QList<QByteArray> {"a|b|1|2|3|s\nc|d|4|5|6|t|x\n"}
        << QStringList {u"a|b|1|2|3|s| c|d|4|5|6|t|x"_qs} << QStringList();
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

    const auto joined = [](const QList<SearchResult> &results)
    {
        QStringList texts;
        for (const SearchResult &result : results)
            texts.append(describe(result));
        return texts.join(u' ');
    };

    SearchOutputReader reader;
    for (int i = 0; i < reads.size(); ++i)
        QCOMPARE(joined(reader.read(reads[i])), resultsAfterEachRead[i]);
    QCOMPARE(joined(reader.finish()), resultsAtEnd.join(u' '));
    QCOMPARE(joined(reader.finish()), QString());
}

QTEST_APPLESS_MAIN(tst_SearchOutputReader)
#include "tst_searchoutputreader.moc"
