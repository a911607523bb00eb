/*
 * Interface behind the global Profile class: subclasses supply the folders and open the settings,
 * while the base only derives names from the configuration name.
 */
#pragma once

#include <memory>

#include <QSettings>
#include <QString>

#include "path.h"

namespace Private
{
    // One kind of profile: where its folders are and how its settings
    // files are opened.
    class Profile
    {
    public:
        // Virtual because the owner deletes the concrete profile through a pointer to this base.
        virtual ~Profile() = default;

        virtual Path rootFolder() const = 0;
        virtual Path baseFolder() const = 0;
        virtual Path cacheFolder() const = 0;
        virtual Path configFolder() const = 0;
        virtual Path dataFolder() const = 0;
        virtual Path downloadsFolder() const = 0;
        // The caller owns the result; destroying a QSettings also writes its pending changes.
        virtual std::unique_ptr<QSettings> openSettings(const QString &name) const = 0;

        QString configurationSuffix() const;
        QString settingsName() const;

    protected:
        explicit Profile(const QString &configurationName);

    private:
        QString m_configurationName;
    };
}
