/*
 * Declares the profile that follows the platform's conventions. It holds no paths of its own, so a
 * folder that appears or disappears while the program runs can change a later answer.
 */
#pragma once

#include "privateprofile.h"

namespace Private
{
    // The user's standard (XDG) locations; computed anew on every request.
    class DefaultProfile final : public Profile
    {
    public:
        explicit DefaultProfile(const QString &configurationName);

        Path rootFolder() const override;
        Path baseFolder() const override;
        Path cacheFolder() const override;
        Path configFolder() const override;
        Path dataFolder() const override;
        Path downloadsFolder() const override;
        std::unique_ptr<QSettings> openSettings(const QString &name) const override;
    };
}
