#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include "qtlockedfile.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

// The lock file and local socket through which one instance per
// configuration folder is primary and later starts hand it a message.
class QtLocalPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtLocalPeer)

public:
    QtLocalPeer(const QString &path, QObject *parent = nullptr);
    ~QtLocalPeer() override;

    bool probeRunningInstance();
    bool deliverMessage(const QString &message, int timeout);

    // Upper bound on the time one incoming connection may take to deliver
    // its message; a peer that stays silent or trickles is dropped then.
    void setReceiveDeadline(int milliseconds);

signals:
    void messageReceived(const QString &message);

private slots:
    void receiveConnection();

private:
    // One incoming connection, read as its bytes arrive so that a slow or
    // silent peer never holds the event loop.
    struct Reception
    {
        QByteArray buffer;
        QDeadlineTimer deadline;
        QTimer *timer = nullptr;
        QString message;
        bool answered = false;
    };

    void startReception(QLocalSocket *socket);
    void readFrom(QLocalSocket *socket);
    void handleTimeout(QLocalSocket *socket);
    void handleDisconnected(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    QString m_socketName;
    QLocalServer *m_server = nullptr;
    QtLP_Private::QtLockedFile m_lockFile;
    int m_receiveDeadline = 5000;
    QHash<QLocalSocket *, Reception> m_receptions;
};
