#pragma once

#include <QString>

// The services a session needs, on a temporary home: HOME and the XDG
// folders point into root, the profile is root/profile.
namespace SessionTestServices
{
    void start(const QString &root);
    // The session first, then the services in reverse order.
    void stop();
}
