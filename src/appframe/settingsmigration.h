/*
 * Converts a settings store in steps chosen by the version number kept in the store itself.
 * migrateSettings() reads that number, runs the steps an older layout still needs and then writes
 * the current number. The order of the steps matters, because some write to a key that a later one
 * reads: the random port flag becomes a port under an old key, which the renaming then copies to
 * its new key. The key pairs and number tables come from the source file through plain pointers.
 */
#pragma once

// Brings settings written by older versions to the current layout once, at
// start-up, before anything reads them. The templates work on any store
// with the settings store's contains/value/setValue/remove; the functions
// without arguments work on the process's settings store and profile.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "foundation/expected.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/path.h"

namespace SettingsMigrationDetail
{
    inline const QString MIGRATION_VERSION_KEY = QStringLiteral("Meta/MigrationVersion");
    // To be raised together with a new step in migrateSettings(); a store that already carries
    // this number skips the conversions.
    inline const int MIGRATION_VERSION = 4;

    struct KeyPair
    {
        // Both must end in a zero, since QString::fromUtf16() is called without a length.
        const char16_t *oldKey;
        const char16_t *newKey;
    };

    struct EnumName
    {
        int value;
        const char *name;
    };

    struct EnumTable
    {
        // The setting whose number is replaced by a name.
        const char16_t *key;
        const EnumName *names;
        int count;
    };

    const KeyPair *legacyKeys(int *count);
    extern const EnumTable SCHEDULER_DAYS_TABLE;
    extern const EnumTable DNS_SERVICE_TABLE;
    extern const EnumTable TRAY_ICON_STYLE_TABLE;
    extern const EnumTable PROXY_TYPE_TABLE;
    const char *enumName(const EnumTable &table, int value);

    // A value that does not convert to an int counts as 0, the oldest layout, so such a store goes
    // through all the steps.
    template <typename Store>
    int storedVersion(const Store &store)
    {
        bool ok = false;
        const int version = store.value(MIGRATION_VERSION_KEY).toInt(&ok);
        return ok ? version : 0;
    }

