#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>

// Hands the heap's free pages back to the system once a burst of large
// allocations is over. The C library keeps freed memory for reuse, and after
// a storm of large answers that is tens of MiB the daemon no longer needs.
class IdleMemoryTrimmer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdleMemoryTrimmer)

public:
    explicit IdleMemoryTrimmer(std::chrono::milliseconds idleDelay = std::chrono::seconds(5), QObject *parent = nullptr);

    // A large piece of work was done; trims once none followed for the delay.
    void noteLargeWork();

    // Whether trimming does anything on this platform.
    static bool isSupported();

private:
    static void trim();

    QTimer m_timer;
};
