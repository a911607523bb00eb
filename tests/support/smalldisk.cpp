/*
 * Puts a size-limited tmpfs over a folder so that tests can run out of disk space. The constructor
 * moves the old folder aside, mounts, and copies the files back; m_mounted is set only after the
 * mount succeeds and decides whether the destructor unmounts.
 */
#include "smalldisk.h"

#include <unistd.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "foundation/global.h"

SmallDisk::SmallDisk(const QString &folder, const QString &size)
    : m_folder {folder}
{
    if (::geteuid() != 0)
        return;
    const QString saved = folder + u".before"_qs;
    const bool existed = QDir(folder).exists();
    // The rename fails if the ".before" folder already exists, and nothing is mounted then.
    if ((existed && !QDir().rename(folder, saved)) || !QDir().mkpath(folder))
        return;
    if (QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, (u"size="_qs + size), u"tmpfs"_qs, folder}) != 0)
    {
        // Undoes the move, so a failed mount leaves the original folder in place.
        QDir(folder).removeRecursively();
        if (existed)
            QDir().rename(saved, folder);
        return;
    }
    m_mounted = true;
    if (existed)
    {
        QProcess::execute(u"cp"_qs, {u"-a"_qs, (saved + u"/."_qs), folder});
        QDir(saved).removeRecursively();
    }
}

SmallDisk::~SmallDisk()
{
    // -l detaches the mount even while files on it are open.
    if (m_mounted)
        QProcess::execute(u"umount"_qs, {u"-l"_qs, m_folder});
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &st) != 0)
        return -1;
    // Blocks open to unprivileged users times the fragment size: 256 * 4096 gives 1048576 bytes.
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

bool SmallDisk::fill(const QString &fileName) const
{
    QFile file {m_folder + u'/' + fileName};
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray page(4096, 'f');
    while (file.write(page) == page.size())
        ;
    file.close();
    // Tells a full disk from a write that stopped for another reason.
    return freeBytes() == 0;
}
