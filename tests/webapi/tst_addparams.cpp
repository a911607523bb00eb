// The form fields of an "add" request read into the record, the sources
// and the cookies, before anything reaches the session.

#include <QTest>

#include "foundation/global.h"
#include "webapi/addtorrentparamsparser.h"

using Params = QHash<QString, QString>;

// Feeds form fields straight to the parser, with no session or server, and compares what comes
// back: the record, the accepted and refused sources, the cookies and the text meant for the log.
// Qt Test runs a slot that has a "_data" partner once for each row of that partner's table, and
// the slot fetches its columns by name, so names and types must agree in both. The tests share no
// state, so none depends on another having run.
class TestAddParams final : public QObject
{
    Q_OBJECT

private slots:
    void sources_data();
    void sources();
    void cookies();
    void record();
    void enumerations_data();
    void enumerations();
    void sourceForLog_data();
    void sourceForLog();
};

void TestAddParams::sources_data()
{
    // Rows stream their values in the order the columns are added here, and a value of another
    // type than its column fails at run time.
    QTest::addColumn<QString>("urls");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("refused");

    // Forty hexadecimal digits, the length of a SHA-1 info-hash; the sixteen digits of the last
    // row are refused.
    const QString hash = u"0123456789abcdef0123456789abcdef01234567"_qs;
    QTest::newRow("none") << QString() << QStringList {} << QStringList {};
    // The empty line lands in neither list. The second source loses the blanks around it but keeps
    // its upper-case scheme, which must still be recognised.
    QTest::newRow("CR LF and an empty line") << (u"magnet:?xt=urn:btih:"_qs + hash + u"\r\n\r\n  HTTPS://h/t.torrent \r\n"_qs)
        << QStringList {u"magnet:?xt=urn:btih:"_qs + hash, u"HTTPS://h/t.torrent"_qs} << QStringList {};
    QTest::newRow("bare hash") << hash << QStringList {hash} << QStringList {};
    // What is not accepted has to come back in the refused list, in input order, rather than
    // vanish.
    QTest::newRow("local path") << u"/tmp/a.torrent"_qs << QStringList {} << QStringList {u"/tmp/a.torrent"_qs};
    QTest::newRow("file and data URLs") << u"file:///tmp/a.torrent\ndata:application/x-bittorrent;base64,ZGU="_qs
        << QStringList {} << QStringList {u"file:///tmp/a.torrent"_qs, u"data:application/x-bittorrent;base64,ZGU="_qs};
    QTest::newRow("other schemes") << u"ftp://h/a\nhttp:/h/a\nhttpx://h"_qs
        << QStringList {} << QStringList {u"ftp://h/a"_qs, u"http:/h/a"_qs, u"httpx://h"_qs};
    QTest::newRow("not a hash") << u"0123456789abcdef"_qs << QStringList {} << QStringList {u"0123456789abcdef"_qs};
}

void TestAddParams::sources()
{
    QFETCH(QString, urls);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, refused);

    const auto request = AddTorrentParamsParser::parse({{u"urls"_qs, urls}});
    QCOMPARE(request.sources, accepted);
    QCOMPARE(request.refusedSources, refused);
}

void TestAddParams::cookies()
{
    // Cut at "; " this gives five parts, of which two survive. "c=2" has a name of one character,
    // "=x" an empty name and "noeq" no equals sign. "cd=e=f" is cut at its first equals sign, so
    // the value keeps the second.
    const QList<QNetworkCookie> cookies = AddTorrentParamsParser::parseCookies(u"ab=1; c=2; =x; noeq; cd=e=f"_qs);
    QCOMPARE(cookies.size(), 2);
    QCOMPARE(cookies[0].name(), QByteArray("ab"));
    QCOMPARE(cookies[0].value(), QByteArray("1"));
    QCOMPARE(cookies[1].name(), QByteArray("cd"));
    QCOMPARE(cookies[1].value(), QByteArray("e=f"));
    QVERIFY(cookies[1].domain().isEmpty());

    // only "; " separates; an untrimmed part loses its blanks first
    const QList<QNetworkCookie> glued = AddTorrentParamsParser::parseCookies(u"ab=1;cd=2;  ef=3 "_qs);
    QCOMPARE(glued.size(), 2);
    // The semicolon without a blank does not separate, so everything after the first equals sign
    // is the value, "cd=2" included.
    QCOMPARE(glued[0].value(), QByteArray("1;cd=2"));
    QCOMPARE(glued[1].name(), QByteArray("ef"));
    QCOMPARE(glued[1].value(), QByteArray("3"));
    QVERIFY(AddTorrentParamsParser::parseCookies({}).isEmpty());
}

