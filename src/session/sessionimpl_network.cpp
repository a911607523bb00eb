// Qt 5 only: following the host's network state through bearer management.

#include "sessionimpl.h"

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)

// bearer management is deprecated in Qt 5.15 and gone from Qt 6
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfiguration>
#include <QNetworkConfigurationManager>

#include "foundation/logger.h"

using namespace BitTorrent;

// Subscribes the session to the host's network events. Going online or offline is only logged,
// while a change to the configuration named like the session's chosen interface also requests that
// listening be set up again. Each call creates another manager with its own connections, so a
// second call would double the log lines and requests.
void SessionImpl::watchNetworkState()
{
    auto *manager = new QNetworkConfigurationManager(this);
    connect(manager, &QNetworkConfigurationManager::onlineStateChanged, this, &SessionImpl::networkOnlineStateChanged);
    // Added, removed and changed share one slot, so a tunnel that drops and returns requests a
    // reconfigure both times.
    connect(manager, &QNetworkConfigurationManager::configurationAdded, this, &SessionImpl::networkConfigurationChange);
    connect(manager, &QNetworkConfigurationManager::configurationRemoved, this, &SessionImpl::networkConfigurationChange);
    connect(manager, &QNetworkConfigurationManager::configurationChanged, this, &SessionImpl::networkConfigurationChange);
}

void SessionImpl::networkOnlineStateChanged(const bool online)
{
    logMessage(tr("System network status changed to %1", "e.g: System network status changed to ONLINE")
        .arg(online ? tr("ONLINE") : tr("OFFLINE")), Log::INFO);
}

void SessionImpl::networkConfigurationChange(const QNetworkConfiguration &configuration)
{
    const QString configuredInterface = networkInterface();
    // empty: the session listens on every interface anyway
    if (configuredInterface.isEmpty())
        return;

    // The match is exact and case-sensitive: with "tun0" configured, an event for "eth0" or "TUN0"
    // does nothing.
    if (configuration.name() == configuredInterface)
    {
        logMessage(tr("Network configuration of %1 has changed, refreshing session binding", "e.g: Network configuration of tun0 has changed, refreshing session binding")
            .arg(configuration.name()), Log::INFO);
        requestListenReconfigure();
    }
}

QT_WARNING_POP

#endif
