#pragma once

#include <libtorrent/portmap.hpp>
#include <libtorrent/session.hpp>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "foundation/cachedsetting.h"
#include "netservices/portforwarder.h"

// UPnP/NAT-PMP through the engine: the engine maps its own listening ports
// once switched on; other components register theirs here by profile.
class PortForwarderImpl final : public Net::PortForwarder
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortForwarderImpl)

public:
    explicit PortForwarderImpl(lt::session *provider, QObject *parent = nullptr);
    ~PortForwarderImpl() override;

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    void setPorts(const QString &profile, QSet<quint16> ports) override;
    void removePorts(const QString &profile) override;

private:
    using PortTable = QHash<quint16, QList<lt::port_mapping_t>>;

    void start();
    void stop();
    void applyClients(bool enabled);

    CachedSetting<bool> m_storeActive;
    lt::session *const m_provider;
    QHash<QString, PortTable> m_portProfiles;
    QSet<quint16> m_forwardedPorts;
};
