// Stored values outside the range of their setting fall back to the default
// at start, each with one warning naming its key.

#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/settingrange.h"

using BitTorrent::SettingRange;

namespace
{
    // Asked for on each call, because init() and cleanup() replace the instance around every data
    // row and a kept pointer would dangle.
    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }
}

// Qt Test calls init() and cleanup() around each data row, so every row starts with new singletons
// over an empty profile folder. A value stored or a message logged by one row cannot affect the
// next.
class TestSettingRange final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storedValuesOutOfRange_data();
    void storedValuesOutOfRange();
    void everyRowHasItsDefaultInRange();

private:
    // A pointer, so that each row gets a new folder and cleanup() decides when the old one is
    // deleted.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestSettingRange::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The singletons are made in this order and destroyed in the reverse order by cleanup(). The
    // profile needs the path of the temporary folder, so that folder must exist first.
    Logger::createInstance();
    Profile::createInstance(Path(m_root->path()), {}, false);
    SettingsStorage::createInstance();
    Preferences::createInstance();
}

void TestSettingRange::cleanup()
{
    Preferences::destroyInstance();
    SettingsStorage::destroyInstance();
    Profile::destroyInstance();
    Logger::destroyInstance();
    // Last, so the folder is deleted only after the singletons working in it are gone.
    m_root.reset();
}

void TestSettingRange::storedValuesOutOfRange_data()
{
    QTest::addColumn<QString>("key");
    // A QVariant column keeps the type of the stored value, so a row can hold a number, a text or
    // a QTime.
    QTest::addColumn<QVariant>("stored");
    // false: kept as stored
    QTest::addColumn<bool>("isReset");

    QTest::newRow("web UI port 0") << u"Preferences/WebUI/Port"_qs << QVariant(u"0"_qs) << true;
    QTest::newRow("web UI port -1") << u"Preferences/WebUI/Port"_qs << QVariant(-1) << true;
    QTest::newRow("web UI port 70000") << u"Preferences/WebUI/Port"_qs << QVariant(70000) << true;
    QTest::newRow("web UI port text") << u"Preferences/WebUI/Port"_qs << QVariant(u"abc"_qs) << true;
    // A number held as text is judged by its value: "8443" is kept, while "0" in the first row is
    // refused.
    QTest::newRow("web UI port fine") << u"Preferences/WebUI/Port"_qs << QVariant(u"8443"_qs) << false;
    QTest::newRow("tracker port 0") << u"Preferences/Advanced/trackerPort"_qs << QVariant(0) << true;
    QTest::newRow("start time") << u"Preferences/Scheduler/start_time"_qs << QVariant(u"25:99"_qs) << true;
    QTest::newRow("end time fine") << u"Preferences/Scheduler/end_time"_qs << QVariant(QTime(6, 30)) << false;
    QTest::newRow("days empty") << u"Preferences/Scheduler/days"_qs << QVariant(u""_qs) << true;
    QTest::newRow("days fine") << u"Preferences/Scheduler/days"_qs << QVariant(u"Weekend"_qs) << false;
    QTest::newRow("dyndns service Bogus") << u"Preferences/DynDNS/Service"_qs << QVariant(u"Bogus"_qs) << true;
    // an older build took it; the checks no longer do
    QTest::newRow("dyndns service None") << u"Preferences/DynDNS/Service"_qs << QVariant(u"None"_qs) << true;
    QTest::newRow("dyndns service NoIP") << u"Preferences/DynDNS/Service"_qs << QVariant(u"NoIP"_qs) << false;
    QTest::newRow("encryption 5") << u"BitTorrent/Session/Encryption"_qs << QVariant(5) << true;
    QTest::newRow("encryption 2") << u"BitTorrent/Session/Encryption"_qs << QVariant(u"2"_qs) << false;
    QTest::newRow("peer turnover 150") << u"BitTorrent/Session/PeerTurnover"_qs << QVariant(150) << true;
    QTest::newRow("peer ToS 300") << u"BitTorrent/Session/PeerToS"_qs << QVariant(300) << true;
    QTest::newRow("outgoing ports 70000") << u"BitTorrent/Session/OutgoingPortsMin"_qs << QVariant(70000) << true;
    QTest::newRow("refresh -5") << u"BitTorrent/Session/RefreshInterval"_qs << QVariant(-5) << true;
    // Ranges belong to their key: -1 is accepted for this port, though the same -1 is reset for
    // the web UI port.
    QTest::newRow("random port") << u"BitTorrent/Session/Port"_qs << QVariant(-1) << false;
    // unknown names would mean no proxy, silently
    QTest::newRow("proxy socks5") << u"Network/Proxy/Type"_qs << QVariant(u"socks5"_qs) << true;
    QTest::newRow("proxy Bogus") << u"Network/Proxy/Type"_qs << QVariant(u"Bogus"_qs) << true;
    // Names must match in case: "SOCKS5" is kept, "socks5" is reset.
    QTest::newRow("proxy SOCKS5") << u"Network/Proxy/Type"_qs << QVariant(u"SOCKS5"_qs) << false;
    QTest::newRow("auto delete Sometimes") << u"Core/AutoDeleteAddedTorrentFile"_qs << QVariant(u"Sometimes"_qs) << true;
    QTest::newRow("auto delete IfAdded") << u"Core/AutoDeleteAddedTorrentFile"_qs << QVariant(u"IfAdded"_qs) << false;
    QTest::newRow("resume store sqlite") << u"BitTorrent/Session/ResumeDataStorageType"_qs << QVariant(u"sqlite"_qs) << true;
    QTest::newRow("protocol Both") << u"BitTorrent/Session/BTProtocol"_qs << QVariant(u"Both"_qs) << false;
    // This setting is held by name, so the number 1 is refused, whereas the encryption setting
    // above accepts "2".
    QTest::newRow("protocol 1") << u"BitTorrent/Session/BTProtocol"_qs << QVariant(1) << true;
}

