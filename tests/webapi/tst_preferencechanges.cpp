// Reading a "setPreferences" request into its changes, without any service.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTime>

#include "foundation/global.h"
#include "webapi/preferencechanges.h"

using Change = PreferenceChanges::Change;
using FolderChange = PreferenceChanges::FolderChange;

namespace
{
    // For requests that must be accepted: a refusal ends the whole test program with its reason.
    // Tests that expect a refusal call PreferenceChanges::parse() themselves.
    PreferenceChanges parsed(const QByteArray &json)
    {
        const auto result = PreferenceChanges::parse(json);
        if (!result)
            qFatal("refused: %s", qPrintable(result.error()));
        return result.value();
    }

    // Keeps the order of the list, so comparing the result checks the order in which changes are
    // to be applied as well as which ones there are.
    QStringList keysOf(const PreferenceChanges &changes)
    {
        QStringList keys;
        for (const Change &change : changes.changes)
            keys.append(change.key);
        return keys;
    }

    // Returns the first change with this key, or an invalid variant when there is none. Callers
    // tell "no change" from a change to some value by isValid().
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
    // Qt Test pairs a slot ending in "_data" with the test of the same name and runs that test
    // once for each row it adds.
    void passwords_data();
    void passwords();
    void proxyAlwaysHandedOn();
    void webUIPasswordRefusesWholeRequest();
    void folders();
    void schedulePairs();
    void warningsNameKeysOnly();
    void notAnObject_data();
    void notAnObject();
    void sameAsRecordIsNoChange_data();
    void sameAsRecordIsNoChange();
    void schedulerSwitchAfterItsWindow();
};

void TestPreferenceChanges::applyOrder()
{
    // posted in the record's order: the tracker's port must still come first
    const PreferenceChanges changes = parsed(R"({"enable_embedded_tracker": true, "embedded_tracker_port": 9123,
        "embedded_tracker_port_forwarding": false, "torrent_content_layout": "Subfolder", "request_queue_size": 5})");
    // The request posts the tracker's switch before its port, and the layout after both; the list
    // comes out in an order of its own, with the switch after the port and the forwarding. "proxy"
    // is there although nothing was posted for it.
    QCOMPARE(keysOf(changes), (QStringList {u"torrent_content_layout"_qs, u"proxy"_qs, u"embedded_tracker_port"_qs
        , u"embedded_tracker_port_forwarding"_qs, u"enable_embedded_tracker"_qs, u"request_queue_size"_qs}));
    // The name is already translated: "Subfolder" arrives as the number 1.
    QCOMPARE(valueOf(changes, u"torrent_content_layout"_qs).toInt(), 1);
    QVERIFY(changes.warnings.isEmpty());
}

// The password and its "_is_set" flag are read together. The rows show that it is the flag with
// the value false, as a boolean or as text, that turns a missing password into a cleared one,
// while a flag of true keeps what is stored.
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
    // Validity is compared first because an invalid variant also reads as empty text: comparing
    // the texts alone would take "no change" for "cleared".
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value.toString(), expected.toString());
}

void TestPreferenceChanges::proxyAlwaysHandedOn()
{
    // The proxy's fields are optionals, and one that was not posted stays unset. An empty request
    // therefore gives a record with none of the five set.
    const auto empty = valueOf(parsed("{}"), u"proxy"_qs).value<PreferenceChanges::ProxyChange>();
    QVERIFY(!empty.type && !empty.ip && !empty.port && !empty.username && !empty.password);

    // Numbers sent as text are converted: "2" becomes the type 2 and "1080" the port 1080.
    const auto proxy = valueOf(parsed(R"({"proxy_type": "2", "proxy_port": "1080", "proxy_password": "",
        "proxy_password_is_set": false, "proxy_auth_enabled": true})"), u"proxy"_qs).value<PreferenceChanges::ProxyChange>();
    QCOMPARE(proxy.type, std::optional<int>(2));
    QCOMPARE(proxy.port, std::optional<quint16>(1080));
    // An optional that holds an empty text is not the same as one that holds nothing: the first
    // clears the password, the second leaves it as it is.
    QCOMPARE(proxy.password, std::optional<QString>(QString()));

    // a port is never clamped into another one
    const auto refused = PreferenceChanges::parse(R"({"proxy_port": 99999})");
    // Cut down to 16 bits, 99999 would become 34463, a port nobody asked for. It is refused
    // instead, and the message gives the range.
    QVERIFY(!refused);
    QCOMPARE(refused.error(), u"Preference \"proxy_port\" refused: out of range: it must be from 0 to 65535"_qs);
}

