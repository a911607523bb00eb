/*
 * Takes and releases a whole-file fcntl lock on an open file and records the held mode in
 * m_lockMode, which changes only after the kernel has accepted the request.
 */
#include "qtlockedfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

using namespace QtLP_Private;

namespace
{
    // One record lock over the whole file, however long it grows.
    bool setWholeFileLock(const int fd, const short type, const bool block)
    {
        struct flock fl {};
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;
        fl.l_type = type;
        return ::fcntl(fd, (block ? F_SETLKW : F_SETLK), &fl) != -1;
    }
}

QtLockedFile::QtLockedFile(const QString &name)
    : QFile(name)
{
}

QtLockedFile::~QtLockedFile()
{
    // unlock() needs the open descriptor, so it has to come before close().
    if (isOpen())
        unlock();
    close();
}

bool QtLockedFile::open(const OpenMode mode)
{
    // Truncation happens during the open itself, before a lock can be held, so it would wipe a
    // file another process has locked.
    if (mode & QIODevice::Truncate)
    {
        qWarning("QtLockedFile::open(): Truncate mode not allowed.");
        return false;
    }
    return QFile::open(mode);
}

bool QtLockedFile::hasLock() const
{
    return m_lockMode != NoLock;
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return m_lockMode;
}

bool QtLockedFile::lock(const LockMode mode, const bool block)
{
    if (!isOpen())
    {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }

    if (mode == NoLock)
        return unlock();

    if (mode == m_lockMode)
        return true;

    // The old lock goes first, so a refused request leaves the file unlocked, not in its former
    // mode.
    if (m_lockMode != NoLock)
        unlock();

    if (!setWholeFileLock(handle(), ((mode == ReadLock) ? F_RDLCK : F_WRLCK), block))
    {
        // EAGAIN is the usual answer when another process holds a conflicting lock, and EINTR
        // means a signal broke the wait; both return false quietly.
        if ((errno != EINTR) && (errno != EAGAIN))
            qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(errno));
        return false;
    }

    m_lockMode = mode;
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen())
    {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }

    if (!hasLock())
        return true;

    if (!setWholeFileLock(handle(), F_UNLCK, true))
    {
        qWarning("QtLockedFile::unlock(): fcntl: %s", std::strerror(errno));
        return false;
    }

    m_lockMode = NoLock;
    return true;
}
