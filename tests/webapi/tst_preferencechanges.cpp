// Reading a "setPreferences" request into its changes, without any service.

#include <QTest>
#include <QTime>

#include "foundation/global.h"
#include "webapi/preferencechanges.h"

using Change = PreferenceChanges::Change;
using FolderChange = PreferenceChanges::FolderChange;

namespace
{
    PreferenceChanges parsed(const QByteArray &json)
    {
        const auto result = PreferenceChanges::parse(json);
        if (!result)
            qFatal("refused: %s", qPrintable(result.error()));
        return result.value();
    }

    QStringList keysOf(const PreferenceChanges &changes)
    {
        QStringList keys;
        for (const Change &change : changes.changes)
            keys.append(change.key);
        return keys;
    }

    QVariant valueOf(const PreferenceChanges &changes, const QString &key)
    {
        for (const Change &change : changes.changes)
        {
            if (change.key == key)
                return change.value;
        }
        return {};
    }
}

class TestPreferenceChanges final : public QObject
{
    Q_OBJECT

private slots:
    void applyOrder();
    void passwords_data();
    void passwords();
    void proxyAlwaysHandedOn();
    void webUIPasswordRefusesWholeRequest();
    void folders();
    void schedulePairs();
    void warningsNameKeysOnly();
};

void TestPreferenceChanges::applyOrder()
{
    // posted in the record's order: the tracker's port must still come first
    const PreferenceChanges changes = parsed(R"({"enable_embedded_tracker": true, "embedded_tracker_port": 9123,
        "embedded_tracker_port_forwarding": false, "torrent_content_layout": "Subfolder", "request_queue_size": 5})");
    QCOMPARE(keysOf(changes), (QStringList {u"torrent_content_layout"_qs, u"proxy"_qs, u"embedded_tracker_port"_qs
        , u"embedded_tracker_port_forwarding"_qs, u"enable_embedded_tracker"_qs, u"request_queue_size"_qs}));
    QCOMPARE(valueOf(changes, u"torrent_content_layout"_qs).toInt(), 1);
    QVERIFY(changes.warnings.isEmpty());
}

void TestPreferenceChanges::passwords_data()
{
    QTest::addColumn<QByteArray>("json");
    // null: no change
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("absent") << QByteArray(R"({"dyndns_enabled": true})") << QVariant();
    QTest::newRow("empty keeps") << QByteArray(R"({"dyndns_password": "", "dyndns_password_is_set": true})") << QVariant();
    QTest::newRow("empty without flag") << QByteArray(R"({"dyndns_password": ""})") << QVariant();
    QTest::newRow("new") << QByteArray(R"({"dyndns_password": "pw", "dyndns_password_is_set": false})") << QVariant(u"pw"_qs);
    QTest::newRow("cleared") << QByteArray(R"({"dyndns_password": "", "dyndns_password_is_set": false})") << QVariant(u""_qs);
    QTest::newRow("cleared, flag as text") << QByteArray(R"({"dyndns_password_is_set": "false"})") << QVariant(u""_qs);
}

void TestPreferenceChanges::passwords()
{
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);

    const QVariant value = valueOf(parsed(json), u"dyndns_password"_qs);
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value.toString(), expected.toString());
}

void TestPreferenceChanges::proxyAlwaysHandedOn()
{
    const auto empty = valueOf(parsed("{}"), u"proxy"_qs).value<PreferenceChanges::ProxyChange>();
    QVERIFY(!empty.type && !empty.ip && !empty.port && !empty.username && !empty.password);

    const auto proxy = valueOf(parsed(R"({"proxy_type": "2", "proxy_port": "1080", "proxy_password": "",
        "proxy_password_is_set": false, "proxy_auth_enabled": true})"), u"proxy"_qs).value<PreferenceChanges::ProxyChange>();
    QCOMPARE(proxy.type, std::optional<int>(2));
    QCOMPARE(proxy.port, std::optional<quint16>(1080));
    QCOMPARE(proxy.password, std::optional<QString>(QString()));

    // a port is never clamped into another one
    const auto refused = PreferenceChanges::parse(R"({"proxy_port": 99999})");
    QVERIFY(!refused);
    QCOMPARE(refused.error(), u"Preference \"proxy_port\" refused: out of range: it must be from 0 to 65535"_qs);
}

void TestPreferenceChanges::webUIPasswordRefusesWholeRequest()
{
    const auto refused = PreferenceChanges::parse(R"({"dl_limit": 1024, "web_ui_password": "12345"})");
    QVERIFY(!refused);
    QCOMPARE(refused.error(), u"The WebUI password must be at least 6 characters long."_qs);
    QVERIFY(!PreferenceChanges::parse(R"({"web_ui_password": null})"));

    QCOMPARE(valueOf(parsed(R"({"web_ui_password": "123456"})"), u"web_ui_password"_qs).toString(), u"123456"_qs);
}

void TestPreferenceChanges::folders()
{
    const auto folders = valueOf(parsed(R"({"scan_dirs": {"/a": 0, "/b": 1, "/c": "/srv", "/d": "0", "/e": null, "/f": 2.5}})")
        , u"scan_dirs"_qs).value<QList<FolderChange>>();
    QCOMPARE(folders.size(), 6);
    const QList<FolderChange::SavePath> kinds {FolderChange::SavePath::IntoFolder, FolderChange::SavePath::Keep
        , FolderChange::SavePath::Given, FolderChange::SavePath::IntoFolder, FolderChange::SavePath::Given
        , FolderChange::SavePath::Keep};
    for (int i = 0; i < folders.size(); ++i)
        QCOMPARE(folders.at(i).savePath, kinds.at(i));
    QCOMPARE(folders.at(2).givenSavePath, u"/srv"_qs);

    // anything but an object is refused, rather than removing every folder
    QVERIFY(!PreferenceChanges::parse(R"({"scan_dirs": "nope"})"));
    QVERIFY(valueOf(parsed(R"({"scan_dirs": {}})"), u"scan_dirs"_qs).value<QList<FolderChange>>().isEmpty());
}

void TestPreferenceChanges::schedulePairs()
{
    const PreferenceChanges changes = parsed(R"({"schedule_from_hour": "6", "schedule_from_min": 30, "schedule_to_hour": 7})");
    QCOMPARE(valueOf(changes, u"schedule_from"_qs).toTime(), QTime(6, 30));
    QVERIFY(!valueOf(changes, u"schedule_to"_qs).isValid());
    QVERIFY(!PreferenceChanges::parse(R"({"schedule_to_hour": 25, "schedule_to_min": 0})"));
}

void TestPreferenceChanges::warningsNameKeysOnly()
{
    const PreferenceChanges changes = parsed(R"({"Dl_Limit": "secret-value", "proxy_auth_enabled": true, "x": 1})");
    QCOMPARE(changes.warnings.size(), 2);
    QVERIFY(!changes.warnings.join(u' ').contains(u"secret-value"));
    QCOMPARE(parsed("[]").warnings.size(), 1);
}

QTEST_GUILESS_MAIN(TestPreferenceChanges)
#include "tst_preferencechanges.moc"
