#pragma once

#include <QString>

// The services a session needs, on a temporary home: HOME and the XDG
// folders point into root, the profile is root/profile.
namespace SessionTestServices
{
    void start(const QString &root);
    // The session first, then the services in reverse order.
    void stop();

    // Keeps the next session on 127.0.0.1 at port, with DHT, LSD, PeX and
    // port forwarding off and several connections per address allowed.
    void storeLoopbackSettings(int port);
    // Creates the session; false when it has not restored in time.
    bool startSession(int timeoutMs = 10000);
}
