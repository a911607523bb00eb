/*
 * Checks how CategoryOptions turns into JSON and back. The write rows hold the options, the exact
 * text they must give and the options that reading the object returns, which differ where writing
 * drops something. The read rows feed hand-written JSON, including value types that the write rows
 * do not produce. Qt Test pairs a slot with its _data function by name, so the column names and
 * types in both have to agree.
 */
#include <QJsonDocument>
#include <QtTest>

#include "foundation/global.h"
#include "torrent/categoryoptions.h"

namespace
{
    QJsonObject parse(const QByteArray &json)
    {
        // Text that does not parse, or is not an object, gives an empty object here, so a typo in
        // a row shows up as default options and not as a parse error.
        return QJsonDocument::fromJson(json).object();
    }

    QByteArray compact(const QJsonObject &obj)
    {
        // QJsonObject keeps its keys sorted, so the text is stable: "download_path" comes before
        // "save_path" whatever the order of insertion.
        return QJsonDocument(obj).toJson(QJsonDocument::Compact);
    }

    using DownloadPath = CategoryOptions::DownloadPathSetting;
}

// Lets a QVariant, and so a test data column, hold the type. The macro has to stand outside any
// namespace and before the first use as a column.
Q_DECLARE_METATYPE(CategoryOptions)

class tst_CategoryOptions : public QObject
{
    Q_OBJECT

private slots:
    void write_data();
    void write();
    void read_data();
    void read();
    void equality();
};

void tst_CategoryOptions::write_data()
{
    QTest::addColumn<CategoryOptions>("options");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<CategoryOptions>("readBack");

    const CategoryOptions none {Path(u"/data/films"_qs), std::nullopt};
    QTest::newRow("no download path") << none << QByteArray(R"({"save_path":"/data/films"})") << none;

    const CategoryOptions enabled {Path(u"films"_qs), DownloadPath {true, Path(u"/tmp/incoming"_qs)}};
    QTest::newRow("enabled") << enabled << QByteArray(R"({"download_path":"/tmp/incoming","save_path":"films"})") << enabled;

    const CategoryOptions enabledEmpty {Path(), DownloadPath {true, Path()}};
    QTest::newRow("enabled, empty path") << enabledEmpty << QByteArray(R"({"download_path":"","save_path":""})") << enabledEmpty;

    // A disabled setting is written as plain false, so "/tmp/lost" is not in the JSON and cannot
    // come back. This is the row where readBack differs from options.
    const CategoryOptions disabled {Path(u"films"_qs), DownloadPath {false, Path(u"/tmp/lost"_qs)}};
    QTest::newRow("disabled loses its path") << disabled << QByteArray(R"({"download_path":false,"save_path":"films"})")
        << CategoryOptions {Path(u"films"_qs), DownloadPath {false, Path()}};
}

void tst_CategoryOptions::write()
{
    QFETCH(CategoryOptions, options);
    QFETCH(QByteArray, json);
    QFETCH(CategoryOptions, readBack);

    const QJsonObject obj = options.toJSON();
    QCOMPARE(compact(obj), json);
    QVERIFY(CategoryOptions::fromJSON(obj) == readBack);
}

void tst_CategoryOptions::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<CategoryOptions>("options");

    QTest::newRow("true: enabled, empty path") << QByteArray(R"({"save_path":"a","download_path":true})")
        << CategoryOptions {Path(u"a"_qs), DownloadPath {true, Path()}};
    QTest::newRow("null: absent") << QByteArray(R"({"save_path":"a","download_path":null})")
        << CategoryOptions {Path(u"a"_qs), std::nullopt};
    QTest::newRow("number: absent") << QByteArray(R"({"save_path":"a","download_path":5})")
        << CategoryOptions {Path(u"a"_qs), std::nullopt};
    QTest::newRow("object: absent") << QByteArray(R"({"download_path":{}})")
        << CategoryOptions {Path(), std::nullopt};
    QTest::newRow("save path not a string") << QByteArray(R"({"save_path":12})")
        << CategoryOptions {Path(), std::nullopt};
    QTest::newRow("empty object") << QByteArray("{}") << CategoryOptions {};
}

void tst_CategoryOptions::read()
{
    QFETCH(QByteArray, json);
    QFETCH(CategoryOptions, options);

    const CategoryOptions actual = CategoryOptions::fromJSON(parse(json));
    // The members are compared one at a time first, because a failing QVERIFY on the whole value
    // would not tell which of them differs.
    QCOMPARE(actual.savePath, options.savePath);
    QCOMPARE(actual.downloadPath.has_value(), options.downloadPath.has_value());
    QVERIFY(actual == options);
}

void tst_CategoryOptions::equality()
{
    const CategoryOptions absent {Path(u"a"_qs), std::nullopt};
    const CategoryOptions disabled {Path(u"a"_qs), DownloadPath {false, Path()}};
    QVERIFY(absent != disabled);
    // The extra parentheses keep the commas between the braces from splitting the macro argument.
    QVERIFY(disabled == (CategoryOptions {Path(u"a"_qs), DownloadPath {false, Path()}}));
    QVERIFY(disabled != (CategoryOptions {Path(u"a"_qs), DownloadPath {false, Path(u"x"_qs)}}));
    QVERIFY(absent != (CategoryOptions {Path(u"b"_qs), std::nullopt}));
}

QTEST_GUILESS_MAIN(tst_CategoryOptions)
#include "tst_categoryoptions.moc"
