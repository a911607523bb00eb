#include "frameworkprocess.h"

#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
    // Runs in the child between fork and exec: system calls only.
    void prepareChild(const pid_t parent)
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have gone before the request was made.
        if (::getppid() != parent)
            ::_exit(127);
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    pid_t parentPid = 0;
#endif
}

FrameworkProcess::FrameworkProcess(QObject *parent)
    : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier([parent = ::getpid()]() { prepareChild(parent); });
#else
    parentPid = ::getpid();
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void FrameworkProcess::setupChildProcess()
{
    prepareChild(parentPid);
}
#endif
