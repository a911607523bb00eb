#pragma once

class QThread;

namespace Utils
{
    // Deleter for owned worker threads: stops the event loop, waits for the
    // thread without a time limit, then deletes it.
    struct QuitAndDeleteThread
    {
        void operator()(QThread *thread) const;
    };
}
