#include "server.h"

#include <unistd.h>

#include <algorithm>

#include <QNetworkProxy>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include "connection.h"
#include "foundation/network.h"

using namespace Http;

namespace
{
    const int KEEP_ALIVE_DURATION = 7 * 1000;
    const int CONNECTIONS_LIMIT = 500;
    const int CONNECTIONS_SCAN_INTERVAL = 2 * 1000;

    QList<QSslCipher> strongCipherList()
    {
        const QStringList badPrefixes {QStringLiteral("adh-"), QStringLiteral("aecdh-")
            , QStringLiteral("psk-"), QStringLiteral("rsa-")};
        // plain RSA key exchange and CBC suites without forward secrecy
        const QStringList badNames
        {
            QStringLiteral("AES256-GCM-SHA384"), QStringLiteral("AES128-GCM-SHA256")
            , QStringLiteral("AES256-SHA256"), QStringLiteral("AES128-SHA256")
            , QStringLiteral("AES256-SHA"), QStringLiteral("AES128-SHA")
            , QStringLiteral("ECDHE-ECDSA-AES256-SHA384"), QStringLiteral("ECDHE-RSA-AES256-SHA384")
            , QStringLiteral("DHE-RSA-AES256-SHA256"), QStringLiteral("ECDHE-ECDSA-AES128-SHA256")
            , QStringLiteral("ECDHE-RSA-AES128-SHA256"), QStringLiteral("DHE-RSA-AES128-SHA256")
            , QStringLiteral("ECDHE-ECDSA-AES256-SHA"), QStringLiteral("ECDHE-RSA-AES256-SHA")
            , QStringLiteral("DHE-RSA-AES256-SHA"), QStringLiteral("ECDHE-ECDSA-AES128-SHA")
            , QStringLiteral("ECDHE-RSA-AES128-SHA"), QStringLiteral("DHE-RSA-AES128-SHA")
        };

        QList<QSslCipher> ciphers = QSslConfiguration::supportedCiphers();
        const auto isWeak = [&](const QSslCipher &cipher)
        {
            const QString name = cipher.name();
            if (name.contains(QLatin1String("-cbc-"), Qt::CaseInsensitive))
                return true;
            for (const QString &prefix : badPrefixes)
            {
                if (name.startsWith(prefix, Qt::CaseInsensitive))
                    return true;
            }
            return badNames.contains(name, Qt::CaseInsensitive)
                || name.contains(QLatin1String("idea"), Qt::CaseInsensitive)
                || name.contains(QLatin1String("rc4"), Qt::CaseInsensitive);
        };
        ciphers.erase(std::remove_if(ciphers.begin(), ciphers.end(), isWeak), ciphers.end());
        return ciphers;
    }

}

Server::Server(IRequestHandler *requestHandler, QObject *parent)
    : QTcpServer(parent)
    , m_requestHandler {requestHandler}
{
    setProxy(QNetworkProxy::NoProxy);

    // later TLS sockets of the whole process (downloads, mail) inherit this
    QSslConfiguration sslConf = QSslConfiguration::defaultConfiguration();
    sslConf.setProtocol(QSsl::TlsV1_2OrLater);
    sslConf.setCiphers(strongCipherList());
    QSslConfiguration::setDefaultConfiguration(sslConf);

    auto *dropConnectionTimer = new QTimer(this);
    connect(dropConnectionTimer, &QTimer::timeout, this, &Server::dropTimedOutConnection);
    dropConnectionTimer->start(CONNECTIONS_SCAN_INTERVAL);
}

void Server::incomingConnection(const qintptr socketDescriptor)
{
    if (m_connections.size() >= CONNECTIONS_LIMIT)
    {
        // not served: release the descriptor rather than leave the client hanging
        ::close(static_cast<int>(socketDescriptor));
        return;
    }

    QTcpSocket *socket = m_https ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor))
    {
        delete socket;
        ::close(static_cast<int>(socketDescriptor));
        return;
    }

    if (m_https)
    {
        auto *sslSocket = static_cast<QSslSocket *>(socket);
        // explicit: Qt 5's choice of "secure protocols" still admits TLS 1.0 and 1.1
        sslSocket->setProtocol(QSsl::TlsV1_2OrLater);
        sslSocket->setPrivateKey(m_key);
        sslSocket->setLocalCertificateChain(m_certificates);
        sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone);
        sslSocket->startServerEncryption();
    }

    auto *connection = new Connection(socket, m_requestHandler, this);
    m_connections.insert(connection);
    connect(socket, &QAbstractSocket::disconnected, this, [this, connection]()
    {
        removeConnection(connection);
    });
}

void Server::removeConnection(Connection *connection)
{
    m_connections.remove(connection);
    connection->deleteLater();
}

void Server::dropTimedOutConnection()
{
    for (auto it = m_connections.begin(); it != m_connections.end();)
    {
        Connection *connection = *it;
        if (connection->hasExpired(KEEP_ALIVE_DURATION))
        {
            connection->deleteLater();
            it = m_connections.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool Server::setupHttps(const QByteArray &certificates, const QByteArray &privateKey)
{
    const QList<QSslCertificate> certs = Utils::Network::certificatesFromPEM(certificates);
    const QSslKey key = Utils::Network::privateKeyFromPEM(privateKey);
    if (certs.isEmpty() || key.isNull())
    {
        disableHttps();
        return false;
    }

    m_key = key;
    m_certificates = certs;
    m_https = true;
    return true;
}

void Server::disableHttps()
{
    m_https = false;
    m_certificates.clear();
    m_key.clear();
}