    // A path that is already set wins, and the data then stays where it is; empty data creates no
    // file.
    template <typename Store>
    void moveWebUIHttpsItemToFile(Store &store, const QString &dataKey, const QString &pathKey, const Path &filePath)
    {
        const QByteArray data = store.value(dataKey).toByteArray();
        const QString path = store.value(pathKey).toString();
        if (!path.isEmpty() || data.isEmpty())
            return;

        // the key must never be readable by others, not even while written
        const nonstd::expected<void, QString> result = Utils::FileSystem::writeWholeFile(filePath, data
            , (QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (!result)
        {
            logMessage(QCoreApplication::translate("QObject", "Migrate preferences failed: WebUI https, file: \"%1\", error: \"%2\"")
                .arg(filePath.toString(), result.error()), Log::WARNING);
            return;
        }

        // Reached only once the file is written, so a failed export leaves the data in the
        // settings and no path to a missing file.
        store.setValue(pathKey, filePath.data());
        store.remove(dataKey);
        logMessage(QCoreApplication::translate("QObject", "Migrated preferences: WebUI https, exported data to file: \"%1\"")
            .arg(filePath.toString()), Log::INFO);
    }

    // A layout already chosen is kept. Otherwise true becomes Original and false becomes
    // NoSubfolder.
    template <typename Store>
    void migrateContentLayout(Store &store)
    {
        const QString layoutKey = u"BitTorrent/Session/TorrentContentLayout"_qs;
        const QString subfolderKey = u"BitTorrent/Session/CreateTorrentSubfolder"_qs;
        if (!store.value(layoutKey).toString().isEmpty() || !store.contains(subfolderKey))
            return;

        const bool createSubfolder = store.value(subfolderKey).toBool();
        store.setValue(layoutKey, (createSubfolder ? u"Original"_qs : u"NoSubfolder"_qs));
        store.remove(subfolderKey);
    }

    // Turns the flag into port 0 under the old port key. It must run before
    // renameLegacySettingKeys(), which copies that 0 to BitTorrent/Session/Port.
    template <typename Store>
    void migrateRandomPort(Store &store)
    {
        const QString randomPortKey = u"BitTorrent/Session/UseRandomPort"_qs;
        // The oldest layout kept the flag here; the key pairs only copy it
        // to the retired key above, so it is read directly as well.
        const QString legacyRandomPortKey = u"Preferences/General/UseRandomPort"_qs;

        const bool hasFlag = store.contains(randomPortKey);
        // One true flag is enough; a false under one key does not cancel a true under the other.
        const bool useRandomPort = (hasFlag && store.value(randomPortKey).toBool())
            || (store.contains(legacyRandomPortKey) && store.value(legacyRandomPortKey).toBool());
        if (useRandomPort)
            store.setValue(u"Preferences/Connection/PortRangeMin"_qs, 0);
        if (hasFlag)
            store.remove(randomPortKey);
    }

    // Going through a string accepts both a number and its text form. A value that is already a
    // name, such as Monday, fails to parse and is left alone, so the step can be repeated.
    template <typename Store>
    void migrateNumberToName(Store &store, const EnumTable &table)
    {
        const QString key = QString::fromUtf16(table.key);
        bool ok = false;
        const int number = store.value(key).toString().toInt(&ok);
        if (!ok)
            return;

        if (const char *name = enumName(table, number))
        {
            store.setValue(key, QString::fromLatin1(name));
            return;
        }

        logMessage(QCoreApplication::translate("QObject", "Invalid value found in configuration file, reverting it to default. Key: \"%1\". Invalid value: \"%2\".")
            .arg(key, QString::number(number)), Log::WARNING);
        store.remove(key);
    }

    // Compares the whole value, so zh and ZH change but zh_TW does not.
    template <typename Store>
    void migrateChineseLocale(Store &store)
    {
        const QString key = u"Preferences/General/Locale"_qs;
        if (store.contains(key) && (store.value(key).toString().compare(u"zh", Qt::CaseInsensitive) == 0))
            store.setValue(key, u"zh_CN"_qs);
    }
}

// The two items are independent: if the certificate cannot be written, the key is still tried.
template <typename Store>
void moveWebUIHttpsDataToFiles(Store &store, const Path &configFolder)
{
    SettingsMigrationDetail::moveWebUIHttpsItemToFile(store, u"Preferences/WebUI/HTTPS/Certificate"_qs
        , u"Preferences/WebUI/HTTPS/CertificatePath"_qs, (configFolder / Path(u"WebUICertificate.crt"_qs)));
    SettingsMigrationDetail::moveWebUIHttpsItemToFile(store, u"Preferences/WebUI/HTTPS/Key"_qs
        , u"Preferences/WebUI/HTTPS/KeyPath"_qs, (configFolder / Path(u"WebUIPrivateKey.pem"_qs)));
}

// Copies and does not remove: the old key stays, and a value already under the new key is
// overwritten.
template <typename Store>
void renameLegacySettingKeys(Store &store)
{
    int count = 0;
    const SettingsMigrationDetail::KeyPair *pairs = SettingsMigrationDetail::legacyKeys(&count);
    for (int i = 0; i < count; ++i)
    {
        const QString oldKey = QString::fromUtf16(pairs[i].oldKey);
        if (store.contains(oldKey))
            store.setValue(QString::fromUtf16(pairs[i].newKey), store.value(oldKey));
    }
}

template <typename Store>
void migrateSettings(Store &store, const Path &configFolder)
{
    using namespace SettingsMigrationDetail;

    const int version = storedVersion(store);
    if (version == MIGRATION_VERSION)
    {
        // An export that failed at an earlier start is tried again, so the
        // private key does not stay in the settings for good.
        moveWebUIHttpsDataToFiles(store, configFolder);
        return;
    }

    // The conditions add up: a store at 0 takes all three blocks, one at 2 only the proxy type,
    // and one at 3 none of them.
    if (version <= 0)
    {
        moveWebUIHttpsDataToFiles(store, configFolder);
        migrateContentLayout(store);
        migrateRandomPort(store);
        migrateNumberToName(store, SCHEDULER_DAYS_TABLE);
        migrateNumberToName(store, DNS_SERVICE_TABLE);
        migrateNumberToName(store, TRAY_ICON_STYLE_TABLE);
    }
    if (version <= 1)
        renameLegacySettingKeys(store);
    // Has to follow the renaming, which is what fills Network/Proxy/Type from the old key.
    if (version <= 2)
        migrateNumberToName(store, PROXY_TYPE_TABLE);

    migrateChineseLocale(store);
    // Comes after the steps, so a run that ends early leaves the old number and the steps are due
    // again.
    store.setValue(MIGRATION_VERSION_KEY, MIGRATION_VERSION);
}

// A key that is present is left alone, whatever its value. If it is missing, a new profile gets
// false and an existing one true.
template <typename Store>
void applyChangedDefaults(Store &store, const bool isNewProfile)
{
    const QString key = u"BitTorrent/Session/QueueingSystemEnabled"_qs;
    if (!store.contains(key))
        store.setValue(key, !isNewProfile);
}

template <typename Store>
void storeMigrationVersion(Store &store)
{
    store.setValue(SettingsMigrationDetail::MIGRATION_VERSION_KEY, SettingsMigrationDetail::MIGRATION_VERSION);
}

void migrateSettings();
void applyChangedDefaults(bool isNewProfile);
void storeMigrationVersion();
void renameLegacySettingKeys();
void moveWebUIHttpsDataToFiles();
