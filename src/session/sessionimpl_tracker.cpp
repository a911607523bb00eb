// The embedded tracker switch and its port mapping.

#include "sessionimpl.h"

#include <utility>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "netservices/portforwarder.h"
#include "embeddedtrackerfactory.h"

using namespace BitTorrent;

namespace
{
    const QString TRACKER_PORT_PROFILE = u"embeddedTracker"_qs;
}

void SessionImpl::enableTracker(const bool enable)
{
    auto *portForwarder = Net::PortForwarder::instance();
    const auto *preferences = Preferences::instance();

    if (!enable)
    {
        delete m_embeddedTracker;
        if (portForwarder)
            portForwarder->removePorts(TRACKER_PORT_PROFILE);
        return;
    }

    const EmbeddedTrackerFactory &factory = EmbeddedTrackerFactory::instance();
    if (!factory.isValid())
    {
        // only a program built without the web server gets here
        logMessage(tr("Embedded Tracker: Unable to start: this program has no embedded tracker"), Log::WARNING);
    }
    else
    {
        if (!m_embeddedTracker)
        {
            m_embeddedTracker = factory.create(this);
            // The options window sends only what changed: a new port or port
            // forwarding alone must move a running tracker too.
            connect(Preferences::instance(), &Preferences::changed, m_embeddedTracker
                , [this, applied = std::pair(preferences->trackerPort(), preferences->isTrackerPortForwardingEnabled())]() mutable
            {
                const auto *pref = Preferences::instance();
                const std::pair wanted {pref->trackerPort(), pref->isTrackerPortForwardingEnabled()};
                if (!isTrackerEnabled() || (wanted == applied))
                    return;
                applied = wanted;
                enableTracker(true);
            });
        }
        // a failure is logged by the tracker; the setting stays on, and the
        // next setTrackerEnabled(true) tries again
        factory.start(m_embeddedTracker, static_cast<quint16>(preferences->trackerPort()));
    }

    if (!portForwarder)
        return;
    if (preferences->isTrackerPortForwardingEnabled())
        portForwarder->setPorts(TRACKER_PORT_PROFILE, {static_cast<quint16>(preferences->trackerPort())});
    else
        portForwarder->removePorts(TRACKER_PORT_PROFILE);
}
