/*
 * Carries the SMTP dialogue over one QSslSocket, which serves plain connections, TLS from the
 * start and a later upgrade to TLS alike. Calls are handed straight to the socket, and its signals
 * come back out as the transport's own.
 */
#include "smtpsockettransport.h"

#include <QSslSocket>

Net::SmtpSocketTransport::SmtpSocketTransport(QObject *parent)
    : SmtpTransport(parent)
    , m_socket {new QSslSocket(this)}
{
    connect(m_socket, &QIODevice::readyRead, this, &SmtpTransport::readyRead);
    connect(m_socket, &QSslSocket::encrypted, this, &SmtpTransport::encrypted);
    connect(m_socket, &QAbstractSocket::disconnected, this, &SmtpTransport::disconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &SmtpTransport::errorOccurred);
}

void Net::SmtpSocketTransport::connectToHost(const QString &host, const quint16 port, const bool encrypted)
{
    if (encrypted)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void Net::SmtpSocketTransport::startClientEncryption()
{
    m_socket->startClientEncryption();
}

bool Net::SmtpSocketTransport::isEncrypted() const
{
    return m_socket->isEncrypted();
}

void Net::SmtpSocketTransport::write(const QByteArray &data)
{
    m_socket->write(data);
    // Sends what the socket will take at once instead of waiting for the event loop; flush does
    // not block, so a rest may stay buffered.
    m_socket->flush();
}

QByteArray Net::SmtpSocketTransport::readAll()
{
    return m_socket->readAll();
}

void Net::SmtpSocketTransport::disconnectFromHost()
{
    m_socket->disconnectFromHost();
}

void Net::SmtpSocketTransport::abort()
{
    // Drops unsent data, unlike disconnectFromHost.
    m_socket->abort();
}

QString Net::SmtpSocketTransport::errorString() const
{
    return m_socket->errorString();
}
