/*
 * Runs the preferences object through its getters, setters and save path, comparing what it
 * returns with what the settings store and the file on disk hold. The singletons involved are
 * global, so init() builds them on a new temporary folder before a test and cleanup() takes them
 * down again, in reverse order. A table built by accessors() covers the plain key, default and
 * setter triples in one loop, while keys with rules of their own get separate tests. The program
 * also serves as its own child process: main() recognises a special argument and writes a profile
 * that the last test then loads.
 */
#include <cstdio>
#include <functional>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "support/fcorechild.h"

using namespace std::chrono_literals;

namespace
{
    // The storage comes after the profile because its settings file lies below the profile's root.
    // With an empty configuration name, that file ends up in root/Fernwhistle/config.
    void startPreferences(const QString &root)
    {
        Logger::createInstance();
        Profile::createInstance(Path(root), {}, false);
        SettingsStorage::createInstance();
        Preferences::createInstance();
    }

    // Tears down in the reverse of the creation order, so the profile and the logger are still
    // there while the storage goes away. Values set without an apply() call must be on disk when
    // this returns; childWrite() depends on that.
    void stopPreferences()
    {
        Preferences::destroyInstance();
        SettingsStorage::destroyInstance();
        Profile::destroyInstance();
        Logger::destroyInstance();
    }

    // Looked up on each call, because every test gets a new storage. A pointer kept across
    // stopPreferences() would dangle.
    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    Preferences *prefs()
    {
        return Preferences::instance();
    }

    // One accessor pair: its key, its default, and a value written through
    // the setter together with the form it takes in the store.
    struct Accessor
    {
        QString key;
        // Calls the getter and passes the result through comparable(), so rows with different
        // return types can share one loop.
        std::function<QVariant ()> get;
        // What get() must return while the key is absent from the store.
        QVariant defaultValue;
        std::function<void ()> set;
        // The raw value expected under the key. It can differ from readBack: the DynDNS service is
        // stored as the text "NoIP" but reads back as the number 1.
        QVariant stored;
        QVariant readBack;
    };

    // Paths and enumerations compare as their text and number.
    template <typename T>
    QVariant comparable(const T &value)
    {
        // The branches must be if constexpr, since the ones not taken would fail to compile: a
        // QString, for instance, has no cast to int. Scheduler::Days::Weekend comes out as 2, and
        // a Path as its text.
        if constexpr (std::is_same_v<T, Path>)
            return value.data();
        else if constexpr (std::is_enum_v<T>)
            return static_cast<int>(value);
        else
            return QVariant::fromValue(value);
    }

    // Only the member pointer is captured. prefs() runs when the getter is called, so the closure
    // stays valid after the singleton has been destroyed and created again.
    template <typename T>
    std::function<QVariant ()> getter(T (Preferences::*fn)() const)
    {
        return [fn] { return comparable((prefs()->*fn)()); };
    }

    // The parameter type and the value type are deduced apart, because a setter taking const Path
    // & would otherwise clash with the plain Path passed as the value. The closure holds its own
    // copy of the value, so a temporary may be passed.
    template <typename T, typename V>
    std::function<void ()> setter(void (Preferences::*fn)(T), const V &value)
    {
        return [fn, value] { (prefs()->*fn)(value); };
    }

