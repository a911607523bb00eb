/*
 * Maps each kind of folder to the location Qt reports for the current user. Cache and config
 * folders are told apart by the configuration suffix, the data folder by the settings name, and
 * the downloads folder is shared by all configurations. Only the data folder depends on what
 * exists on disk.
 */
#include "defaultprofile.h"

#include <QStandardPaths>

#include "fs.h"
#include "global.h"

namespace
{
    Path writableLocation(const QStandardPaths::StandardLocation location)
    {
        return Path(QStandardPaths::writableLocation(location));
    }
}

Private::DefaultProfile::DefaultProfile(const QString &configurationName)
    : Profile(configurationName)
{
}

Path Private::DefaultProfile::rootFolder() const
{
    // There is no single root here, as the folders lie in separate standard locations; callers get
    // an empty path.
    return {};
}

Path Private::DefaultProfile::baseFolder() const
{
    return Utils::FileSystem::userHomeFolder();
}

Path Private::DefaultProfile::cacheFolder() const
{
    return writableLocation(QStandardPaths::CacheLocation) + configurationSuffix();
}

Path Private::DefaultProfile::configFolder() const
{
    return writableLocation(QStandardPaths::AppConfigLocation) + configurationSuffix();
}

Path Private::DefaultProfile::dataFolder() const
{
    const Path genericDataFolder = writableLocation(QStandardPaths::GenericDataLocation);
    const Path dataFolder = genericDataFolder / Path(settingsName());
    // The current location wins whenever it exists, even if the legacy one does too. The legacy
    // folder is used only when it alone exists; with neither present, the current path is returned
    // although nothing is there yet.
    if (dataFolder.exists())
        return dataFolder;

    const Path legacyFolder = genericDataFolder / Path(u"data"_qs) / Path(settingsName());
    if (!legacyFolder.exists())
        return dataFolder;

    qWarning("The legacy data directory '%s' is used. It is recommended to move its content to '%s'"
        , qUtf8Printable(legacyFolder.toString()), qUtf8Printable(dataFolder.toString()));
    return legacyFolder;
}

Path Private::DefaultProfile::downloadsFolder() const
{
    return writableLocation(QStandardPaths::DownloadLocation);
}

std::unique_ptr<QSettings> Private::DefaultProfile::openSettings(const QString &name) const
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, settingsName(), name);
}
