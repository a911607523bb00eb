#pragma once

#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

namespace Http
{
    class Connection;
    class IRequestHandler;

    class Server final : public QTcpServer
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Server)

    public:
        explicit Server(IRequestHandler *requestHandler, QObject *parent = nullptr);

        bool setupHttps(const QByteArray &certificates, const QByteArray &privateKey);
        void disableHttps();

    private slots:
        void dropTimedOutConnection();

    private:
        void incomingConnection(qintptr socketDescriptor) override;
        void removeConnection(Connection *connection);

        IRequestHandler *m_requestHandler = nullptr;
        QSet<Connection *> m_connections;
        bool m_https = false;
        QList<QSslCertificate> m_certificates;
        QSslKey m_key;
    };
}