    QList<Accessor> accessors()
    {
        using P = Preferences;
        // Writes the opposite of the default: a key with default true gets false. A setter that
        // did nothing, or wrote another key, would then be noticed.
        const auto b = [](const QString &key, bool (P::*get)() const, const bool def, void (P::*set)(bool)) -> Accessor
        {
            return {key, getter(get), def, setter(set, !def), !def, !def};
        };
        // The sample text has a blank inside but none at its ends, so it also passes unchanged
        // through the setter for the address, which trims.
        const auto s = [](const QString &key, QString (P::*get)() const, const QString &def, void (P::*set)(const QString &)) -> Accessor
        {
            return {key, getter(get), def, setter(set, u"value x"_qs), u"value x"_qs, u"value x"_qs};
        };
        // The path goes in as "/srv//www/" and must be stored as "/srv/www", which shows that the
        // cleaned form is saved and not the text as typed. The default is an empty path.
        const auto p = [](const QString &key, Path (P::*get)() const, void (P::*set)(const Path &)) -> Accessor
        {
            return {key, getter(get), comparable(Path()), setter(set, Path(u"/srv//www/"_qs))
                , u"/srv/www"_qs, comparable(Path(u"/srv/www"_qs))};
        };

        // All rows run against one store, so a key may appear only once and no setter may touch
        // the key of a later row. Several values sit at or past a limit to show that nothing is
        // clamped or tidied: 65535 is the top of quint16, the ban duration goes to -7 seconds,
        // 70000 is too large for a 16-bit port, and the list of engines keeps its order and its
        // duplicate "b".
        return {
            {u"Preferences/WebUI/Port"_qs, getter(&P::webUIPort), QVariant::fromValue<quint16>(8080)
                , setter(&P::setWebUIPort, quint16 {65535}), 65535, QVariant::fromValue<quint16>(65535)},
            s(u"Preferences/WebUI/Address"_qs, &P::webUIAddress, u"*"_qs, &P::setWebUIAddress),
            s(u"Preferences/WebUI/ServerDomains"_qs, &P::serverDomains, u"*"_qs, &P::setServerDomains),
            b(u"Preferences/WebUI/UseUPnP"_qs, &P::useUPnPForWebUIPort, false, &P::setUPnPForWebUIPort),
            s(u"Preferences/WebUI/Username"_qs, &P::webUIUsername, u"admin"_qs, &P::setWebUIUsername),
            {u"Preferences/WebUI/Password_PBKDF2"_qs, getter(&P::webUIPassword), QByteArray(FWH_WEBUI_DEFAULT_PASSWORD_DIGEST)
                , setter(&P::setWebUIPassword, QByteArray("c2FsdA==:a2V5")), QByteArray("c2FsdA==:a2V5"), QByteArray("c2FsdA==:a2V5")},
            b(u"Preferences/WebUI/LocalHostAuth"_qs, &P::isWebUILocalAuthEnabled, true, &P::setWebUILocalAuthEnabled),
            b(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_qs, &P::isWebUIAuthSubnetWhitelistEnabled, false, &P::setWebUIAuthSubnetWhitelistEnabled),
            {u"Preferences/WebUI/MaxAuthenticationFailCount"_qs, getter(&P::webUIMaxAuthFailCount), 5
                , setter(&P::setWebUIMaxAuthFailCount, 0), 0, 0},
            {u"Preferences/WebUI/BanDuration"_qs, [] { return QVariant::fromValue<qint64>(prefs()->webUIBanDuration().count()); }
                , QVariant::fromValue<qint64>(3600), [] { prefs()->setWebUIBanDuration(-7s); }, -7, QVariant::fromValue<qint64>(-7)},
            {u"Preferences/WebUI/SessionTimeout"_qs, getter(&P::webUISessionTimeout), 3600
                , setter(&P::setWebUISessionTimeout, 0), 0, 0},

            b(u"Preferences/WebUI/ClickjackingProtection"_qs, &P::isWebUIClickjackingProtectionEnabled, true, &P::setWebUIClickjackingProtectionEnabled),
            b(u"Preferences/WebUI/CSRFProtection"_qs, &P::isWebUICSRFProtectionEnabled, true, &P::setWebUICSRFProtectionEnabled),
            b(u"Preferences/WebUI/SecureCookie"_qs, &P::isWebUISecureCookieEnabled, true, &P::setWebUISecureCookieEnabled),
            b(u"Preferences/WebUI/HostHeaderValidation"_qs, &P::isWebUIHostHeaderValidationEnabled, true, &P::setWebUIHostHeaderValidationEnabled),
            b(u"Preferences/WebUI/HTTPS/Enabled"_qs, &P::isWebUIHttpsEnabled, false, &P::setWebUIHttpsEnabled),
            p(u"Preferences/WebUI/HTTPS/CertificatePath"_qs, &P::webUIHttpsCertificatePath, &P::setWebUIHttpsCertificatePath),
            p(u"Preferences/WebUI/HTTPS/KeyPath"_qs, &P::webUIHttpsKeyPath, &P::setWebUIHttpsKeyPath),
            b(u"Preferences/WebUI/AlternativeUIEnabled"_qs, &P::isAltWebUIEnabled, false, &P::setAltWebUIEnabled),
            p(u"Preferences/WebUI/RootFolder"_qs, &P::webUIRootFolder, &P::setWebUIRootFolder),
            b(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_qs, &P::isWebUICustomHTTPHeadersEnabled, false, &P::setWebUICustomHTTPHeadersEnabled),
            s(u"Preferences/WebUI/CustomHTTPHeaders"_qs, &P::webUICustomHTTPHeaders, {}, &P::setWebUICustomHTTPHeaders),
            b(u"Preferences/WebUI/ReverseProxySupportEnabled"_qs, &P::isWebUIReverseProxySupportEnabled, false, &P::setWebUIReverseProxySupportEnabled),
            s(u"Preferences/WebUI/TrustedReverseProxiesList"_qs, &P::webUITrustedReverseProxiesList, {}, &P::setWebUITrustedReverseProxiesList),

            b(u"Preferences/MailNotification/enabled"_qs, &P::isMailNotificationEnabled, false, &P::setMailNotificationEnabled),
            s(u"Preferences/MailNotification/sender"_qs, &P::mailNotificationSender, u"fernwhistle_notification@example.com"_qs, &P::setMailNotificationSender),
            s(u"Preferences/MailNotification/email"_qs, &P::mailNotificationEmail, {}, &P::setMailNotificationEmail),
            s(u"Preferences/MailNotification/smtp_server"_qs, &P::mailNotificationSMTPServer, u"smtp.changeme.com"_qs, &P::setMailNotificationSMTPServer),
            b(u"Preferences/MailNotification/req_ssl"_qs, &P::isMailNotificationSSLRequired, false, &P::setMailNotificationSSLRequired),
            b(u"Preferences/MailNotification/req_auth"_qs, &P::isMailNotificationSMTPAuthEnabled, false, &P::setMailNotificationSMTPAuthEnabled),
            s(u"Preferences/MailNotification/username"_qs, &P::mailNotificationSMTPUsername, {}, &P::setMailNotificationSMTPUsername),
            s(u"Preferences/MailNotification/password"_qs, &P::mailNotificationSMTPPassword, {}, &P::setMailNotificationSMTPPassword),

            b(u"Preferences/DynDNS/Enabled"_qs, &P::isDynDNSEnabled, false, &P::setDynDNSEnabled),
            {u"Preferences/DynDNS/Service"_qs, getter(&P::dynDNSService), comparable(DNS::Service::DynDNS)
                , setter(&P::setDynDNSService, DNS::Service::NoIP), u"NoIP"_qs, comparable(DNS::Service::NoIP)},
            s(u"Preferences/DynDNS/DomainName"_qs, &P::dynDNSDomain, u"changeme.dyndns.org"_qs, &P::setDynDNSDomain),
            s(u"Preferences/DynDNS/Username"_qs, &P::dynDNSUsername, {}, &P::setDynDNSUsername),
            s(u"Preferences/DynDNS/Password"_qs, &P::dynDNSPassword, {}, &P::setDynDNSPassword),
            s(u"DNSUpdater/lastIP"_qs, &P::dynDNSLastIP, {}, &P::setDynDNSLastIP),
            {u"DNSUpdater/lastUpdateTime"_qs, getter(&P::dynDNSLastUpdateTime), QDateTime()
                , setter(&P::setDynDNSLastUpdateTime, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
                , QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},

            {u"Preferences/Scheduler/start_time"_qs, getter(&P::schedulerStartTime), QTime(8, 0)
                , setter(&P::setSchedulerStartTime, QTime(1, 2)), QTime(1, 2), QTime(1, 2)},
            {u"Preferences/Scheduler/end_time"_qs, getter(&P::schedulerEndTime), QTime(20, 0)
                , setter(&P::setSchedulerEndTime, QTime(3, 4)), QTime(3, 4), QTime(3, 4)},
            {u"Preferences/Scheduler/days"_qs, getter(&P::schedulerDays), comparable(Scheduler::Days::EveryDay)
                , setter(&P::setSchedulerDays, Scheduler::Days::Weekend), u"Weekend"_qs, comparable(Scheduler::Days::Weekend)},

            b(u"Preferences/Downloads/AutoShutDownOnCompletion"_qs, &P::shutDownOnCompletion, false, &P::setShutDownOnCompletion),
            b(u"Preferences/Downloads/AutoSuspendOnCompletion"_qs, &P::suspendOnCompletion, false, &P::setSuspendOnCompletion),
            b(u"Preferences/Downloads/AutoHibernateOnCompletion"_qs, &P::hibernateOnCompletion, false, &P::setHibernateOnCompletion),
            b(u"AutoRun/OnTorrentAdded/Enabled"_qs, &P::isAutoRunOnTorrentAddedEnabled, false, &P::setAutoRunOnTorrentAddedEnabled),
            s(u"AutoRun/OnTorrentAdded/Program"_qs, &P::autoRunOnTorrentAddedProgram, {}, &P::setAutoRunOnTorrentAddedProgram),
            b(u"AutoRun/enabled"_qs, &P::isAutoRunEnabled, false, &P::setAutoRunEnabled),
            s(u"AutoRun/program"_qs, &P::autoRunProgram, {}, &P::setAutoRunProgram),

            b(u"Preferences/Advanced/RecheckOnCompletion"_qs, &P::recheckTorrentsOnCompletion, false, &P::setRecheckTorrentsOnCompletion),
            {u"Preferences/Advanced/trackerPort"_qs, getter(&P::trackerPort), 9000, setter(&P::setTrackerPort, 70000), 70000, 70000},
            b(u"Preferences/Advanced/trackerPortForwarding"_qs, &P::isTrackerPortForwardingEnabled, false, &P::setTrackerPortForwardingEnabled),
            b(u"Preferences/Connection/ResolvePeerCountries"_qs, &P::resolvePeerCountries, true, &P::setResolvePeerCountries),
            b(u"LegalNotice/Accepted"_qs, &P::isLegalNoticeAccepted, false, &P::setLegalNoticeAccepted),
            {u"SearchEngines/disabledEngines"_qs, getter(&P::disabledSearchEngines), QStringList()
                , setter(&P::setDisabledSearchEngines, QStringList {u"b"_qs, u"a"_qs, u"b"_qs})
                , QStringList {u"b"_qs, u"a"_qs, u"b"_qs}, QStringList {u"b"_qs, u"a"_qs, u"b"_qs}},
        };
    }

    // Child: stores a few preferences and exits; the final write persists them.
    int childWrite(const QString &root)
    {
        startPreferences(root);
        // The values cover different stored forms: a number, an enumeration name, a list of
        // subnets, text with a blank and a path. writtenByOneProcessReadByNext() compares against
        // these same values, so change both together. The username stays unset on purpose of that
        // test, which expects its default.
        prefs()->setWebUIPort(9191);
        prefs()->setSchedulerDays(Scheduler::Days::Sunday);
        prefs()->setWebUIAuthSubnetWhitelist({u"10.0.0.0/8"_qs});
        prefs()->setMailNotificationSMTPPassword(u"p@ss word"_qs);
        prefs()->setWebUIHttpsKeyPath(Path(u"/etc/key.pem"_qs));
        stopPreferences();
        return 0;
    }
}

// QtTest calls init() and cleanup() around each test function and around each data row, so a value
// stored by one never reaches the next.
class TestPreferences final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void singleton();
    void keysDefaultsAndWriteThrough();
    void noCachedCopy();
    void readOnlyKeys();
    void webUIAddressTrimmed();
    void subnetWhitelist();
    void enumerationsByName_data();
    void enumerationsByName();
    void unknownEnumeratorStoredEmpty();
    void portStoredAsText();
    void locale();
    void networkCookies();
    void filterStates();
    void applyEmitsChanged();
    void applyFailureEmitsNothing();
    void writtenByOneProcessReadByNext();

private:
    // Held by pointer so that a test can start with a new folder and cleanup() can delete it at a
    // set moment. It must outlive the singletons, which save into it while they stop.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestPreferences::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    startPreferences(m_root->path());
}

