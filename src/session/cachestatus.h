#pragma once

#include <QtGlobal>

namespace BitTorrent
{
    // Disk cache and job figures of the engine.
    struct CacheStatus
    {
        qint64 totalUsedBuffers = 0;
        qint64 jobQueueLength = 0;
        qint64 averageJobTime = 0;
        qint64 queuedBytes = 0;
        qreal readRatio = 0;
    };
}
