#pragma once

#include <functional>

#include <QtGlobal>

class QObject;

namespace BitTorrent
{
    // The embedded tracker belongs to the web server, which is built above the
    // session; whoever sets up the session says how to make one, before the
    // session is created.
    struct EmbeddedTrackerFactory
    {
        // A new tracker with the given parent, not listening yet.
        std::function<QObject *(QObject *parent)> create;
        // Starts the tracker's listener on the port, or moves it there; true
        // when it listens afterwards. Logs its own outcome.
        std::function<bool (QObject *tracker, quint16 port)> start;

        bool isValid() const;

        static void set(const EmbeddedTrackerFactory &factory);
        static const EmbeddedTrackerFactory &instance();
    };
}
