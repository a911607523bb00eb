#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "appframe/settingsmigration.h"

namespace
{
    // The settings store's view of a settings file: every key of the file
    // with the value the toolkit reads from it.
    class FixtureStore
    {
    public:
        explicit FixtureStore(const QString &fixtureName)
        {
            const QSettings file {QStringLiteral(FWH_TEST_SOURCE_DIR "/appframe/data/migration/") + fixtureName, QSettings::IniFormat};
            const QStringList keys = file.allKeys();
            for (const QString &key : keys)
                m_data.insert(key, file.value(key));
        }

        QVariant value(const QString &key, const QVariant &defaultValue = {}) const { return m_data.value(key, defaultValue); }
        bool contains(const QString &key) const { return m_data.contains(key); }
        void setValue(const QString &key, const QVariant &value) { m_writes.append(key); m_data.insert(key, value); }
        void remove(const QString &key) { if (m_data.remove(key) > 0) m_writes.append(key); }

        QStringList writes() const { return m_writes; }

    private:
        QVariantHash m_data;
        QStringList m_writes;
    };

    QStringList logSince(const int count)
    {
        QStringList result;
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1).mid(count);
        for (const Log::Msg &msg : messages)
            result.append(((msg.type == Log::INFO) ? u"I: "_qs : ((msg.type == Log::WARNING) ? u"W: "_qs : u"?: "_qs)) + msg.message);
        return result;
    }

    int logSize()
    {
        return Logger::instance()->messagesAfter(-1).size();
    }

    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "key=value" compares the value as text, "!key" requires the key to be absent.
    void verifyKeys(const FixtureStore &store, const QStringList &expected, const QString &configFolder)
    {
        for (QString entry : expected)
        {
            entry.replace(u"$CONFIG"_qs, configFolder);
            if (entry.startsWith(u'!'))
            {
                QVERIFY2(!store.contains(entry.mid(1)), qPrintable(entry));
                continue;
            }
            const qsizetype eq = entry.indexOf(u'=');
            const QString key = entry.left(eq);
            QVERIFY2(store.contains(key), qPrintable(u"missing " + key));
            QCOMPARE(store.value(key).toString(), entry.mid(eq + 1));
        }
    }
}

