#pragma once

#include <QObject>
#include <QString>

#include "qtlockedfile.h"

class QLocalServer;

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

    // Upper bound on the time one incoming connection may hold the main
    // thread, whatever the peer does.
    void setReceiveDeadline(int milliseconds);

signals:
    void messageReceived(const QString &message);

private slots:
    void receiveConnection();

private:
    QString m_socketName;
    QLocalServer *m_server = nullptr;
    QtLP_Private::QtLockedFile m_lockFile;
    int m_receiveDeadline = 5000;
};
