#pragma once

#include <QtGlobal>
#include <QProcess>

// A child process of the search framework. It leads a process group of its
// own, so that stopping it reaches the plug-ins' worker processes too, and it
// is killed when this program ends, even by a crash, instead of running on.
class FrameworkProcess final : public QProcess
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameworkProcess)

public:
    explicit FrameworkProcess(QObject *parent = nullptr);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif
};