void TestPreferences::cleanup()
{
    // writtenByOneProcessReadByNext() stops the singletons itself, and a failed check returns from
    // it before they are started again. The test for an instance avoids a second teardown in that
    // case.
    if (Preferences::instance())
        stopPreferences();
    // Deletes the folder, so it has to follow stopPreferences(), whose last write still needs it.
    m_root.reset();
}

void TestPreferences::singleton()
{
    Preferences *first = Preferences::instance();
    QVERIFY(first);
    // A second creation must keep the existing object; pointers already handed out would dangle if
    // it were replaced.
    Preferences::createInstance();
    QCOMPARE(Preferences::instance(), first);
    QVERIFY(first->isWebUIEnabled());
    Preferences::destroyInstance();
    QCOMPARE(Preferences::instance(), nullptr);
    // cleanup() takes the presence of this instance as the sign that everything is running.
    // Without it the storage, the profile and the logger would be left alive for the next test.
    Preferences::createInstance();
}

void TestPreferences::keysDefaultsAndWriteThrough()
{
    for (const Accessor &accessor : accessors())
    {
        // The loop has no data rows to name a failure, so the key serves as the message. It is
        // kept in a variable because constData() points into it.
        const QByteArray key = accessor.key.toUtf8();
        // Shows that the default seen next comes from the getter and not from a stored value, and
        // that no earlier row has written this key.
        QVERIFY2(!store()->contains(accessor.key), key.constData());
        QVERIFY2(accessor.get() == accessor.defaultValue, key.constData());

        accessor.set();
        // Read straight from the store with no apply() in between: a setter has to pass its value
        // on at once.
        QVERIFY2(store()->value(accessor.key) == accessor.stored, key.constData());
        QVERIFY2(accessor.get() == accessor.readBack, key.constData());
    }
}

