/*
 * Brings up and takes down the global singletons a session depends on, all kept below one root
 * folder. start comes first, because storeLoopbackSettings writes to the store it creates;
 * startSession follows, and stop ends everything. The instances are process-wide, so one set
 * exists at a time.
 */
#include "sessiontestservices.h"

#include <QSignalSpy>
#include <QtGlobal>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "netservices/proxyconfigurationmanager.h"
#include "session/session.h"

void SessionTestServices::start(const QString &root)
{
    // The environment is set before any service is created, so paths worked out from it already
    // point below root. stop does not put the old values back.
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + u"/config"_qs).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + u"/data"_qs).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + u"/cache"_qs).toLocal8Bit());
    Logger::createInstance();
    Profile::createInstance(Path(root + u"/profile"_qs), {}, false);
    SettingsStorage::createInstance();
    Preferences::createInstance();
    Net::ProxyConfigurationManager::createInstance();
}

void SessionTestServices::stop()
{
    BitTorrent::Session::destroyInstance();
    Net::ProxyConfigurationManager::destroyInstance();
    Preferences::destroyInstance();
    SettingsStorage::destroyInstance();
    Profile::destroyInstance();
    Logger::destroyInstance();
}

void SessionTestServices::storeLoopbackSettings(const int port)
{
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"BitTorrent/Session/DHTEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/LSDEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/PeXEnabled"_qs, false);
    store->setValue(u"Network/PortForwardingEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, u"127.0.0.1"_qs);
    store->setValue(u"BitTorrent/Session/MultiConnectionsPerIp"_qs, true);
    // The port is the caller's choice and is stored as given.
    store->setValue(u"BitTorrent/Session/Port"_qs, port);
}

bool SessionTestServices::startSession(const int timeoutMs)
{
    BitTorrent::Session::createInstance();
    BitTorrent::Session *session = BitTorrent::Session::instance();
    if (!session)
        return false;
    // Once restored, the session has no further signal to wait for, so waiting would only time
    // out.
    if (session->isRestored())
        return true;
    QSignalSpy restoredSpy {session, &BitTorrent::Session::restored};
    return restoredSpy.wait(timeoutMs);
}
