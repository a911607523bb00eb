/*
 * Stops a worker thread before freeing it; null is ignored.
 */
#include "quitanddeletethread.h"

#include <QThread>

void Utils::QuitAndDeleteThread::operator()(QThread *thread) const
{
    if (!thread)
        return;

    thread->quit();
    // Destroying a QThread that still runs aborts the program.
    thread->wait();
    delete thread;
}
