/*
 * Carries out file and folder operations on Path values through Qt and, where links, ownership or
 * file system types matter, through POSIX calls. Failures come back as false, -1, an empty value
 * or an error text, while removeFolderTree and pruneEmptyFolders report nothing. Functions that
 * pick or fill a new name treat an existing target as taken. The one thing remembered between
 * calls that can change is the folder held by privateTempFolder, guarded by a mutex.
 */
#include "fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStorageInfo>

#include "global.h"

namespace
{
    // The bytes live in the returned array, so a pointer taken from a temporary result is valid
    // only within the same full expression.
    QByteArray encoded(const Path &path)
    {
        return QFile::encodeName(path.data());
    }

    // Removes everything below the open folder without following any
    // symbolic link: entries are opened relative to their folder with
    // O_NOFOLLOW, so a link swapped in meanwhile is unlinked, never entered.
    void removeFolderContents(const int dirFd)
    {
        // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over:
        // dirFd belongs to the caller and is still needed below. Both share one read position, so
        // dirFd must be freshly opened.
        const int iterFd = ::dup(dirFd);
        if (iterFd < 0)
            return;
        DIR *dir = ::fdopendir(iterFd);
        // When fdopendir fails it has not taken over the descriptor, which must then be closed
        // here.
        if (!dir)
        {
            ::close(iterFd);
            return;
        }

        // Names are copied out first: the next readdir may overwrite the entry, and deleting while
        // reading could disturb the listing.
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(dir))
        {
            const char *name = entry->d_name;
            // Following these two would lead back into this folder or up into its parent.
            if ((std::strcmp(name, ".") == 0) || (std::strcmp(name, "..") == 0))
                continue;
            names.append(QByteArray(name));
        }
        ::closedir(dir);

        for (const QByteArray &name : std::as_const(names))
        {
            // Each entry is first tried as a non-folder; this removes a link itself, not its
            // target.
            if (::unlinkat(dirFd, name.constData(), 0) == 0)
                continue;
            // A folder is refused with EISDIR on Linux and EPERM by POSIX. After another error the
            // entry is skipped and the remaining ones are still tried.
            if ((errno != EISDIR) && (errno != EPERM))
                continue;

            // EPERM can also mean a file that may not be deleted; O_DIRECTORY makes the open fail
            // for it, so it is left alone.
            const int childFd = ::openat(dirFd, name.constData(), (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (childFd < 0)
                continue;
            // The contents must go first, since AT_REMOVEDIR removes only an empty folder. One
            // descriptor stays open for each level of nesting.
            removeFolderContents(childFd);
            ::close(childFd);
            ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
        }
    }

    // Whole names are compared without regard to case: "THUMBS.DB" and "notes.txt~" match,
    // "Thumbs.db.txt" does not.
    bool isDisposableFile(const QString &fileName)
    {
        static const QStringList disposableNames {
            u"Thumbs.db"_qs,
            u"desktop.ini"_qs,
            u".directory"_qs,
            u".DS_Store"_qs
        };
        return fileName.endsWith(u'~') || disposableNames.contains(fileName, Qt::CaseInsensitive);
    }

    // The folder must be ours alone: a real folder (not a link), owned by
    // us, with no access for anybody else.
    bool isPrivateFolder(const QByteArray &path)
    {
        struct stat st {};
        // lstat looks at a link itself, so a link to a suitable folder fails the S_ISDIR test.
        if (::lstat(path.constData(), &st) != 0)
            return false;
        // The mask 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050
        // and fails.
        return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid()) && ((st.st_mode & 077) == 0);
    }

    Path makeUniqueTempFolder()
    {
        // mkdtemp overwrites the six X in this buffer with the chosen name and creates the folder
        // with mode 0700, so the array must be writable and is read back afterwards.
        QByteArray nameTemplate = QFile::encodeName(QDir::tempPath() + u"/.Fernwhistle-XXXXXX"_qs);
        if (!::mkdtemp(nameTemplate.data()))
            return {};
        return Path(QFile::decodeName(nameTemplate));
    }
}

bool Utils::FileSystem::isPlainFile(const Path &path)
{
    return QFileInfo(path.data()).isFile();
}

// Nothing is reported: an entry that cannot be removed stays, and the final rmdir then fails
// silently.
void Utils::FileSystem::removeFolderTree(const Path &path)
{
    if (path.isEmpty())
        return;

    const QByteArray pathBytes = encoded(path);
    const int dirFd = ::open(pathBytes.constData(), (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd < 0)
    {
        // A link in place of the folder goes, its target stays untouched.
        struct stat st {};
        // Only a link is removed here; a regular file at this path also makes the open fail, but
        // stays.
        if ((::lstat(pathBytes.constData(), &st) == 0) && S_ISLNK(st.st_mode))
            ::unlink(pathBytes.constData());
        return;
    }

    removeFolderContents(dirFd);
    ::close(dirFd);
    ::rmdir(pathBytes.constData());
}

// A run of invalid characters becomes a single pad: with "_", " a:/b?.txt " is trimmed and gives
// "a_b_.txt". The pad itself is not checked.
QString Utils::FileSystem::sanitizeFileName(const QString &name, const QString &pad)
{
    static const QRegularExpression invalidChars {uR"([\\/:?"*<>|]+)"_qs};
    return name.trimmed().replace(invalidChars, pad);
}

