#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

namespace Net
{
    // The byte stream under the SMTP client: a TLS-capable socket in the
    // program, a scripted stand-in in tests and fuzzing.
    class SmtpTransport : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SmtpTransport)

    public:
        using QObject::QObject;
        ~SmtpTransport() override;

        // encrypted: TLS from the first byte.
        virtual void connectToHost(const QString &host, quint16 port, bool encrypted) = 0;
        // TLS on the open connection (STARTTLS); emits encrypted once it holds.
        virtual void startClientEncryption() = 0;
        virtual bool isEncrypted() const = 0;
        virtual void write(const QByteArray &data) = 0;
        virtual QByteArray readAll() = 0;
        // Lets written data go out first.
        virtual void disconnectFromHost() = 0;
        virtual void abort() = 0;
        virtual QString errorString() const = 0;

    signals:
        void readyRead();
        void encrypted();
        void disconnected();
        void errorOccurred(QAbstractSocket::SocketError error);
    };
}