void TestPreferences::noCachedCopy()
{
    // Whatever changes the store, the next getter call sees it.
    store()->setValue(u"Preferences/WebUI/Username"_qs, u"elsewhere"_qs);
    QCOMPARE(prefs()->webUIUsername(), u"elsewhere"_qs);
    store()->remove(u"Preferences/WebUI/Username"_qs);
    QCOMPARE(prefs()->webUIUsername(), u"admin"_qs);

    // A text that is no number reads as 0, not the default.
    store()->setValue(u"Preferences/WebUI/SessionTimeout"_qs, u"abc"_qs);
    QCOMPARE(prefs()->webUISessionTimeout(), 0);
    // Values read from an INI file arrive as text, so the word "true" has to count as a set flag.
    store()->setValue(u"Preferences/WebUI/HTTPS/Enabled"_qs, u"true"_qs);
    QVERIFY(prefs()->isWebUIHttpsEnabled());
}

void TestPreferences::readOnlyKeys()
{
    QVERIFY(!prefs()->quitOnCompletion());
    // These two preferences are changed through the store, using the exact key the getter reads.
    // Each gets the opposite of its default: false becomes true here, and true becomes false for
    // the icons below.
    store()->setValue(u"Preferences/Downloads/AutoShutDownfWHOnCompletion"_qs, true);
    QVERIFY(prefs()->quitOnCompletion());

    QVERIFY(prefs()->iconsInMenusEnabled());
    store()->setValue(u"Preferences/Advanced/EnableIconsInMenus"_qs, false);
    QVERIFY(!prefs()->iconsInMenusEnabled());
}

