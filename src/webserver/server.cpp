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
#include "irequesthandler.h"
#include "foundation/network.h"

using namespace Http;

namespace
{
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

Server::Server(IRequestHandler *requestHandler, QObject *parent, const ServerLimits &limits)
    : QTcpServer(parent)
    , m_requestHandler {requestHandler}
    , m_limits {limits}
{
    setProxy(QNetworkProxy::NoProxy);

    // later TLS sockets of the whole process (downloads, mail) inherit this
    QSslConfiguration sslConf = QSslConfiguration::defaultConfiguration();
    sslConf.setProtocol(QSsl::TlsV1_2OrLater);
    sslConf.setCiphers(strongCipherList());
    QSslConfiguration::setDefaultConfiguration(sslConf);

    // QTcpServer stops accepting after an error such as a client that reset its
    // connection before it was accepted: that must not end the service.
    connect(this, &QTcpServer::acceptError, this, [this](const QAbstractSocket::SocketError error)
    {
        qWarning("web server: accepting a connection failed (%d), going on", static_cast<int>(error));
        QTimer::singleShot(100, this, &QTcpServer::resumeAccepting);
    });

    auto *dropConnectionTimer = new QTimer(this);
    connect(dropConnectionTimer, &QTimer::timeout, this, &Server::dropTimedOutConnection);
    dropConnectionTimer->start(std::min<int>(CONNECTIONS_SCAN_INTERVAL, static_cast<int>(m_limits.idleTimeout.count())));
}

Server::~Server()
{
    // connections give their body memory back to this server as they go
    qDeleteAll(findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly));
}

QString Server::tryListen(const QHostAddress &address, const quint16 port, const quint16 heldPort
    , QAbstractSocket::SocketError *error)
{
    const auto attempt = [&address](const quint16 trialPort, QAbstractSocket::SocketError *trialError) -> QString
    {
        QTcpServer trial;
        trial.setProxy(QNetworkProxy::NoProxy);
        if (trial.listen(address, trialPort))
            return {};
        *trialError = trial.serverError();
        return trial.errorString();
    };

    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    QString errorString = attempt(port, &socketError);
    // the port in use may be the one the listener holds itself
    if (!errorString.isEmpty() && (port != 0) && (port == heldPort) && (socketError == QAbstractSocket::AddressInUseError))
        errorString = attempt(0, &socketError);
    if (error)
        *error = socketError;
    return errorString;
}

const ServerLimits &Server::limits() const
{
    return m_limits;
}

bool Server::reserveBodyMemory(const qint64 size)
{
    if ((m_limits.bodyMemoryLimit - m_bodyMemoryInUse) < size)
        return false;
    m_bodyMemoryInUse += size;
    return true;
}

void Server::releaseBodyMemory(const qint64 size)
{
    m_bodyMemoryInUse -= size;
}

qint64 Server::bodyMemoryInUse() const
{
    return m_bodyMemoryInUse;
}

void Server::incomingConnection(const qintptr socketDescriptor)
{
    QTcpSocket *socket = m_https ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor))
    {
        delete socket;
        // not served: release the descriptor rather than leave the client hanging
        ::close(static_cast<int>(socketDescriptor));
        return;
    }

    // One client must not take every slot; a reverse proxy speaks for many.
    const QHostAddress address = Connection::clientKey(socket->peerAddress());
    const bool isExempt = m_requestHandler->isConnectionLimitExempt(address);
    if (!isExempt && (m_connectionsPerAddress.value(address) >= m_limits.maxConnectionsPerAddress))
    {
        socket->abort();
        delete socket;
        return;
    }

    if ((m_connections.size() >= m_limits.maxConnections) && !closeIdleConnection())
    {
        socket->abort();
        delete socket;
        return;
    }

    // A reply goes out as its head, then its body: otherwise the body's last
    // segment waits for the client's delayed acknowledgement, 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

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
    ++m_connectionsPerAddress[connection->clientAddress()];
    connect(socket, &QAbstractSocket::disconnected, this, [this, connection]()
    {
        removeConnection(connection);
    });
}

void Server::removeConnection(Connection *connection)
{
    if (!m_connections.remove(connection))
        return;

    const auto count = m_connectionsPerAddress.find(connection->clientAddress());
    if ((count != m_connectionsPerAddress.end()) && (--count.value() <= 0))
        m_connectionsPerAddress.erase(count);
    connection->deleteLater();
}

// At the cap, a newcomer takes the place of the connection that has waited
// longest without a request being received or answered, such as a kept-alive
// one or one whose head trickles in.
bool Server::closeIdleConnection()
{
    Connection *oldest = nullptr;
    for (Connection *connection : std::as_const(m_connections))
    {
        if (connection->isIdle() && (!oldest || (connection->idleTime() > oldest->idleTime())))
            oldest = connection;
    }
    if (!oldest)
        return false;

    removeConnection(oldest);
    oldest->abort();
    return true;
}

void Server::dropTimedOutConnection()
{
    const QList<Connection *> connections = m_connections.values();
    for (Connection *connection : connections)
    {
        if (connection->hasExpired(m_limits.idleTimeout.count()))
        {
            removeConnection(connection);
        }
        else if (connection->hasStalledWrite(m_limits.writeTimeout.count()))
        {
            removeConnection(connection);
            connection->abort();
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
