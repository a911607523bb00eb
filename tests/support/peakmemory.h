#pragma once

#include <QtGlobal>

// The most memory this process has had resident, from the kernel's count.
namespace PeakMemory
{
    // Starts the count again from what is resident now.
    bool reset();
    // Bytes; -1 when the kernel does not tell.
    qint64 bytes();
}
