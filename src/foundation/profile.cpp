/*
 * Picks a default or custom profile once, at construction, and then forwards folder, settings and
 * path requests to it and to a path converter. The single instance must be created before
 * profileFolderPath() or the settings storage is used, as both go through instance() without
 * checking it.
 */
#include "profile.h"

#include "converter.h"
#include "customprofile.h"
#include "defaultprofile.h"
#include "fs.h"
#include "noconvertconverter.h"

Profile *Profile::m_instance = nullptr;

Profile::Profile(const Path &rootProfilePath, const QString &configurationName, const bool convertPathsToProfileRelative)
{
    // An empty root path selects the default profile, which therefore needs no path of its own.
    if (rootProfilePath.isEmpty())
        m_profileImpl = std::make_unique<Private::DefaultProfile>(configurationName);
    else
        m_profileImpl = std::make_unique<Private::CustomProfile>(rootProfilePath, configurationName);

    // Comes after the choice above because folderPath() reads m_profileImpl. Downloads is not
    // created here.
    ensureFolderExists(ProfileFolder::Cache);
    ensureFolderExists(ProfileFolder::Config);
    ensureFolderExists(ProfileFolder::Data);

    // The converter is given the base folder of the chosen profile, so this also has to follow
    // that choice.
    if (convertPathsToProfileRelative)
        m_pathConverterImpl = std::make_unique<Private::Converter>(m_profileImpl->baseFolder());
    else
        m_pathConverterImpl = std::make_unique<Private::NoConvertConverter>();
}

Profile::~Profile() = default;

void Profile::createInstance(const Path &rootProfilePath, const QString &configurationName, const bool convertPathsToProfileRelative)
{
    // While an instance exists, further calls are ignored along with their arguments.
    if (!m_instance)
        m_instance = new Profile(rootProfilePath, configurationName, convertPathsToProfileRelative);
}

void Profile::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

const Profile *Profile::instance()
{
    return m_instance;
}

Path Profile::folderPath(const ProfileFolder folder) const
{
    switch (folder)
    {
    case ProfileFolder::Cache:
        return m_profileImpl->cacheFolder();
    case ProfileFolder::Config:
        return m_profileImpl->configFolder();
    case ProfileFolder::Data:
        return m_profileImpl->dataFolder();
    case ProfileFolder::Downloads:
        return m_profileImpl->downloadsFolder();
    }
    // A value outside the four enumerators yields an empty path, which ensureFolderExists() skips.
    return {};
}

std::unique_ptr<QSettings> Profile::openSettings(const QString &name) const
{
    return m_profileImpl->openSettings(name);
}

Path Profile::toStoredPath(const Path &path) const
{
    return m_pathConverterImpl->toStoredPath(path);
}

Path Profile::fromStoredPath(const Path &path) const
{
    return m_pathConverterImpl->fromStoredPath(path);
}

void Profile::ensureFolderExists(const ProfileFolder folder) const
{
    const Path folderPath = this->folderPath(folder);
    // qFatal() ends the process, so construction does not continue without a required folder.
    if (!folderPath.isEmpty() && !Utils::FileSystem::makeFolderPath(folderPath))
        qFatal("Could not create required directory '%s'", qUtf8Printable(folderPath.toString()));
}

Path profileFolderPath(const ProfileFolder folder)
{
    return Profile::instance()->folderPath(folder);
}