class TestSettingsMigration final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Logger::createInstance();
    }

    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void migrate_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("v0 everything") << u"v0-full.conf"_qs
            << QStringList {
                u"Meta/MigrationVersion=4"_qs,
                u"!Preferences/WebUI/HTTPS/Certificate"_qs,
                u"!Preferences/WebUI/HTTPS/Key"_qs,
                u"Preferences/WebUI/HTTPS/CertificatePath=$CONFIG/WebUICertificate.crt"_qs,
                u"Preferences/WebUI/HTTPS/KeyPath=$CONFIG/WebUIPrivateKey.pem"_qs,
                u"BitTorrent/Session/TorrentContentLayout=NoSubfolder"_qs,
                u"!BitTorrent/Session/CreateTorrentSubfolder"_qs,
                u"!BitTorrent/Session/UseRandomPort"_qs,
                u"Preferences/Connection/PortRangeMin=0"_qs,
                u"BitTorrent/Session/Port=0"_qs,
                u"Preferences/Scheduler/days=Weekend"_qs,
                u"Preferences/DynDNS/Service=None"_qs,
                u"Preferences/Advanced/TrayIconStyle=MonoDark"_qs,
                u"Preferences/Bittorrent/DHT=false"_qs,
                u"BitTorrent/Session/DHTEnabled=false"_qs,
                u"AddNewTorrentDialog/expanded=true"_qs,
                u"AddNewTorrentDialog/Expanded=true"_qs,
                u"Preferences/Connection/ProxyType=2"_qs,
                u"Network/Proxy/Type=SOCKS5"_qs,
                u"Preferences/General/Locale=zh_CN"_qs,
                u"BitTorrent/Session/QueueingSystemEnabled=true"_qs}
            << QStringList {
                u"I: Migrated preferences: WebUI https, exported data to file: \"$CONFIG/WebUICertificate.crt\""_qs,
                u"I: Migrated preferences: WebUI https, exported data to file: \"$CONFIG/WebUIPrivateKey.pem\""_qs};

        QTest::newRow("v0 values already current") << u"v0-kept.conf"_qs
            << QStringList {
                u"Meta/MigrationVersion=4"_qs,
                u"BitTorrent/Session/TorrentContentLayout=Subfolder"_qs,
                u"BitTorrent/Session/CreateTorrentSubfolder=true"_qs,
                u"Preferences/WebUI/HTTPS/Certificate=cert"_qs,
                u"Preferences/WebUI/HTTPS/CertificatePath=/etc/fw/cert.pem"_qs,
                u"!Preferences/WebUI/HTTPS/KeyPath"_qs,
                u"!BitTorrent/Session/UseRandomPort"_qs,
                u"BitTorrent/Session/Port=6881"_qs,
                // The copied legacy value wins over the changed default.
                u"BitTorrent/Session/QueueingSystemEnabled=false"_qs}
            << QStringList {};

        QTest::newRow("v0 legacy random port") << u"v0-legacy-random-port.conf"_qs
            << QStringList {u"BitTorrent/Session/Port=0"_qs, u"Meta/MigrationVersion=4"_qs}
            << QStringList {};

        QTest::newRow("v1") << u"v1.conf"_qs
            << QStringList {
                u"BitTorrent/Session/DHTEnabled=false"_qs,
                u"Preferences/Bittorrent/DHT=false"_qs,
                u"AddNewTorrentDialog/Width=600"_qs,
                u"AddNewTorrentDialog/width=600"_qs,
                u"Network/Proxy/Type=HTTP_PW"_qs,
                u"Preferences/Scheduler/days=2"_qs,
                u"Preferences/General/Locale=zh_TW"_qs,
                u"Meta/MigrationVersion=4"_qs}
            << QStringList {};

        QTest::newRow("v2 invalid proxy type") << u"v2.conf"_qs
            << QStringList {
                u"!Network/Proxy/Type"_qs,
                u"!BitTorrent/Session/DHTEnabled"_qs,
                u"Preferences/Scheduler/days=2"_qs,
                u"Meta/MigrationVersion=4"_qs}
            << QStringList {u"W: Invalid value found in configuration file, reverting it to default. Key: \"Network/Proxy/Type\". Invalid value: \"7\"."_qs};

        QTest::newRow("v2 name kept") << u"v2-name.conf"_qs
            << QStringList {u"Network/Proxy/Type=SOCKS5"_qs, u"Meta/MigrationVersion=4"_qs}
            << QStringList {};

        QTest::newRow("v4 untouched") << u"v4.conf"_qs
            << QStringList {
                u"Network/Proxy/Type=3"_qs,
                u"Preferences/General/Locale=zh"_qs,
                u"!BitTorrent/Session/DHTEnabled"_qs,
                u"BitTorrent/Session/QueueingSystemEnabled=false"_qs,
                u"Meta/MigrationVersion=4"_qs}
            << QStringList {};

        QTest::newRow("v5 set back") << u"v5.conf"_qs
            << QStringList {
                u"Network/Proxy/Type=3"_qs,
                u"Preferences/General/Locale=zh_CN"_qs,
                u"Preferences/Scheduler/days=2"_qs,
                u"!BitTorrent/Session/DHTEnabled"_qs,
                u"Meta/MigrationVersion=4"_qs}
            << QStringList {};

        QTest::newRow("v0 only the legal notice") << u"v0-notice-only.conf"_qs
            << QStringList {u"Meta/MigrationVersion=4"_qs, u"BitTorrent/Session/QueueingSystemEnabled=true"_qs}
            << QStringList {};
    }

    void migrate()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, log);

        QTemporaryDir config;
        const int logStart = logSize();
        FixtureStore store {fixture};
        migrateSettings(store, Path(config.path()));
        applyChangedDefaults(store, false);

        verifyKeys(store, expected, config.path());
        log.replaceInStrings(u"$CONFIG"_qs, config.path());
        QCOMPARE(logSince(logStart), log);
    }

    void currentVersionWritesNothing()
    {
        QTemporaryDir config;
        FixtureStore store {u"v4.conf"_qs};
        migrateSettings(store, Path(config.path()));
        applyChangedDefaults(store, false);
        QCOMPARE(store.writes(), QStringList {});
        QVERIFY(QDir(config.path()).isEmpty());
    }

    void noticeOnlyGetsOnlyTheMarker()
    {
        QTemporaryDir config;
        FixtureStore store {u"v0-notice-only.conf"_qs};
        migrateSettings(store, Path(config.path()));
        QCOMPARE(store.writes(), QStringList {u"Meta/MigrationVersion"_qs});
    }

    void exportedFiles()
    {
        QTemporaryDir config;
        // An older export is replaced.
        {
            QFile old {config.filePath(u"WebUIPrivateKey.pem"_qs)};
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("stale");
        }
        FixtureStore store {u"v0-full.conf"_qs};
        migrateSettings(store, Path(config.path()));

        QCOMPARE(readFile(config.filePath(u"WebUICertificate.crt"_qs)), QByteArray("-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----\n"));
        QCOMPARE(readFile(config.filePath(u"WebUIPrivateKey.pem"_qs)), QByteArray("-----BEGIN PRIVATE KEY-----\nMIIEkey\n-----END PRIVATE KEY-----\n"));
        for (const QString &name : {u"WebUICertificate.crt"_qs, u"WebUIPrivateKey.pem"_qs})
        {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(config.filePath(name)).constData(), &st), 0);
            QCOMPARE((st.st_mode & 0777), 0600u);
        }
        // Nothing but the two files is left behind.
        QCOMPARE(QDir(config.path()).entryList(QDir::Files, QDir::Name), (QStringList {u"WebUICertificate.crt"_qs, u"WebUIPrivateKey.pem"_qs}));
    }

    void failedExportIsRetried()
    {
        QTemporaryDir dir;
        const QString blocked = dir.filePath(u"not-a-folder"_qs);
        {
            QFile file {blocked};
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        FixtureStore store {u"v0-full.conf"_qs};
        const int logStart = logSize();
        migrateSettings(store, Path(blocked));

        const QStringList failures = logSince(logStart);
        QCOMPARE(failures.size(), 2);
        QVERIFY2(failures[0].startsWith(u"W: Migrate preferences failed: WebUI https, file: \"" + blocked + u"/WebUICertificate.crt\", error: \""), qPrintable(failures[0]));
        QVERIFY2(failures[1].startsWith(u"W: Migrate preferences failed: WebUI https, file: \"" + blocked + u"/WebUIPrivateKey.pem\", error: \""), qPrintable(failures[1]));
        QVERIFY(store.contains(u"Preferences/WebUI/HTTPS/Key"_qs));
        QVERIFY(store.value(u"Preferences/WebUI/HTTPS/KeyPath"_qs).toString().isEmpty());
        QCOMPARE(store.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        // The other steps still ran.
        QCOMPARE(store.value(u"Network/Proxy/Type"_qs).toString(), u"SOCKS5"_qs);

        // The next start can write the files: the key leaves the settings.
        const QString config = dir.filePath(u"config"_qs);
        QVERIFY(QDir().mkpath(config));
        migrateSettings(store, Path(config));
        QVERIFY(!store.contains(u"Preferences/WebUI/HTTPS/Key"_qs));
        QVERIFY(!store.contains(u"Preferences/WebUI/HTTPS/Certificate"_qs));
        QCOMPARE(store.value(u"Preferences/WebUI/HTTPS/KeyPath"_qs).toString(), QString(config + u"/WebUIPrivateKey.pem"));
        QCOMPARE(readFile(QString(config + u"/WebUIPrivateKey.pem")), QByteArray("-----BEGIN PRIVATE KEY-----\nMIIEkey\n-----END PRIVATE KEY-----\n"));
    }

    void changedDefaults_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("isNewProfile");
        QTest::addColumn<QString>("expected");

        QTest::newRow("new profile") << u"v0-notice-only.conf"_qs << true << u"false"_qs;
        QTest::newRow("existing profile") << u"v0-notice-only.conf"_qs << false << u"true"_qs;
        QTest::newRow("stored value kept, new") << u"v4.conf"_qs << true << u"false"_qs;
        QTest::newRow("stored value kept, existing") << u"v4.conf"_qs << false << u"false"_qs;
    }

    void changedDefaults()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, isNewProfile);
        QFETCH(QString, expected);

        FixtureStore store {fixture};
        applyChangedDefaults(store, isNewProfile);
        QCOMPARE(store.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toString(), expected);
    }

    void storeVersion()
    {
        FixtureStore store {u"v5.conf"_qs};
        storeMigrationVersion(store);
        QCOMPARE(store.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(store.writes(), QStringList {u"Meta/MigrationVersion"_qs});
    }

    // The entry points without arguments: the process's store and profile,
    // and what reaches the settings file.
    void realStore()
    {
        const QTemporaryDir root;
        Profile::createInstance(Path(root.path()), {}, false);
        const QString configFolder = profileFolderPath(ProfileFolder::Config).data();
        const QString settingsFile = configFolder + u"/Fernwhistle.conf";
        QVERIFY(QFile::copy(QStringLiteral(FWH_TEST_SOURCE_DIR "/appframe/data/migration/v0-full.conf"), settingsFile));

        SettingsStorage::createInstance();
        SettingsStorage *storage = SettingsStorage::instance();
        migrateSettings();
        applyChangedDefaults(false);
        QCOMPARE(storage->value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(storage->value(u"Network/Proxy/Type"_qs).toString(), u"SOCKS5"_qs);
        QCOMPARE(storage->value(u"AddNewTorrentDialog/Expanded"_qs).toBool(), true);
        QCOMPARE(storage->value(u"Preferences/WebUI/HTTPS/CertificatePath"_qs).toString(), QString(configFolder + u"/WebUICertificate.crt"));
        QVERIFY(readFile(configFolder + u"/WebUICertificate.crt").contains("MIIBcert"));
        SettingsStorage::destroyInstance();

        {
            const QSettings saved {settingsFile, QSettings::IniFormat};
            QCOMPARE(saved.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
            QCOMPARE(saved.value(u"BitTorrent/Session/Port"_qs).toInt(), 0);
            QCOMPARE(saved.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toBool(), true);
            QVERIFY(!saved.contains(u"Preferences/WebUI/HTTPS/Key"_qs));
            QVERIFY(!saved.contains(u"Preferences/WebUI/HTTPS/Certificate"_qs));
        }
        Profile::destroyInstance();
    }
};

QTEST_GUILESS_MAIN(TestSettingsMigration)
#include "tst_settingsmigration.moc"
