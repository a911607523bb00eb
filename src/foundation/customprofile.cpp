/*
 * Derives the whole folder layout from one root when the profile is constructed; the getters then
 * just return the results. The base folder is the root plus the settings name, so configurations
 * with different settings names can share a root.
 */
#include "customprofile.h"

#include "global.h"

Private::CustomProfile::CustomProfile(const Path &rootPath, const QString &configurationName)
    : Profile(configurationName)
    , m_rootPath {rootPath}
    , m_basePath {m_rootPath / Path(settingsName())}
    , m_cacheLocation {m_basePath / Path(u"cache"_qs)}
    , m_configLocation {m_basePath / Path(u"config"_qs)}
    , m_dataLocation {m_basePath / Path(u"data"_qs)}
    , m_downloadLocation {m_basePath / Path(u"downloads"_qs)}
{
}

Path Private::CustomProfile::rootFolder() const
{
    return m_rootPath;
}

Path Private::CustomProfile::baseFolder() const
{
    return m_basePath;
}

Path Private::CustomProfile::cacheFolder() const
{
    return m_cacheLocation;
}

Path Private::CustomProfile::configFolder() const
{
    return m_configLocation;
}

Path Private::CustomProfile::dataFolder() const
{
    return m_dataLocation;
}

Path Private::CustomProfile::downloadsFolder() const
{
    return m_downloadLocation;
}

std::unique_ptr<QSettings> Private::CustomProfile::openSettings(const QString &name) const
{
    // The explicit file name and INI format keep the settings inside the profile, not in the
    // user's standard location.
    const Path settingsFile = m_configLocation / Path(name + u".conf"_qs);
    return std::make_unique<QSettings>(settingsFile.data(), QSettings::IniFormat);
}
