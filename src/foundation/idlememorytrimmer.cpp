/*
 * Restarts a single-shot timer at each report of large work and calls glibc's malloc_trim when it
 * runs out, so a burst ends in one trim.
 */
#include "idlememorytrimmer.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

IdleMemoryTrimmer::IdleMemoryTrimmer(const std::chrono::milliseconds idleDelay, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(static_cast<int>(idleDelay.count()));
    connect(&m_timer, &QTimer::timeout, this, &IdleMemoryTrimmer::trim);
}

void IdleMemoryTrimmer::noteLargeWork()
{
    // Without glibc the timer is never started.
    if (isSupported())
        m_timer.start();
}

bool IdleMemoryTrimmer::isSupported()
{
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

void IdleMemoryTrimmer::trim()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