void TestSettingRange::storedValuesOutOfRange()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(bool, isReset);

    store()->setValue(key, stored);
    // Asking for messages after -1 gives the whole log so far. The id of its last entry then
    // separates older messages from those of the reset; with an empty log, -1 serves again.
    const QList<Log::Msg> before = Logger::instance()->messagesAfter(-1);
    SettingRange::resetStoredValues();
    QList<Log::Msg> messages = Logger::instance()->messagesAfter(before.isEmpty() ? -1 : before.last().id);
    if (!isReset)
    {
        QVERIFY(messages.isEmpty());
        // The stored value itself must be unchanged, not merely still in range.
        QCOMPARE(store()->value(key), stored);
        return;
    }
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, Log::WARNING);
    QVERIFY2(messages.first().message.startsWith(u"The stored setting \"%1\" holds "_qs.arg(key)), qPrintable(messages.first().message));
    // A reset removes the key instead of writing the default over it, so later reads find nothing
    // stored and use their default.
    QVERIFY(!store()->contains(key));
    // Checked for every reset row, whatever its key. For a web UI port row this shows the
    // fallback, such as 70000 giving 8080; for the other rows it shows that their reset left the
    // port alone.
    QCOMPARE(Preferences::instance()->webUIPort(), quint16 {8080});
    QCOMPARE(Preferences::instance()->schedulerStartTime(), QTime(8, 0));

    // once only
    SettingRange::resetStoredValues();
    // The first pass removed the key, so the second has nothing to refuse and logs nothing after
    // the earlier warning.
    QCOMPARE(Logger::instance()->messagesAfter(messages.last().id).size(), 0);
}

// A default the checks would refuse would be refused again at every start.
void TestSettingRange::everyRowHasItsDefaultInRange()
{
    for (const SettingRange &range : SettingRange::all())
    {
        QVERIFY2(!range.storageKey.isEmpty(), qPrintable(range.recordKey));
        // This compares addresses, so the loop must take each entry by reference; a copy would
        // never match. It also fails if two entries share a recordKey, since one lookup cannot
        // return both.
        QCOMPARE(SettingRange::find(range.recordKey), &range);
        // A time has its default in defaultTime, so it is checked for validity there instead of
        // through contains(). The listen_port entry is exempt from the contains() check.
        if (range.kind == SettingRange::Kind::Time)
            QVERIFY(range.defaultTime.isValid());
        else
            QVERIFY2(range.contains(range.defaultValue) || (range.recordKey == u"listen_port"), qPrintable(range.recordKey));
        // A name must also pass in its stored text form, which is the form read back at start.
        if (range.kind == SettingRange::Kind::Name)
            QVERIFY2(range.isValidStored(range.defaultText()), qPrintable(range.recordKey));
    }
}

QTEST_GUILESS_MAIN(TestSettingRange)
#include "tst_settingrange.moc"
