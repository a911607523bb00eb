#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include "version.h"

using PluginVersion = Utils::Version<2>;
Q_DECLARE_METATYPE(PluginVersion)

namespace Utils::VersionPrivate
{
    // Registered wherever this header is compiled in, so that plug-in
    // versions and their update tables can travel in queued signals.
    inline const int pluginVersionTypeId = []
    {
        qRegisterMetaType<PluginVersion>("Utils::Version<2>");
        qRegisterMetaType<QHash<QString, PluginVersion>>("QHash<QString,Utils::Version<2>>");
        return qRegisterMetaType<PluginVersion>("PluginVersion");
    }();
}