void TestAddParams::record()
{
    // An empty form shows the values that mean "not given": -1 for the speed limits, -2 for the
    // share limits, and optionals that hold nothing.
    const auto defaults = AddTorrentParamsParser::parse({});
    QCOMPARE(defaults.params.uploadLimit, -1);
    QCOMPARE(defaults.params.downloadLimit, -1);
    QCOMPARE(defaults.params.seedingTimeLimit, -2);
    QCOMPARE(defaults.params.ratioLimit, -2.0);
    // On an optional, "!" asks whether it holds a value, so a held false would fail here too.
    QVERIFY(!defaults.params.addPaused);
    QVERIFY(!defaults.params.useAutoTMM);
    QVERIFY(!defaults.params.stopCondition);
    QVERIFY(!defaults.params.contentLayout);

    const auto request = AddTorrentParamsParser::parse({
        {u"savepath"_qs, u" /d/s "_qs}, {u"downloadPath"_qs, u"\t/d/t"_qs}, {u"useDownloadPath"_qs, u"FALSE"_qs}
        , {u"category"_qs, u" c "_qs}, {u"tags"_qs, u" x,,y, x ,  "_qs}, {u"rename"_qs, u" n \r\n"_qs}
        , {u"paused"_qs, u"TRUE"_qs}, {u"skip_checking"_qs, u"true"_qs}, {u"sequentialDownload"_qs, u"TRUE"_qs}
        , {u"firstLastPiecePrio"_qs, u"yes"_qs}, {u"autoTMM"_qs, u"maybe"_qs}, {u"upLimit"_qs, u"-5"_qs}
        , {u"dlLimit"_qs, u"4294967296"_qs}, {u"seedingTimeLimit"_qs, u"10"_qs}, {u"ratioLimit"_qs, u"abc"_qs}});
    const BitTorrent::AddTorrentParams &params = request.params;
    QCOMPARE(params.savePath, Path(u"/d/s"_qs));
    QCOMPARE(params.downloadPath, Path(u"/d/t"_qs));
    // A held false is not the same as an unset optional; the upper-case text must be read as a
    // real answer.
    QCOMPARE(params.useDownloadPath, std::optional<bool>(false));
    // The category keeps its blanks, while the paths and the name around it are trimmed.
    QCOMPARE(params.category, u" c "_qs);
    // " x,,y, x ,  " splits into five parts; trimming leaves x, nothing, y, x and nothing, the
    // empty ones are dropped and the set merges the two x.
    QCOMPARE(params.tags, BitTorrent::TagSet({u"x"_qs, u"y"_qs}));
    QCOMPARE(params.name, u"n"_qs);
    QCOMPARE(params.addPaused, std::optional<bool>(true));
    QVERIFY(params.skipChecking);
    QVERIFY(params.sequential);
    // "yes" is no accepted spelling of true, so the flag stays off.
    QVERIFY(!params.firstLastPiecePriority);
    QVERIFY(!params.useAutoTMM);
    // A negative limit passes through as it is, without being clamped to -1.
    QCOMPARE(params.uploadLimit, -5);
    // 4294967296 is 2 to the power of 32, too large for a 32-bit int, and must give the default
    // instead of wrapping to 0.
    QCOMPARE(params.downloadLimit, -1);
    QCOMPARE(params.seedingTimeLimit, 10);
    QCOMPARE(params.ratioLimit, -2.0);
    QVERIFY(!params.addForced);
    QVERIFY(params.filePaths.isEmpty());
}

void TestAddParams::enumerations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // -1: left to the session
    QTest::addColumn<int>("expected");

    QTest::newRow("stop condition") << u"stopCondition"_qs << u"FilesChecked"_qs << 2;
    QTest::newRow("stop condition empty") << u"stopCondition"_qs << QString() << -1;
    // an unknown name is the enumerator of value 0, never unset
    QTest::newRow("stop condition in other case") << u"stopCondition"_qs << u"filesChecked"_qs << 0;
    QTest::newRow("stop condition qualified") << u"stopCondition"_qs << u"StopCondition::FilesChecked"_qs << 0;
    // The name has to match over its whole length: a comparison that stopped at the NUL would see
    // "FilesChecked" and give 2.
    QTest::newRow("stop condition with NUL") << u"stopCondition"_qs << (u"FilesChecked"_qs + QChar(0) + u"x"_qs) << 0;
    QTest::newRow("layout") << u"contentLayout"_qs << u"NoSubfolder"_qs << 2;
    QTest::newRow("layout subfolder") << u"contentLayout"_qs << u"Subfolder"_qs << 1;
    QTest::newRow("layout original") << u"contentLayout"_qs << u"Original"_qs << 0;
    QTest::newRow("layout unknown") << u"contentLayout"_qs << u"Flat"_qs << 0;
    QTest::newRow("layout undefined") << u"contentLayout"_qs << u"undefined"_qs << 0;
}

void TestAddParams::enumerations()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, expected);

    const auto request = AddTorrentParamsParser::parse({{name, value}, {u"urls"_qs, u"magnet:?x"_qs}});
    // Both fields are reduced to one optional int so that one comparison serves all rows. An unset
    // field becomes -1 below, which is none of the enumerator values expected in the table.
    const std::optional<int> got = (name == u"stopCondition")
        ? (request.params.stopCondition ? std::optional<int>(static_cast<int>(*request.params.stopCondition)) : std::nullopt)
        : (request.params.contentLayout ? std::optional<int>(static_cast<int>(*request.params.contentLayout)) : std::nullopt);
    QCOMPARE(got.value_or(-1), expected);
}

void TestAddParams::sourceForLog_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("logged");

    QTest::newRow("path") << u"/tmp/a b.torrent"_qs << u"/tmp/a b.torrent"_qs;
    QTest::newRow("query") << u"file:///tmp/a.torrent?token=secret"_qs << u"file:///tmp/a.torrent"_qs;
    // Both the user info before the "@" and the query after the "?" are cut; the next row has its
    // "@" after the host's slash, where it is part of the path.
    QTest::newRow("user info") << u"ftp://user:pw@host/a?b"_qs << u"ftp://host/a"_qs;
    QTest::newRow("at in the path stays") << u"ftp://host/a@b"_qs << u"ftp://host/a@b"_qs;
    // The expected text holds a backslash and an "n", so a source cannot start a log line of its
    // own.
    QTest::newRow("line break escaped") << u"/tmp/a\nWARNING b"_qs << u"/tmp/a\\nWARNING b"_qs;
}

void TestAddParams::sourceForLog()
{
    QFETCH(QString, source);
    QFETCH(QString, logged);
    QCOMPARE(AddTorrentParamsParser::sourceForLog(source), logged);
}

QTEST_GUILESS_MAIN(TestAddParams)
#include "tst_addparams.moc"
