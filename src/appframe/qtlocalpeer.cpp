#include "qtlocalpeer.h"

#include <algorithm>
#include <memory>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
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
    // Connections still being read go without a word.
    for (auto it = m_receptions.cbegin(); it != m_receptions.cend(); ++it)
    {
        it.key()->disconnect(this);
        delete it.key();
    }
    m_receptions.clear();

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
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        startReception(socket);
}

void QtLocalPeer::startReception(QLocalSocket *socket)
{
    Reception &reception = m_receptions[socket];
    reception.deadline = QDeadlineTimer(m_receiveDeadline);
    reception.timer = new QTimer(socket);
    reception.timer->setSingleShot(true);
    reception.timer->setTimerType(Qt::PreciseTimer);

    connect(reception.timer, &QTimer::timeout, this, [this, socket] { handleTimeout(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { handleDisconnected(socket); });

    reception.timer->start(waitTime(reception.deadline, m_receiveDeadline));
    // bytes may have come with the connection
    readFrom(socket);
    if (m_receptions.contains(socket) && (socket->state() != QLocalSocket::ConnectedState))
        handleDisconnected(socket);
}

void QtLocalPeer::readFrom(QLocalSocket *socket)
{
    const auto it = m_receptions.find(socket);
    if (it == m_receptions.end())
        return;
    Reception &reception = *it;
    if (reception.answered)
    {
        socket->readAll();
        return;
    }

    reception.buffer += socket->readAll();
    if (reception.buffer.size() < 4)
        return;

    const quint32 length = qFromBigEndian<quint32>(reception.buffer.constData());
    if (length > MAX_MESSAGE_SIZE)
    {
        drop(socket);
        return;
    }

    if (static_cast<quint64>(reception.buffer.size() - 4) < length)
    {
        // while the payload comes, each chunk must follow the last soon
        reception.timer->start(waitTime(reception.deadline, 2000));
        return;
    }

    reception.message = QString::fromUtf8(reception.buffer.mid(4, static_cast<int>(length)));
    reception.buffer.clear();
    reception.answered = true;
    QTimer *timer = reception.timer;
    socket->write(ACK);
    // may find the sender gone and end the reception on the spot
    socket->flush();
    // the message goes on once the sender has read the answer and hung up
    if (m_receptions.contains(socket))
        timer->start(2000);
}

void QtLocalPeer::handleTimeout(QLocalSocket *socket)
{
    const auto it = m_receptions.find(socket);
    if (it == m_receptions.end())
        return;

    if (it->answered)
    {
        handleDisconnected(socket);
        return;
    }

    if (it->buffer.size() < 4)
        qWarning("QtLocalPeer: Message reception timed out");
    else
        qWarning("QtLocalPeer: Message reception failed %s", socket->errorString().toLatin1().constData());
    drop(socket);
}

void QtLocalPeer::handleDisconnected(QLocalSocket *socket)
{
    const auto it = m_receptions.find(socket);
    if (it == m_receptions.end())
        return;

    if (it->answered)
    {
        const QString message = it->message;
        drop(socket);
        emit messageReceived(message);
        return;
    }

    if (it->buffer.size() < 4)
        qWarning("QtLocalPeer: Peer disconnected");
    else
        qWarning("QtLocalPeer: Message reception failed %s", socket->errorString().toLatin1().constData());
    drop(socket);
}

void QtLocalPeer::drop(QLocalSocket *socket)
{
    m_receptions.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