void TestPreferences::webUIAddressTrimmed()
{
    // Trimming happens in both directions. The setter removes the outer blanks and the tab before
    // storing, and the getter does the same for a value that reached the store by another way,
    // such as " * ".
    prefs()->setWebUIAddress(u"  127.0.0.1\t"_qs);
    QCOMPARE(store()->value(u"Preferences/WebUI/Address"_qs).toString(), u"127.0.0.1"_qs);
    store()->setValue(u"Preferences/WebUI/Address"_qs, u" * "_qs);
    QCOMPARE(prefs()->webUIAddress(), u"*"_qs);
}

void TestPreferences::subnetWhitelist()
{
    QVERIFY(prefs()->webUIAuthSubnetWhitelist().isEmpty());

    // Two of the four entries must be dropped: "word" is no address, and a prefix of 33 exceeds
    // the 32 bits of an IPv4 address. The entry with a leading blank parses, so it stays, and it
    // is stored with that blank.
    prefs()->setWebUIAuthSubnetWhitelist({u"10.0.0.0/8"_qs, u"word"_qs, u" 192.168.0.0/16"_qs, u"10.0.0.1/33"_qs});
    // The extra parentheses around the list are required. The preprocessor does not see braces as
    // grouping and would split the macro's arguments at the comma.
    QCOMPARE(store()->value(u"Preferences/WebUI/AuthSubnetWhitelist"_qs).toStringList()
        , (QStringList {u"10.0.0.0/8"_qs, u" 192.168.0.0/16"_qs}));

    const QList<IPSubnet> subnets = prefs()->webUIAuthSubnetWhitelist();
    QCOMPARE(subnets.size(), 2);
    // The order of the stored list is kept, and the leading blank of the second entry does no harm
    // when it is parsed.
    QCOMPARE(subnets[0], IPSubnet(QHostAddress(u"10.0.0.0"_qs), 8));
    QCOMPARE(subnets[1], IPSubnet(QHostAddress(u"192.168.0.0"_qs), 16));

    // Entries that no longer parse are skipped on reading.
    store()->setValue(u"Preferences/WebUI/AuthSubnetWhitelist"_qs, QStringList {u"bad"_qs, u"::1/128"_qs});
    // One bad entry must not cost the rest of the list: "bad" is left out and the IPv6 subnet
    // after it still comes through.
    QCOMPARE(prefs()->webUIAuthSubnetWhitelist(), (QList<IPSubnet> {IPSubnet(QHostAddress(u"::1"_qs), 128)}));
}

