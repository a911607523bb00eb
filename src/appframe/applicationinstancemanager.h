#pragma once

#include <QObject>
#include <QString>

class Path;
class QtLocalPeer;

// Decides once whether this process is the primary instance for its
// configuration folder and carries messages from later starts to it.
class ApplicationInstanceManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationInstanceManager)

public:
    explicit ApplicationInstanceManager(const Path &instancePath, QObject *parent = nullptr);

    bool isPrimaryInstance() const;

public slots:
    bool sendMessage(const QString &message, int timeout = 5000);

signals:
    void messageReceived(const QString &message);

private:
    QtLocalPeer *m_peer = nullptr;
    bool m_isPrimary = false;
};
