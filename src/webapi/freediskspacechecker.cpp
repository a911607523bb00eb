#include "freediskspacechecker.h"

#include "foundation/fs.h"

FreeDiskSpaceChecker::FreeDiskSpaceChecker(const Path &path, QObject *parent)
    : QObject(parent)
    , m_path {path}
{
}

void FreeDiskSpaceChecker::check()
{
    const qint64 freeSpaceSize = Utils::FileSystem::availableDiskSpace(m_path);
    // Emitted from the checker's own thread, so that whoever deletes it on
    // the signal never races this pool thread.
    QMetaObject::invokeMethod(this, [this, freeSpaceSize] { emit checked(freeSpaceSize); }, Qt::QueuedConnection);
}