void TestPreferences::enumerationsByName_data()
{
    // The same stored value is written to both keys, and the two numbers say what each getter
    // makes of it. Values in a row must follow the order of these columns.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("service");

    // "Weekend" is day setting 2 but no service name, so the service falls back to its default, 0.
    // In the next row "None" is a service with the number -1 but no day setting, so there the days
    // fall back to 0.
    QTest::newRow("names") << QVariant(u"Weekend"_qs) << 2 << 0;
    QTest::newRow("none service") << QVariant(u"None"_qs) << 0 << -1;
    QTest::newRow("noip") << QVariant(u"NoIP"_qs) << 0 << 1;
    // Names match by exact case, and the text "2" is not taken as the number of an enumerator.
    // Both therefore give the defaults.
    QTest::newRow("lower case") << QVariant(u"weekend"_qs) << 0 << 0;
    QTest::newRow("number as text") << QVariant(u"2"_qs) << 0 << 0;
    QTest::newRow("empty") << QVariant(QString()) << 0 << 0;
    // An invalid variant marks the row in which nothing is stored. It differs from the row above,
    // whose variant is valid and holds an empty string.
    QTest::newRow("absent") << QVariant() << 0 << 0;
}

void TestPreferences::enumerationsByName()
{
    QFETCH(QVariant, stored);
    QFETCH(int, days);
    QFETCH(int, service);

    // Skips the writes for the "absent" row alone, so that the getters meet a store without the
    // keys.
    if (stored.isValid())
    {
        store()->setValue(u"Preferences/Scheduler/days"_qs, stored);
        store()->setValue(u"Preferences/DynDNS/Service"_qs, stored);
    }
    QCOMPARE(static_cast<int>(prefs()->schedulerDays()), days);
    QCOMPARE(static_cast<int>(prefs()->dynDNSService()), service);
}

void TestPreferences::unknownEnumeratorStoredEmpty()
{
    // No enumerator has the number 42, so there is no name to store and an empty string is
    // written. Reading it back finds no match and gives the default, so an invalid value does not
    // survive the round trip.
    prefs()->setSchedulerDays(static_cast<Scheduler::Days>(42));
    QCOMPARE(store()->value(u"Preferences/Scheduler/days"_qs), QVariant(QString()));
    QCOMPARE(prefs()->schedulerDays(), Scheduler::Days::EveryDay);
    // None is a real enumerator in spite of its negative number, so it must be stored by name and
    // not as the empty string above.
    prefs()->setDynDNSService(DNS::Service::None);
    QCOMPARE(store()->value(u"Preferences/DynDNS/Service"_qs).toString(), u"None"_qs);
}

void TestPreferences::portStoredAsText()
{
    // The setters store numbers, but after a load from the settings file they are text. The
    // getters have to convert "8443" to a port and "60" to a duration counted in seconds.
    store()->setValue(u"Preferences/WebUI/Port"_qs, u"8443"_qs);
    QCOMPARE(prefs()->webUIPort(), quint16 {8443});
    store()->setValue(u"Preferences/WebUI/BanDuration"_qs, u"60"_qs);
    QCOMPARE(prefs()->webUIBanDuration(), 60s);
}

