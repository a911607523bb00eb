#pragma once

#include <sys/types.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Starts programs that outlive the application, without a shell. A child
// gets the environment, the working directory and the standard streams and
// nothing else of the application: no engine socket or other descriptor, so
// a long-running program cannot keep the listening ports taken after the
// application has ended.
class DetachedProcessStarter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetachedProcessStarter)

public:
    explicit DetachedProcessStarter(QObject *parent = nullptr);

    // False when the program could not be started.
    bool start(const QString &program, const QStringList &arguments);

private:
    void reapFinished();

    // Children not waited for yet; nobody else reaps them while the
    // application runs.
    QList<pid_t> m_children;
    QTimer m_reapTimer;
};