// Slashes and backslashes are kept as separators and spaces are not trimmed: with "_", "a/b:c"
// becomes "a/b_c".
Path Utils::FileSystem::sanitizePath(const QString &name, const QString &pad)
{
    static const QRegularExpression invalidChars {uR"([:?"*<>|]+)"_qs};
    QString result = name;
    return Path(result.replace(invalidChars, pad));
}

qint64 Utils::FileSystem::availableDiskSpace(const Path &path)
{
    const QStorageInfo storage {path.data()};
    // -1 means unknown, which callers must tell apart from a full disk, 0.
    if (!storage.isValid())
        return -1;
    return storage.bytesAvailable();
}

bool Utils::FileSystem::copyFileTo(const Path &from, const Path &to)
{
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to see that
    // the name is taken.
    if (QFileInfo::exists(to.data()) || QFileInfo(to.data()).isSymLink())
        return false;
    return QFile::copy(from.data(), to.data());
}

bool Utils::FileSystem::moveFile(const Path &from, const Path &to)
{
    if (QFileInfo::exists(to.data()) || QFileInfo(to.data()).isSymLink())
        return false;
    // QFile::rename falls back to copying and then removing the source when a plain rename fails,
    // as between file systems.
    return QFile::rename(from.data(), to.data());
}

Path Utils::FileSystem::unusedPath(const Path &path, const QString &suffix)
{
    const Path first = path + suffix;
    Path candidate = first;
    // Numbers are added to the first name, not to the last candidate, so they do not pile up as
    // ".1.2". The name is free only at the time of the check.
    for (int i = 1; QFileInfo::exists(candidate.data()) || QFileInfo(candidate.data()).isSymLink(); ++i)
        candidate = first + QString(u'.' + QString::number(i));
    return candidate;
}

