/*
 * Declares the profile whose folders are computed once, in the constructor, and held as constants.
 */
#pragma once

#include "privateprofile.h"

namespace Private
{
    // Everything under one root folder; the folders never change.
    class CustomProfile final : public Profile
    {
    public:
        CustomProfile(const Path &rootPath, const QString &configurationName);

        Path rootFolder() const override;
        Path baseFolder() const override;
        Path cacheFolder() const override;
        Path configFolder() const override;
        Path dataFolder() const override;
        Path downloadsFolder() const override;
        std::unique_ptr<QSettings> openSettings(const QString &name) const override;

    private:
        // Members are initialized in this order, whatever the constructor's list says. The base
        // path is built from the root and the four folders from the base path, so keep them in
        // this sequence.
        const Path m_rootPath;
        const Path m_basePath;
        const Path m_cacheLocation;
        const Path m_configLocation;
        const Path m_dataLocation;
        const Path m_downloadLocation;
    };
}
