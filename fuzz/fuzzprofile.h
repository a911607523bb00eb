#pragma once

#include <QTemporaryDir>

#include "foundation/logger.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"

namespace FuzzSupport
{
    // The logger, a profile in a temporary folder, the settings store and
    // the preferences, made once for the life of the process, for targets
    // whose code reads settings.
    inline void startPreferences()
    {
        static QTemporaryDir dir;
        Logger::createInstance();
        Profile::createInstance(Path(dir.path()), {}, false);
        SettingsStorage::createInstance();
        Preferences::createInstance();
    }
}