void TestPreferences::locale()
{
    // With nothing stored, the getter answers with the system's locale, so the expected value is
    // computed here and not written out.
    QCOMPARE(prefs()->locale(), QLocale::system().name());
    prefs()->setLocale(u"pt_BR"_qs);
    QCOMPARE(prefs()->locale(), u"pt_BR"_qs);
    // Storing an empty string is the way back to the system's locale: the key stays present with
    // an empty value, and the getter treats that like an absent key.
    prefs()->setLocale(QString());
    QCOMPARE(store()->value(u"Preferences/General/Locale"_qs).toString(), QString());
    QCOMPARE(prefs()->locale(), QLocale::system().name());
}

void TestPreferences::networkCookies()
{
    QVERIFY(prefs()->networkCookies().isEmpty());

    // The value holds an equals sign and an escaped semicolon, the two characters that carry
    // meaning in a cookie line. Only the first equals sign may separate name from value, and %3B
    // must not be decoded on the way. No expiry is set, which makes this a session cookie.
    QNetworkCookie session {"sid", "a=b%3Bc"};
    session.setDomain(u".example.org"_qs);
    session.setPath(u"/feeds"_qs);
    session.setHttpOnly(true);
    session.setSecure(true);
    QNetworkCookie lasting {"pref", "1"};
    lasting.setDomain(u"example.net"_qs);
    lasting.setPath(u"/"_qs);
    // A whole number of seconds is used because the cookie's text form has no finer unit, and a
    // fraction would be lost in the round trip.
    lasting.setExpirationDate(QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC));

    prefs()->setNetworkCookies({session, lasting});
    const QStringList stored = store()->value(u"Network/Cookies"_qs).toStringList();
    QCOMPARE(stored.size(), 2);
    // An entry is the cookie's text line, beginning with its name. List order is kept, so the
    // session cookie comes first.
    QVERIFY(stored[0].startsWith(u"sid="_qs));

    const QList<QNetworkCookie> cookies = prefs()->networkCookies();
    QCOMPARE(cookies.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const QNetworkCookie &expected = (i == 0) ? session : lasting;
        // Compared part by part, so that a failure points to the attribute that got lost. For the
        // session cookie both expiry dates are invalid, which shows that none was made up on
        // reading.
        QCOMPARE(cookies[i].name(), expected.name());
        QCOMPARE(cookies[i].value(), expected.value());
        QCOMPARE(cookies[i].domain(), expected.domain());
        QCOMPARE(cookies[i].path(), expected.path());
        QCOMPARE(cookies[i].expirationDate(), expected.expirationDate());
        QCOMPARE(cookies[i].isSecure(), expected.isSecure());
        QCOMPARE(cookies[i].isHttpOnly(), expected.isHttpOnly());
    }

    // One entry holding two Set-Cookie lines gives two cookies; junk gives none.
    store()->setValue(u"Network/Cookies"_qs, QStringList {u"a=1; path=/\nb=2"_qs, u"=;"_qs});
    const QList<QNetworkCookie> parsed = prefs()->networkCookies();
    QCOMPARE(parsed.size(), 2);
    QCOMPARE(parsed[0].name(), QByteArray("a"));
    QCOMPARE(parsed[1].name(), QByteArray("b"));
}

void TestPreferences::filterStates()
{
    // One of the four gets false, so a category setter that wrote another key would show up. The
    // checks read the store directly, which ties each setter to its key; note that the keys do not
    // agree on a capital first letter.
    prefs()->setStatusFilterState(true);
    prefs()->setCategoryFilterState(false);
    prefs()->setTagFilterState(true);
    prefs()->setTrackerFilterState(true);
    QCOMPARE(store()->value(u"TransferListFilters/statusFilterState"_qs), QVariant(true));
    QCOMPARE(store()->value(u"TransferListFilters/CategoryFilterState"_qs), QVariant(false));
    QCOMPARE(store()->value(u"TransferListFilters/TagFilterState"_qs), QVariant(true));
    QCOMPARE(store()->value(u"TransferListFilters/trackerFilterState"_qs), QVariant(true));
}

