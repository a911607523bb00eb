#include "qtlocalpeer.h"

#include <algorithm>
#include <memory>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include "foundation/global.h"

namespace
{
    const QByteArray ACK = QByteArrayLiteral("ack");
    const quint32 MAX_MESSAGE_SIZE = 65535;

    int waitTime(const QDeadlineTimer &deadline, const int cap)
    {
        return static_cast<int>(std::min<qint64>(cap, deadline.remainingTime()));
    }
}

QtLocalPeer::QtLocalPeer(const QString &path, QObject *parent)
    : QObject(parent)
    , m_socketName {path + u"/ipc-socket"}
    , m_server {new QLocalServer(this)}
    , m_lockFile {path + u"/lockfile"}
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_lockFile.open(QIODevice::ReadWrite))
    {
        // Nobody else may hold even a read lock on it, which would make
        // every start look like a second instance.
        m_lockFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

QtLocalPeer::~QtLocalPeer()
{
    // Stop listening before the lock is released: closing the server
    // removes the socket file, which by then may belong to a new primary.
    // The lock file itself stays; removing it would let an instance that
    // still holds the old file and a new one both become primary.
    m_server->close();
    if (m_lockFile.hasLock())
        m_lockFile.unlock();
}

void QtLocalPeer::setReceiveDeadline(const int milliseconds)
{
    m_receiveDeadline = milliseconds;
}

bool QtLocalPeer::probeRunningInstance()
{
    if (m_lockFile.hasLock())
        return false;

    if (!m_lockFile.lock(QtLP_Private::QtLockedFile::WriteLock, false))
        return true;

    bool listening = m_server->listen(m_socketName);
    if (!listening && (m_server->serverError() == QAbstractSocket::AddressInUseError))
    {
        // Left behind by an instance that ended without cleaning up; we hold the lock.
        QFile::remove(m_socketName);
        listening = m_server->listen(m_socketName);
    }
    if (!listening)
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s", qPrintable(m_server->errorString()));

    connect(m_server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection, Qt::UniqueConnection);
    return false;
}

bool QtLocalPeer::deliverMessage(const QString &message, const int timeout)
{
    // The receiver drops longer frames unanswered.
    const QByteArray payload = message.toUtf8();
    if (static_cast<quint64>(payload.size()) > MAX_MESSAGE_SIZE)
        return false;

    if (!probeRunningInstance())
        return false;

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        socket.connectToServer(m_socketName, QIODevice::ReadWrite);
        connected = socket.waitForConnected(timeout / 2);
        if (connected || (attempt == 1))
            break;
        QThread::msleep(250);
    }
    if (!connected)
        return false;

    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);

    socket.write(frame);
    // One wait may hand over only part of a large frame.
    const QDeadlineTimer writeDeadline {timeout};
    while (socket.bytesToWrite() > 0)
    {
        if (!socket.waitForBytesWritten(waitTime(writeDeadline, timeout)))
            return false;
    }

    const QDeadlineTimer answerDeadline {timeout};
    while (socket.bytesAvailable() < ACK.size())
    {
        if (!socket.waitForReadyRead(waitTime(answerDeadline, timeout)))
            return false;
    }
    return socket.read(ACK.size()) == ACK;
}

void QtLocalPeer::receiveConnection()
{
    const std::unique_ptr<QLocalSocket> socket {m_server->nextPendingConnection()};
    if (!socket)
        return;

    // One deadline for the whole exchange: a peer that stays silent or
    // trickles bytes must not hold the main thread for longer.
    const QDeadlineTimer deadline {m_receiveDeadline};

    while (socket->bytesAvailable() < 4)
    {
        if (socket->state() != QLocalSocket::ConnectedState)
        {
            qWarning("QtLocalPeer: Peer disconnected");
            return;
        }
        if (deadline.hasExpired())
        {
            qWarning("QtLocalPeer: Message reception timed out");
            return;
        }
        socket->waitForReadyRead(waitTime(deadline, 30000));
    }

    QByteArray header = socket->read(4);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > MAX_MESSAGE_SIZE)
        return;

    QByteArray payload;
    payload.reserve(static_cast<qsizetype>(length));
    while (static_cast<quint32>(payload.size()) < length)
    {
        if (socket->bytesAvailable() > 0)
        {
            payload.append(socket->read(static_cast<qint64>(length) - payload.size()));
            continue;
        }
        if (deadline.hasExpired() || !socket->waitForReadyRead(waitTime(deadline, 2000)))
        {
            qWarning("QtLocalPeer: Message reception failed %s", socket->errorString().toLatin1().constData());
            return;
        }
    }

    const QString message = QString::fromUtf8(payload);
    socket->write(ACK);
    socket->flush();
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(waitTime(deadline, 1000));
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->waitForDisconnected(waitTime(deadline, 1000));
    socket->abort();

    emit messageReceived(message);
}