void TestPreferenceChanges::webUIPasswordRefusesWholeRequest()
{
    // The limit is a good value, yet the result is an error and carries no changes at all: a
    // request is taken whole or not at all.
    const auto refused = PreferenceChanges::parse(R"({"dl_limit": 1024, "web_ui_password": "12345"})");
    QVERIFY(!refused);
    QCOMPARE(refused.error(), u"The WebUI password must be at least 6 characters long."_qs);
    // A null is refused too, rather than read as a password that was not posted.
    QVERIFY(!PreferenceChanges::parse(R"({"web_ui_password": null})"));

    // Six characters are just enough, while the five above are one too few.
    QCOMPARE(valueOf(parsed(R"({"web_ui_password": "123456"})"), u"web_ui_password"_qs).toString(), u"123456"_qs);
}

void TestPreferenceChanges::folders()
{
    // The number 0 and the text "0" mean into the watched folder, 1 means keep, any other text is
    // a path of its own. A null counts as given and 2.5 as keep. QJsonObject iterates in key
    // order, so "/a" to "/f" keep their positions for the comparison below.
    const auto folders = valueOf(parsed(R"({"scan_dirs": {"/a": 0, "/b": 1, "/c": "/srv", "/d": "0", "/e": null, "/f": 2.5}})")
        , u"scan_dirs"_qs).value<QList<FolderChange>>();
    // Checked before the loop, which indexes kinds by the position in folders and would run past
    // its six entries if there were more.
    QCOMPARE(folders.size(), 6);
    const QList<FolderChange::SavePath> kinds {FolderChange::SavePath::IntoFolder, FolderChange::SavePath::Keep
        , FolderChange::SavePath::Given, FolderChange::SavePath::IntoFolder, FolderChange::SavePath::Given
        , FolderChange::SavePath::Keep};
    for (int i = 0; i < folders.size(); ++i)
        QCOMPARE(folders.at(i).savePath, kinds.at(i));
    QCOMPARE(folders.at(2).givenSavePath, u"/srv"_qs);

    // anything but an object is refused, rather than removing every folder
    QVERIFY(!PreferenceChanges::parse(R"({"scan_dirs": "nope"})"));
    // An object without members is a valid request; parsed() would end the test if it were refused
    // like the text above.
    QVERIFY(valueOf(parsed(R"({"scan_dirs": {}})"), u"scan_dirs"_qs).value<QList<FolderChange>>().isEmpty());
}

void TestPreferenceChanges::schedulePairs()
{
    // An hour and its minutes make one change: "6" and 30 give 6:30. The end has an hour but no
    // minutes, and half a pair changes nothing.
    const PreferenceChanges changes = parsed(R"({"schedule_from_hour": "6", "schedule_from_min": 30, "schedule_to_hour": 7})");
    QCOMPARE(valueOf(changes, u"schedule_from"_qs).toTime(), QTime(6, 30));
    QVERIFY(!valueOf(changes, u"schedule_to"_qs).isValid());
    // With both halves present the range is checked, and an hour of 25 refuses the request.
    QVERIFY(!PreferenceChanges::parse(R"({"schedule_to_hour": 25, "schedule_to_min": 0})"));
}