void TestPreferences::applyEmitsChanged()
{
    // The folder name comes from the application name set in main(), so the two must change
    // together.
    const QString settingsFile = m_root->path() + u"/Fernwhistle/config/Fernwhistle.conf"_qs;
    QSignalSpy spy {prefs(), &Preferences::changed};

    // Setters emit nothing; apply writes at once and then announces.
    prefs()->setWebUIPort(1234);
    QCOMPARE(spy.count(), 0);
    prefs()->apply();
    QCOMPARE(spy.count(), 1);
    // Opened from disk because the store would return the new port even if nothing had been saved.
    // Searching for the end of the key is enough, whatever the file puts in front of it.
    QFile file {settingsFile};
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Port=1234"));

    // Nothing pending: the save succeeds without writing and still announces.
    prefs()->apply();
    QCOMPARE(spy.count(), 2);
}

void TestPreferences::applyFailureEmitsNothing()
{
    // A folder in place of the temporary file makes every write fail, for root too.
    const QString config = m_root->path() + u"/Fernwhistle/config"_qs;
    // The save goes through this temporary name first, so occupying it stops the write before the
    // real file is touched. Removing permissions would not do, since root ignores them.
    QVERIFY(QDir().mkpath(config + u"/Fernwhistle_new.conf"_qs));

    QSignalSpy spy {prefs(), &Preferences::changed};
    prefs()->setWebUIUsername(u"someone"_qs);
    prefs()->apply();
    QCOMPARE(spy.count(), 0);
    // A failed save leaves no settings file behind, and the new username stays in memory, so
    // neither the running program nor a later attempt loses it.
    QVERIFY(!QFile::exists(config + u"/Fernwhistle.conf"_qs));
    QCOMPARE(prefs()->webUIUsername(), u"someone"_qs);

    // Asks for the log from its beginning. The failure has to be the newest entry and of critical
    // type, because the missing signal alone would tell the user nothing.
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.last().type, Log::CRITICAL);

    // Once writing works again the pending change goes out.
    QVERIFY(QDir(config).rmdir(u"Fernwhistle_new.conf"_qs));
    // No setter is called before this second attempt, so the file can appear only if the change
    // was still marked as pending after the failure. The count of 1 belongs to this call; the
    // failed one added nothing.
    prefs()->apply();
    QCOMPARE(spy.count(), 1);
    QVERIFY(QFile::exists(config + u"/Fernwhistle.conf"_qs));
}

void TestPreferences::writtenByOneProcessReadByNext()
{
    // The parent has to let go of the profile first. Otherwise its store would still hold the
    // state from before the child ran, and a later save could overwrite the child's file.
    stopPreferences();
    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--prefs-write"_qs, m_root->path()});
    // A crashed or failed child ends the test here with its error output as the message, before
    // the comparisons could fail for a less obvious reason.
    QVERIFY2(result.finished && (result.exitCode == 0), result.err.constData());

    startPreferences(m_root->path());
    QCOMPARE(prefs()->webUIPort(), quint16 {9191});
    QCOMPARE(prefs()->schedulerDays(), Scheduler::Days::Sunday);
    QCOMPARE(prefs()->webUIAuthSubnetWhitelist(), (QList<IPSubnet> {IPSubnet(QHostAddress(u"10.0.0.0"_qs), 8)}));
    QCOMPARE(prefs()->mailNotificationSMTPPassword(), u"p@ss word"_qs);
    QCOMPARE(prefs()->webUIHttpsKeyPath(), Path(u"/etc/key.pem"_qs));
    // The child did not set the username, so the default must still apply after a load from a file
    // that holds other keys.
    QCOMPARE(prefs()->webUIUsername(), u"admin"_qs);
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    // Must come before either branch creates a profile, as the name becomes part of the folder and
    // file names.
    QCoreApplication::setApplicationName(u"Fernwhistle"_qs);

    const QStringList args = QCoreApplication::arguments();
    // Checked before QtTest sees the arguments, since it would reject an option it does not know.
    // The three arguments are the program, the flag and the profile root.
    if ((args.size() == 3) && (args.at(1) == u"--prefs-write"))
        return childWrite(args.at(2));

    TestPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences.moc"
