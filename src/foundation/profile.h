/*
 * Single access point for the program's folders, settings files and stored paths, hiding which
 * kind of profile and converter does the work.
 */
#pragma once

#include <memory>

#include <QSettings>
#include <QString>

#include "path.h"

namespace Private
{
    /* Forward declarations are enough because the destructor is defined in the source file, where
       both types are complete, as std::unique_ptr needs. */
    class PathConverter;
    class Profile;
}

enum class ProfileFolder
{
    Cache = 0,
    Config = 1,
    Data = 2,
    Downloads = 3
};

class Profile
{
public:
    static void createInstance(const Path &rootProfilePath, const QString &configurationName, bool convertPathsToProfileRelative);
    static void destroyInstance();
    /* Null before createInstance() and after destroyInstance(); callers get read access only. */
    static const Profile *instance();

    Path folderPath(ProfileFolder folder) const;
    std::unique_ptr<QSettings> openSettings(const QString &name) const;

    Path toStoredPath(const Path &path) const;
    Path fromStoredPath(const Path &path) const;

private:
    Profile(const Path &rootProfilePath, const QString &configurationName, bool convertPathsToProfileRelative);
    ~Profile();

    void ensureFolderExists(ProfileFolder folder) const;

    std::unique_ptr<Private::Profile> m_profileImpl;
    std::unique_ptr<Private::PathConverter> m_pathConverterImpl;

    static Profile *m_instance;
};

Path profileFolderPath(ProfileFolder folder);