void TestPreferenceChanges::warningsNameKeysOnly()
{
    // Keys are matched with their letter case, so "Dl_Limit" is not the limit. Three members are
    // posted and two warnings come back.
    const PreferenceChanges changes = parsed(R"({"Dl_Limit": "secret-value", "proxy_auth_enabled": true, "x": 1})");
    QCOMPARE(changes.warnings.size(), 2);
    // A value could be a password sent under a misspelt key, so a warning must not repeat it.
    QVERIFY(!changes.warnings.join(u' ').contains(u"secret-value"));
}

void TestPreferenceChanges::notAnObject_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("broken") << QByteArray("{nope");
    QTest::newRow("array") << QByteArray("[1,2,3]");
    QTest::newRow("number") << QByteArray("5");
    QTest::newRow("empty") << QByteArray();
    // Nesting of 100000 levels is far beyond what Qt's JSON parser accepts. These two rows check
    // that it ends in the ordinary refusal and not in an exhausted stack.
    QTest::newRow("deep") << (QByteArray(100000, '[') + QByteArray(100000, ']'));
    QTest::newRow("deep object") << (QByteArray("{\"a\":").repeated(100000) + QByteArray(100000, '}'));
}

void TestPreferenceChanges::notAnObject()
{
    QFETCH(QByteArray, json);

    const auto refused = PreferenceChanges::parse(json);
    QVERIFY(!refused);
    // All the rows share one message, whether the text is broken, too deep or valid JSON of
    // another kind.
    QCOMPARE(refused.error(), u"Preferences not applied: the \"json\" parameter holds no JSON object"_qs);
}

