/*
 * Abstract base through which callers reach the one port forwarder; constructing a derived class
 * is what makes instance() return it.
 */
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace Net
{
    // Forwarding of this host's listening ports on the router, by profile.
    class PortForwarder : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(PortForwarder)

    public:
        explicit PortForwarder(QObject *parent = nullptr);
        ~PortForwarder() override;

        // Null until a derived object is constructed, and again after it is destroyed.
        static PortForwarder *instance();

        virtual bool isEnabled() const = 0;
        virtual void setEnabled(bool enabled) = 0;
        virtual void setPorts(const QString &profile, QSet<quint16> ports) = 0;
        virtual void removePorts(const QString &profile) = 0;

    private:
        static PortForwarder *m_instance;
    };
}
