#pragma once

#include <chrono>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

namespace Http
{
    class Connection;
    class IRequestHandler;

    // What one server lets its clients hold; tests shorten the times.
    struct ServerLimits
    {
        int maxConnections = 500;
        int maxConnectionsPerAddress = 32;
        std::chrono::milliseconds idleTimeout {7000};
        // a request head must be whole this long after its first byte
        std::chrono::milliseconds headTimeout {10000};
        // a reply the client stops reading is given up after this long without progress
        std::chrono::milliseconds writeTimeout {30000};
        // larger bodies only where the handler accepts them
        qint64 smallBodyLimit = 64 * 1024;
        // all large bodies being received at once
        qint64 bodyMemoryLimit = qint64(512) * 1024 * 1024;
    };

    class Server final : public QTcpServer
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Server)

    public:
        explicit Server(IRequestHandler *requestHandler, QObject *parent = nullptr, const ServerLimits &limits = {});
        ~Server() override;

        // Whether a server could listen there now: a socket of its own is
        // bound and closed again, and nothing is sent. heldPort is a port
        // that a listener of this program holds already; on it only the
        // address is tried. The error is empty when it could.
        static QString tryListen(const QHostAddress &address, quint16 port, quint16 heldPort = 0
            , QAbstractSocket::SocketError *error = nullptr);

        const ServerLimits &limits() const;
        // Room for a large body being received; false when the bound is reached.
        bool reserveBodyMemory(qint64 size);
        void releaseBodyMemory(qint64 size);
        qint64 bodyMemoryInUse() const;

        bool setupHttps(const QByteArray &certificates, const QByteArray &privateKey);
        void disableHttps();

    private slots:
        void dropTimedOutConnection();

    private:
        void incomingConnection(qintptr socketDescriptor) override;
        void removeConnection(Connection *connection);
        bool closeIdleConnection();

        IRequestHandler *m_requestHandler = nullptr;
        const ServerLimits m_limits;
        QSet<Connection *> m_connections;
        QHash<QHostAddress, int> m_connectionsPerAddress;
        qint64 m_bodyMemoryInUse = 0;
        bool m_https = false;
        QList<QSslCertificate> m_certificates;
        QSslKey m_key;
    };
}
