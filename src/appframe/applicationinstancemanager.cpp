/*
 * Asks a QtLocalPeer once, at construction, whether another instance is running, then passes
 * messages through that peer in both directions.
 */
#include "applicationinstancemanager.h"

#include "foundation/path.h"
#include "qtlocalpeer.h"

// m_peer must stay declared before m_isPrimary, because the probe already uses it during
// initialisation.
ApplicationInstanceManager::ApplicationInstanceManager(const Path &instancePath, QObject *parent)
    : QObject(parent)
    , m_peer {new QtLocalPeer(instancePath.data(), this)}
    , m_isPrimary {!m_peer->probeRunningInstance()}
{
    connect(m_peer, &QtLocalPeer::messageReceived, this, &ApplicationInstanceManager::messageReceived);
}

bool ApplicationInstanceManager::isPrimaryInstance() const
{
    return m_isPrimary;
}

bool ApplicationInstanceManager::sendMessage(const QString &message, const int timeout)
{
    return m_peer->deliverMessage(message, timeout);
}
