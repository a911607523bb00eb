// The JSON form of the add record in "watched_folders.json": what is always
// written, what only when set, and how leniently each member is read.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "foundation/global.h"
#include "watchedfolders/addtorrentparamsjson.h"

using namespace BitTorrent;

namespace
{
    // Text that fails to parse, or whose root is not an object, gives an empty object. A typo in a
    // row's JSON would therefore be read as a record with every member missing, not reported here.
    QJsonObject parseObject(const QByteArray &json)
    {
        return QJsonDocument::fromJson(json).object();
    }

    QStringList sortedKeys(const QJsonObject &jsonObj)
    {
        QStringList keys = jsonObj.keys();
        keys.sort();
        return keys;
    }

    // Must stay in alphabetical order, because it is compared element by element with the result
    // of sortedKeys. A new member that is always written goes in at its sorted place.
    const QStringList ALWAYS_WRITTEN = {u"category"_qs, u"download_limit"_qs, u"download_path"_qs
        , u"operating_mode"_qs, u"ratio_limit"_qs, u"save_path"_qs, u"seeding_time_limit"_qs, u"skip_checking"_qs
        , u"tags"_qs, u"upload_limit"_qs};
}

class TestAddTorrentParamsJSON final : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWriteTheTenMembers()
    {
        const QJsonObject jsonObj = serializeAddTorrentParams(AddTorrentParams());
        QCOMPARE(sortedKeys(jsonObj), ALWAYS_WRITTEN);
        QCOMPARE(jsonObj.value(u"operating_mode"_qs), QJsonValue(u"AutoManaged"_qs));
        QCOMPARE(jsonObj.value(u"upload_limit"_qs), QJsonValue(-1));
        QCOMPARE(jsonObj.value(u"download_limit"_qs), QJsonValue(-1));
        QCOMPARE(jsonObj.value(u"seeding_time_limit"_qs), QJsonValue(-2));
        QCOMPARE(jsonObj.value(u"ratio_limit"_qs), QJsonValue(-2.0));
        QCOMPARE(jsonObj.value(u"tags"_qs), QJsonValue(QJsonArray()));

        const AddTorrentParams read = parseAddTorrentParams(jsonObj);
        // The four members left out of the JSON come back unset. On an optional, the negation asks
        // whether a value is held, so a stored false would fail this check.
        QVERIFY(!read.useDownloadPath && !read.addPaused && !read.contentLayout && !read.useAutoTMM);
    }

    void everyFieldRoundTrips()
    {
        AddTorrentParams params;
        params.category = u"films/new"_qs;
        // Given out of order on purpose: the written array has to be a, b.
        params.tags = {u"b"_qs, u"a"_qs};
        params.savePath = Path(u"/srv/films"_qs);
        params.useDownloadPath = true;
        params.downloadPath = Path(u"/srv/incomplete"_qs);
        params.addForced = true;
        // An optional set to false is not the same as an unset one, so it has to be written and
        // read back as false.
        params.addPaused = false;
        params.skipChecking = true;
        params.contentLayout = TorrentContentLayout::NoSubfolder;
        params.useAutoTMM = false;
        params.uploadLimit = 2048;
        params.downloadLimit = 4096;
        params.seedingTimeLimit = 90;
        params.ratioLimit = 1.25;

        const QJsonObject jsonObj = serializeAddTorrentParams(params);
        // The ten members that are always written plus the four optional ones, all of which are
        // set here.
        QCOMPARE(jsonObj.size(), 14);
        QCOMPARE(jsonObj.value(u"operating_mode"_qs), QJsonValue(u"Forced"_qs));
        QCOMPARE(jsonObj.value(u"content_layout"_qs), QJsonValue(u"NoSubfolder"_qs));
        QCOMPARE(jsonObj.value(u"tags"_qs), QJsonValue(QJsonArray({u"a"_qs, u"b"_qs})));
        QCOMPARE(jsonObj.value(u"stopped"_qs), QJsonValue(false));

        const AddTorrentParams read = parseAddTorrentParams(jsonObj);
        QCOMPARE(read.category, params.category);
        QCOMPARE(read.tags, params.tags);
        QCOMPARE(read.savePath, params.savePath);
        QCOMPARE(read.useDownloadPath, params.useDownloadPath);
        QCOMPARE(read.downloadPath, params.downloadPath);
        QCOMPARE(read.addForced, true);
        QCOMPARE(read.addPaused, params.addPaused);
        QCOMPARE(read.skipChecking, true);
        QCOMPARE(read.contentLayout, params.contentLayout);
        QCOMPARE(read.useAutoTMM, params.useAutoTMM);
        QCOMPARE(read.uploadLimit, 2048);
        QCOMPARE(read.downloadLimit, 4096);
        QCOMPARE(read.seedingTimeLimit, 90);
        QCOMPARE(read.ratioLimit, 1.25);
        // Writing the record again must give the same object, which also covers whatever the field
        // by field comparison above leaves out.
        QCOMPARE(serializeAddTorrentParams(read), jsonObj);
    }

    // Each row holds a JSON object with a single member and names what that member becomes after
    // being read and written again.
    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("member");   // the member of the re-written form to look at
        QTest::addColumn<QJsonValue>("written");  // undefined: not written (unset)

        // A value that is present but not a known name falls back to Original, while null in the
        // next row counts as unset and leaves the member out.
        QTest::newRow("content_layout 1") << QByteArray(R"({"content_layout": 1})") << u"content_layout"_qs << QJsonValue(u"Original"_qs);
        QTest::newRow("content_layout null") << QByteArray(R"({"content_layout": null})") << u"content_layout"_qs << QJsonValue(QJsonValue::Undefined);
        // Names are matched with their case: "subfolder" is unknown and becomes Original,
        // "Subfolder" is taken.
        QTest::newRow("content_layout other name") << QByteArray(R"({"content_layout": "subfolder"})") << u"content_layout"_qs << QJsonValue(u"Original"_qs);
        QTest::newRow("content_layout name") << QByteArray(R"({"content_layout": "Subfolder"})") << u"content_layout"_qs << QJsonValue(u"Subfolder"_qs);
        QTest::newRow("operating_mode lower case") << QByteArray(R"({"operating_mode": "forced"})") << u"operating_mode"_qs << QJsonValue(u"AutoManaged"_qs);
        QTest::newRow("operating_mode number") << QByteArray(R"({"operating_mode": 1})") << u"operating_mode"_qs << QJsonValue(u"AutoManaged"_qs);
        QTest::newRow("operating_mode Forced") << QByteArray(R"({"operating_mode": "Forced"})") << u"operating_mode"_qs << QJsonValue(u"Forced"_qs);
        // A limit has to be a whole number that fits an int. 1.5 is not cut to 1 but gives the
        // default -1, and so does 3000000000, which is above 2147483647.
        QTest::newRow("upload_limit 1.5") << QByteArray(R"({"upload_limit": 1.5})") << u"upload_limit"_qs << QJsonValue(-1);
        QTest::newRow("upload_limit too big") << QByteArray(R"({"upload_limit": 3000000000})") << u"upload_limit"_qs << QJsonValue(-1);
        QTest::newRow("upload_limit text") << QByteArray(R"({"upload_limit": "100"})") << u"upload_limit"_qs << QJsonValue(-1);
        // The notation does not matter, only the value: 5e3 is the whole number 5000.
        QTest::newRow("download_limit whole") << QByteArray(R"({"download_limit": 5e3})") << u"download_limit"_qs << QJsonValue(5000);
        QTest::newRow("seeding_time_limit text") << QByteArray(R"({"seeding_time_limit": "x"})") << u"seeding_time_limit"_qs << QJsonValue(-2);
        QTest::newRow("ratio_limit text") << QByteArray(R"({"ratio_limit": "2"})") << u"ratio_limit"_qs << QJsonValue(-2.0);
        // The tags form a sorted set, so b, a, a is written as a, b.
        QTest::newRow("tags collapse") << QByteArray(R"({"tags": ["b", "a", "a"]})") << u"tags"_qs << QJsonValue(QJsonArray({u"a"_qs, u"b"_qs}));
        QTest::newRow("tags not an array") << QByteArray(R"({"tags": "a"})") << u"tags"_qs << QJsonValue(QJsonArray());
        // An element that is not a string is not skipped: 3 turns into an empty tag, which sorts
        // before x.
        QTest::newRow("tag not a string") << QByteArray(R"({"tags": [3, "x"]})") << u"tags"_qs << QJsonValue(QJsonArray({u""_qs, u"x"_qs}));
        // A present value of the wrong type reads as false and is then written, whereas null
        // leaves the field unset and the member out.
        QTest::newRow("use_auto_tmm number") << QByteArray(R"({"use_auto_tmm": 1})") << u"use_auto_tmm"_qs << QJsonValue(false);
        QTest::newRow("use_auto_tmm null") << QByteArray(R"({"use_auto_tmm": null})") << u"use_auto_tmm"_qs << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("stopped true") << QByteArray(R"({"stopped": true})") << u"stopped"_qs << QJsonValue(true);
        QTest::newRow("use_download_path text") << QByteArray(R"({"use_download_path": "yes"})") << u"use_download_path"_qs << QJsonValue(false);
        QTest::newRow("save_path number") << QByteArray(R"({"save_path": 5})") << u"save_path"_qs << QJsonValue(u""_qs);
        // Paths are normalized on the way through: the "." segment and the trailing slash are
        // gone.
        QTest::newRow("save_path cleaned") << QByteArray(R"({"save_path": "/a/./b/"})") << u"save_path"_qs << QJsonValue(u"/a/b"_qs);
        // Text is not converted to a boolean, so even "true" reads as false.
        QTest::newRow("skip_checking text") << QByteArray(R"({"skip_checking": "true"})") << u"skip_checking"_qs << QJsonValue(false);
        QTest::newRow("category number") << QByteArray(R"({"category": 7})") << u"category"_qs << QJsonValue(u""_qs);
    }

    void lenientReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, member);
        QFETCH(QJsonValue, written);

        const QJsonObject rewritten = serializeAddTorrentParams(parseAddTorrentParams(parseObject(json)));
        // value() returns Undefined for a missing member, which is how the rows expecting
        // Undefined check that nothing was written.
        QCOMPARE(rewritten.value(member), written);
        // whatever was read, the ten members are there
        for (const QString &key : ALWAYS_WRITTEN)
            QVERIFY2(rewritten.contains(key), qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestAddTorrentParamsJSON)
#include "tst_addtorrentparamsjson.moc"
