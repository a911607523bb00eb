#pragma once

#include <QString>

// The services a session needs, on a temporary home: HOME and the XDG
// folders point into root, the profile is root/profile.
namespace SessionTestServices
{
    void start(const QString &root);
    // The session first, then the services in reverse order.
    void stop();

    // Stored settings that keep a session's traffic on 127.0.0.1 and port:
    // no DHT, LSD, PeX or port forwarding; several peers per address.
    void setLoopbackSettings(int port);
}
