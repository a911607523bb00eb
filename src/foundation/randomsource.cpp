/*
 * Turns 32-bit words from the system's random device into numbers within a range, drawing again
 * where a word would favour some results.
 */
#include "randomsource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
    std::FILE *randomDevice()
    {
        // Opened once and kept; the C library serialises reads from it.
        static std::FILE *const device = []
        {
            std::FILE *file = std::fopen("/dev/urandom", "rb");
            if (!file)
            {
                // Saved at once, since a later library call may change errno.
                const int error = errno;
                qFatal("Failed to open /dev/urandom. Reason: %s. Error code: %d.\n", std::strerror(error), error);
            }
            return file;
        }();
        return device;
    }

    quint32 draw()
    {
        quint32 value = 0;
        if (std::fread(&value, sizeof(value), 1, randomDevice()) != 1)
        {
            const int error = errno;
            qFatal("Read /dev/urandom error. Reason: %s. Error code: %d.\n", std::strerror(error), error);
        }
        return value;
    }
}

quint32 Utils::RandomSource::uniform(const quint32 min, const quint32 max)
{
    Q_ASSERT(min <= max);

    // The full range, 0 to 4294967295, wraps to 0 here; each 32-bit word is then already a valid
    // result.
    const quint32 range = max - min + 1u;
    if (range == 0)
        return min + draw();

    // Lemire's multiply-and-reject: no modulo bias.
    quint64 product = static_cast<quint64>(range) * draw();
    quint32 low = static_cast<quint32>(product);
    if (low < range)
    {
        // This is 2^32 modulo range, computed in 32 bits: for range 6 it is 4, so low words 0 to 3
        // are redrawn.
        const quint32 threshold = static_cast<quint32>(-range) % range;
        while (low < threshold)
        {
            product = static_cast<quint64>(range) * draw();
            low = static_cast<quint32>(product);
        }
    }
    // The high word lies in 0 to range - 1: with min 1 and range 6, a draw of 3000000000 gives 4
    // and returns 5.
    return min + static_cast<quint32>(product >> 32);
}
