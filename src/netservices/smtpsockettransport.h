#pragma once

#include "smtptransport.h"

class QSslSocket;

namespace Net
{
    // The SMTP client's connection: a socket that verifies the server's
    // certificate whenever TLS is in use.
    class SmtpSocketTransport final : public SmtpTransport
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SmtpSocketTransport)

    public:
        explicit SmtpSocketTransport(QObject *parent = nullptr);

        void connectToHost(const QString &host, quint16 port, bool encrypted) override;
        void startClientEncryption() override;
        bool isEncrypted() const override;
        void write(const QByteArray &data) override;
        QByteArray readAll() override;
        void disconnectFromHost() override;
        void abort() override;
        QString errorString() const override;

    private:
        QSslSocket *m_socket = nullptr;
    };
}
