/*
 * Has the engine map TCP ports and keeps a registry of which profile wants which port. setPorts
 * and removePorts edit the registry, while setEnabled switches the mapping as a whole through
 * start and stop; ports registered while it is off have no handles until start maps them. A port
 * belongs to one profile at a time, which m_forwardedPorts tracks across all profiles. The engine
 * session must outlive this object, because the destructor still calls it.
 */
#include "portforwarderimpl.h"

#include <utility>

#include <libtorrent/settings_pack.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"

PortForwarderImpl::PortForwarderImpl(lt::session *provider, QObject *parent)
    : Net::PortForwarder(parent)
    , m_storeActive {u"Network/PortForwardingEnabled"_qs, true}
    , m_provider {provider}
{
    if (isEnabled())
        start();
}

PortForwarderImpl::~PortForwarderImpl()
{
    stop();
}

bool PortForwarderImpl::isEnabled() const
{
    return m_storeActive;
}

void PortForwarderImpl::setEnabled(const bool enabled)
{
    if (enabled == isEnabled())
        return;

    if (enabled)
        start();
    else
        stop();
    m_storeActive = enabled;
}

// Replaces the profile's whole set but acts only on the difference: going from 80 and 8080 to 8080
// and 9090 drops 80, keeps 8080 and adds 9090.
void PortForwarderImpl::setPorts(const QString &profile, QSet<quint16> ports)
{
    PortTable &portTable = m_portProfiles[profile];
    for (auto it = portTable.begin(); it != portTable.end();)
    {
        // remove() also takes the port out of the wanted set, so the second loop sees only new
        // ones.
        if (ports.remove(it.key()))
        {
            ++it;
            continue;
        }

        for (const lt::port_mapping_t handle : std::as_const(it.value()))
            m_provider->delete_port_mapping(handle);
        m_forwardedPorts.remove(it.key());
        it = portTable.erase(it);
    }

    for (const quint16 port : std::as_const(ports))
    {
        // a port already held by another profile stays with that one
        if (m_forwardedPorts.contains(port))
            continue;

        QList<lt::port_mapping_t> handles;
        if (isEnabled())
        {
            const std::vector<lt::port_mapping_t> mapped = m_provider->add_port_mapping(lt::session::tcp, port, port);
            handles = QList<lt::port_mapping_t>(mapped.cbegin(), mapped.cend());
        }
        portTable.insert(port, handles);
        m_forwardedPorts.insert(port);
    }

    // The lookup at the top creates a missing table, so one that ends up empty is taken out again.
    if (portTable.isEmpty())
        m_portProfiles.remove(profile);
}

void PortForwarderImpl::removePorts(const QString &profile)
{
    setPorts(profile, {});
}

void PortForwarderImpl::start()
{
    applyClients(true);

    for (PortTable &portTable : m_portProfiles)
    {
        for (auto it = portTable.begin(); it != portTable.end(); ++it)
        {
            const std::vector<lt::port_mapping_t> mapped = m_provider->add_port_mapping(lt::session::tcp, it.key(), it.key());
            it.value() = QList<lt::port_mapping_t>(mapped.cbegin(), mapped.cend());
        }
    }

    logMessage(tr("UPnP/NAT-PMP support: ON"), Log::INFO);
}

void PortForwarderImpl::stop()
{
    applyClients(false);

    // the engine drops every mapping with its clients; the ports stay
    // registered so that switching on again maps them anew
    for (PortTable &portTable : m_portProfiles)
    {
        for (QList<lt::port_mapping_t> &handles : portTable)
            handles.clear();
    }

    logMessage(tr("UPnP/NAT-PMP support: OFF"), Log::INFO);
}

void PortForwarderImpl::applyClients(const bool enabled)
{
    lt::settings_pack settingsPack;
    settingsPack.set_bool(lt::settings_pack::enable_upnp, enabled);
    settingsPack.set_bool(lt::settings_pack::enable_natpmp, enabled);
    m_provider->apply_settings(std::move(settingsPack));
}