bool Utils::FileSystem::deleteFile(const Path &path)
{
    QFile file {path.data()};
    if (file.remove())
        return true;
    // A file that is already gone counts as deleted. A dangling link also fails exists(), but is
    // still there, hence the second test.
    if (!file.exists() && !QFileInfo(path.data()).isSymLink())
        return true;

    // A read-only file can usually be removed once it is writable again.
    file.setPermissions(file.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return file.remove();
}

bool Utils::FileSystem::canWrite(const Path &path)
{
    if (path.isEmpty())
        return false;
    // AT_EACCESS checks with the effective user and group, which also apply when a file is opened;
    // plain access() would use the real ones.
    return (::faccessat(AT_FDCWD, encoded(path).constData(), W_OK, AT_EACCESS) == 0);
}

QDateTime Utils::FileSystem::modificationTime(const Path &path)
{
    const QFileInfo info {path.data()};
    if (!info.exists())
        return {};
    return info.lastModified();
}

Path Utils::FileSystem::userHomeFolder()
{
    return Path(QDir::homePath());
}

// Creates one level only: false if the parent is missing or the folder already exists.
bool Utils::FileSystem::makeFolder(const Path &path)
{
    return !path.isEmpty() && QDir().mkdir(path.data());
}

// Creates missing parents too, and an existing folder counts as success.
bool Utils::FileSystem::makeFolderPath(const Path &path)
{
    return !path.isEmpty() && QDir().mkpath(path.data());
}

bool Utils::FileSystem::removeEmptyFolder(const Path &path)
{
    return !path.isEmpty() && QDir().rmdir(path.data());
}

Path Utils::FileSystem::privateTempFolder()
{
    // Each process makes a folder of its own with an unpredictable name,
    // so that two instances (or other users) never share or remove it.
    static QBasicMutex mutex;
    static Path folder;

    // Held over both check and creation, so simultaneous first calls end up with the same folder.
    const QMutexLocker locker {&mutex};
    if (!folder.isEmpty())
    {
        // The folder may have been cleaned away since the last call, so it is created again. The
        // result of mkdir is ignored because the folder normally exists; isPrivateFolder decides.
        const QByteArray folderBytes = encoded(folder);
        ::mkdir(folderBytes.constData(), 0700);
        if (isPrivateFolder(folderBytes))
            return folder;
        // Somebody else's folder or a link took its place: never use it.
        folder = {};
    }

    // On failure this stays empty: the caller gets an empty path and the next call tries again.
    folder = makeUniqueTempFolder();
    return folder;
}

bool Utils::FileSystem::onNetworkFileSystem(const Path &path)
{
    // With "/." appended only a folder resolves; a regular file or a missing path makes statfs
    // fail and counts as not remote.
    const QByteArray probe = QFile::encodeName(path.data() + u"/."_qs);
    struct statfs buf {};
    if (::statfs(probe.constData(), &buf) != 0)
        return false;

    // The type alone decides, so FUSE and OverlayFS count as remote whatever lies beneath them.
    static const quint32 remoteTypes[] = {
        0x517B,       // SMB
        0x564C,       // NCP
        0x6969,       // NFS
        0x00C36400,   // Ceph
        0x01161970,   // GFS2
        0x013111A8,   // IBRIX
        0x0BD00BD0,   // Lustre
        0x19830326,   // BeeGFS
        0x47504653,   // GPFS
        0x50495045,   // pipefs
        0x5346414F,   // OpenAFS
        0x61636673,   // ACFS
        0x61756673,   // AUFS
        0x65735543,   // FUSE control
        0x65735546,   // FUSE
        0x6B414653,   // kernel AFS
        0x6E667364,   // nfsd
        0x73757245,   // Coda
        0x7461636F,   // OCFS2
        0x786F4256,   // VirtualBox shared folder
        0x794C7630,   // OverlayFS
        0x7C7C6673,   // Parallels shared folder
        0xA501FCF5,   // VxFS
        0xAAD7AAEA,   // PanFS
        0xBACBACBC,   // VMware HGFS
        0xBEEFDEAD,   // StorNext
        0xFE534D42,   // SMB2
        0xFF534D42    // CIFS
    };
    // f_type can be a signed or wider integer; cut to 32 unsigned bits, values with the top bit
    // set, such as CIFS, still compare equal.
    const auto type = static_cast<quint32>(buf.f_type);
    return std::find(std::begin(remoteTypes), std::end(remoteTypes), type) != std::end(remoteTypes);
}

void Utils::FileSystem::pruneEmptyFolders(const Path &path)
{
    if (!QFileInfo(path.data()).isDir())
        return;

    // The starting folder is in the list and can be removed as well. Each entry ends in a slash,
    // so counting slashes gives comparable depths.
    QStringList folders {path.data() + u'/'};
    QDirIterator iter {path.data(), (QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks), QDirIterator::Subdirectories};
    while (iter.hasNext())
        folders.append(iter.next() + u'/');

    // Deeper folders first, so that a parent is looked at after its children.
    std::sort(folders.begin(), folders.end(), [](const QString &left, const QString &right)
    {
        return left.count(u'/') > right.count(u'/');
    });

    for (const QString &folderText : std::as_const(folders))
    {
        const QDir folder {folderText};
        if (!folder.entryList((QDir::Dirs | QDir::NoDotAndDotDot)).isEmpty())
            continue;

        // Hidden and system entries are listed too, so that they count as contents. For an empty
        // list all_of is true, so a bare folder goes as well.
        const QStringList files = folder.entryList((QDir::Files | QDir::Hidden | QDir::System));
        const bool allDisposable = std::all_of(files.cbegin(), files.cend(), isDisposableFile);
        if (!allDisposable)
            continue;

        // Reached only when every file is disposable; one other file keeps the whole folder
        // unchanged.
        for (const QString &file : files)
            deleteFile(Path(folder.filePath(file)));
        folder.rmdir(folderText);
    }
}

nonstd::expected<Path, QString> Utils::FileSystem::keepDamagedFile(const Path &filePath, const QByteArray *content)
{
    QByteArray data;
    // A non-null pointer to an empty array still counts as content and yields an empty copy.
    bool readable = (content != nullptr);
    if (content)
    {
        data = *content;
    }
    else
    {
        QFile file {filePath.data()};
        readable = file.open(QIODevice::ReadOnly);
        if (readable)
            data = file.readAll();
        // A read that broke off leaves partial data, so the file is moved aside instead of being
        // kept as a truncated copy.
        readable = readable && (file.error() == QFileDevice::NoError);
    }

    const int maxCopies = 1000;
    for (int i = 0; i < maxCopies; ++i)
    {
        // Tries ".bad", then ".bad.1" up to ".bad.999" before giving up.
        const Path copyPath = filePath + ((i == 0) ? u".bad"_qs : u".bad.%1"_qs.arg(i));
        if (copyPath.exists())
            continue;

        // What cannot be read cannot be copied: the file itself goes aside.
        if (!readable)
        {
            if (moveFile(filePath, copyPath))
                return copyPath;
            return nonstd::make_unexpected(QObject::tr("The file can neither be read nor moved"));
        }

        // NewOnly: never replaces a file, not even one that appeared just now
        QFile copy {copyPath.data()};
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        {
            // If the name was taken after the check above, the next one is tried; other errors,
            // such as a folder without write access, end the search.
            if (copyPath.exists())
                continue;
            return nonstd::make_unexpected(copy.errorString());
        }

        // flush brings out errors, such as a full disk, that buffered writing has not shown yet.
        if ((copy.write(data) != data.size()) || !copy.flush())
        {
            // Must be read before close(), which resets the error.
            const QString error = copy.errorString();
            copy.close();
            copy.remove();
            return nonstd::make_unexpected(error);
        }
        // The damaged original is still in its place here, unlike after the move above.
        return copyPath;
    }
    return nonstd::make_unexpected(QObject::tr("No free name for a copy"));
}
