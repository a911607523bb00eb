#pragma once

#include <QtGlobal>

// The most memory this process has had resident, from the kernel's count.
namespace PeakMemory
{
    // Under the address sanitizer freed blocks wait in its quarantine and
    // every block carries red zones, so resident figures say nothing of what
    // the program itself keeps: bounds are checked in the plain builds.
#if defined(__SANITIZE_ADDRESS__)
    inline constexpr bool isMeaningful = false;
#else
    inline constexpr bool isMeaningful = true;
#endif
    // Starts the count again from what is resident now.
    bool reset();
    // Bytes; -1 when the kernel does not tell.
    qint64 bytes();
}