// A record read back is posted back whole: what it says is no change, even
// where the checks would refuse it as a new value.
void TestPreferenceChanges::sameAsRecordIsNoChange_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("json");
    // empty: no change; otherwise the refused key
    QTest::addColumn<QString>("refused");

    // 5 is outside the range of 0 to 2, but since the record says 5 too, posting it asks for
    // nothing new.
    QTest::newRow("encryption") << QByteArray(R"({"encryption": 5})") << QByteArray(R"({"encryption": 5})") << QString();
    // The comparison is made on the value and not on its JSON type, so "5" equals a stored 5.
    QTest::newRow("encryption as text") << QByteArray(R"({"encryption": 5})") << QByteArray(R"({"encryption": "5"})") << QString();
    // The counterpart of the rows above: the same 5 against a stored 0 is a new value, and the
    // range check applies.
    QTest::newRow("encryption new") << QByteArray(R"({"encryption": 0})") << QByteArray(R"({"encryption": 5})") << u"encryption"_qs;
    QTest::newRow("DNS service none") << QByteArray(R"({"dyndns_service": -1})") << QByteArray(R"({"dyndns_service": -1})") << QString();
    QTest::newRow("peer turnover") << QByteArray(R"({"peer_turnover": 150})") << QByteArray(R"({"peer_turnover": 150})") << QString();
    QTest::newRow("type of service") << QByteArray(R"({"peer_tos": 300})") << QByteArray(R"({"peer_tos": 300})") << QString();
    QTest::newRow("outgoing ports") << QByteArray(R"({"outgoing_ports_min": 70000})") << QByteArray(R"({"outgoing_ports_min": 70000})") << QString();
    // After JSON decoding the filter is s(\d+ with its bracket left open. It passes as long as it
    // is what the record already holds; the next row posts the same text as a new value and is
    // refused.
    QTest::newRow("bad smart filter") << QByteArray(R"({"rss_smart_episode_filters": "s(\\d+"})")
        << QByteArray(R"({"rss_smart_episode_filters": "s(\\d+"})") << QString();
    QTest::newRow("smart filter new") << QByteArray(R"({"rss_smart_episode_filters": ""})")
        << QByteArray(R"({"rss_smart_episode_filters": "s(\\d+"})") << u"rss_smart_episode_filters"_qs;
    QTest::newRow("name") << QByteArray(R"({"resume_data_storage_type": "Legacy"})")
        << QByteArray(R"({"resume_data_storage_type": "Legacy"})") << QString();
    QTest::newRow("boolean as text") << QByteArray(R"({"dht": true})") << QByteArray(R"({"dht": "true"})") << QString();
    // For members that are read in pairs, the record has to hold both halves for the pair to count
    // as unchanged.
    QTest::newRow("schedule pair") << QByteArray(R"({"schedule_from_hour": 8, "schedule_from_min": 0})")
        << QByteArray(R"({"schedule_from_hour": 8, "schedule_from_min": 0})") << QString();
    QTest::newRow("ratio pair") << QByteArray(R"({"max_ratio_enabled": false, "max_ratio": -1})")
        << QByteArray(R"({"max_ratio_enabled": false, "max_ratio": -1})") << QString();
    QTest::newRow("proxy") << QByteArray(R"({"proxy_type": 0, "proxy_port": 8080, "proxy_ip": "0.0.0.0"})")
        << QByteArray(R"({"proxy_type": 0, "proxy_port": 8080, "proxy_ip": "0.0.0.0"})") << QString();
    QTest::newRow("watched folders") << QByteArray(R"({"scan_dirs": {"/a": 1}})") << QByteArray(R"({"scan_dirs": {"/a": 1}})") << QString();
    QTest::newRow("listen port") << QByteArray(R"({"listen_port": 6881, "random_port": false})")
        << QByteArray(R"({"listen_port": 6881, "random_port": false})") << QString();
    // a certificate path posted as it is stored is not read again
    QTest::newRow("certificate") << QByteArray(R"({"use_https": true, "web_ui_https_cert_path": "/nowhere"})")
        << QByteArray(R"({"use_https": true, "web_ui_https_cert_path": "/nowhere"})") << QString();
}

void TestPreferenceChanges::sameAsRecordIsNoChange()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, refused);

    // The second argument is the record the request is compared with. The other tests leave it
    // out, so there whatever is posted counts as new.
    const auto result = PreferenceChanges::parse(json, QJsonDocument::fromJson(record).object());
    if (!refused.isEmpty())
    {
        QVERIFY(!result);
        // Only the start of the message is compared, so a row need name no more than its key.
        QVERIFY2(result.error().startsWith(u"Preference \"%1\" refused: "_qs.arg(refused)), qPrintable(result.error()));
        return;
    }
    // error() is asked for only when there is one; a successful result holds none.
    QVERIFY2(result, qPrintable(result ? QString() : result.error()));
    QStringList keys = keysOf(result.value());
    // the proxy record is always handed on, with nothing in it here
    QCOMPARE(keys, QStringList {u"proxy"_qs});
    // The key alone proves nothing, as it is there for any request. The fields have to be unset,
    // even in the row that posts the proxy's settings unchanged.
    const auto proxy = valueOf(result.value(), u"proxy"_qs).value<PreferenceChanges::ProxyChange>();
    QVERIFY(!proxy.type && !proxy.ip && !proxy.port && !proxy.username && !proxy.password);
}

// The scheduler's switch decides at once, so it comes after the window.
void TestPreferenceChanges::schedulerSwitchAfterItsWindow()
{
    // The switch is posted first and has to come out last, behind both times and the days.
    const PreferenceChanges changes = parsed(R"({"scheduler_enabled": true, "schedule_from_hour": 1, "schedule_from_min": 0,
        "schedule_to_hour": 2, "schedule_to_min": 0, "scheduler_days": 4})");
    QCOMPARE(keysOf(changes), (QStringList {u"proxy"_qs, u"schedule_from"_qs, u"schedule_to"_qs, u"scheduler_days"_qs
        , u"scheduler_enabled"_qs}));
}

QTEST_GUILESS_MAIN(TestPreferenceChanges)
#include "tst_preferencechanges.moc"
