/*
 * Checks renames given by path and passes them on, file by file, to the virtual renameFile that
 * takes an index. A request first has its paths checked, then is compared with the store's own
 * files and its pending renames, then with what is taken elsewhere, and last with the disk. Any
 * conflict throws RuntimeError before the first rename is passed on. A folder exists here only as
 * the leading part of file paths, so renaming one means giving new paths to the files inside it.
 */
#include "abstractfilestorage.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStringView>

#include "foundation/exceptions.h"
#include "foundation/global.h"

namespace
{
    // A cleaned relative path can still climb out with leading ".." parts
    // (a path without separators is not cleaned at all); "." is the
    // torrent's folder itself.
    bool leavesTorrentFolder(const Path &path)
    {
        const QString text = path.data();
        if (text == u".")
            return true;

        // Whole parts are compared, so "a/.." is refused at its second part while a name like
        // "..a" passes.
        qsizetype start = 0;
        while (start <= text.size())
        {
            qsizetype end = text.indexOf(u'/', start);
            if (end < 0)
                end = text.size();
            if (QStringView(text).mid(start, end - start) == u"..")
                return true;
            start = end + 1;
        }
        return false;
    }

    // Only the new path is held to the torrent's folder. The old one is merely looked up among the
    // store's files, so an odd one matches nothing.
    void checkPaths(const Path &oldPath, const Path &newPath)
    {
        using BitTorrent::AbstractFileStorage;

        if (!oldPath.isValid())
            throw RuntimeError(AbstractFileStorage::tr("The old path is invalid: '%1'.").arg(oldPath.toString()));
        if (!newPath.isValid())
            throw RuntimeError(AbstractFileStorage::tr("The new path is invalid: '%1'.").arg(newPath.toString()));
        if (newPath.isAbsolute())
            throw RuntimeError(AbstractFileStorage::tr("Absolute path isn't allowed: '%1'.").arg(newPath.toString()));
        if (leavesTorrentFolder(newPath))
            throw RuntimeError(AbstractFileStorage::tr("Path outside the torrent's folder isn't allowed: '%1'.").arg(newPath.toString()));
    }

    // A dangling link is there too: a rename onto it replaces it.
    bool isOnDisk(const QFileInfo &info)
    {
        return info.exists() || info.isSymLink();
    }

    [[noreturn]] void throwFileExists(const Path &path)
    {
        throw RuntimeError(BitTorrent::AbstractFileStorage::tr("The file already exists: '%1'.").arg(path.toString()));
    }

    [[noreturn]] void throwFolderExists(const Path &path)
    {
        throw RuntimeError(BitTorrent::AbstractFileStorage::tr("The folder already exists: '%1'.").arg(path.toString()));
    }
}

// The switch has no default: a number cast to the type that matches no case drops out of it and is
// refused.
bool BitTorrent::isValidDownloadPriority(const DownloadPriority priority)
{
    switch (priority)
    {
    case DownloadPriority::Mixed:
    case DownloadPriority::Ignored:
    case DownloadPriority::Normal:
    case DownloadPriority::High:
    case DownloadPriority::Maximum:
        return true;
    }
    return false;
}

void BitTorrent::AbstractFileStorage::renameFile(const Path &oldPath, const Path &newPath)
{
    checkPaths(oldPath, newPath);

    int renamingFileIndex = -1;
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path path = filePath(i);

        // The first match is the file to rename. The else keeps its own entry out of the
        // comparison with the new path, while a second file at that path is still a conflict.
        if ((renamingFileIndex < 0) && (path == oldPath))
            renamingFileIndex = i;
        else if (path == newPath)
            throw RuntimeError(tr("The file already exists: '%1'.").arg(newPath.toString()));
    }

    const PathList pending = pendingPaths();
    if (pending.contains(newPath))
        throwFileExists(newPath);

    if (renamingFileIndex < 0)
        throw RuntimeError(tr("No such file: '%1'.").arg(oldPath.toString()));

    // a file cannot go where a folder of this store is, nor below a file
    const auto checkPlace = [&newPath](const Path &path)
    {
        if (newPath.isInside(path))
            throwFileExists(path);
        if (path.isInside(newPath))
            throwFolderExists(newPath);
    };
    // The renamed file is tested too: moving "a" to "a/b" is refused, since "a" would have to be a
    // file and a folder at once.
    for (int i = 0; i < filesCount(); ++i)
        checkPlace(filePath(i));
    for (const Path &path : pending)
        checkPlace(path);

    if (isTakenElsewhere(newPath))
        throwFileExists(newPath);

    // The empty last argument says that no folder is being moved, which skips the check of a
    // target folder.
    checkDiskTargets({renamingFileIndex}, {newPath}, {});

    renameFile(renamingFileIndex, newPath);
}

void BitTorrent::AbstractFileStorage::renameFolder(const Path &oldFolderPath, const Path &newFolderPath)
{
    checkPaths(oldFolderPath, newFolderPath);

    QList<int> renamingFileIndexes;
    renamingFileIndexes.reserve(filesCount());
    for (int i = 0; i < filesCount(); ++i)
    {
        const Path path = filePath(i);

        // Files under the old folder are exempt from the second test, so moving "a" to "a/b" is
        // not refused here just because "a/b/c" belongs to the store.
        if (path.isInside(oldFolderPath))
            renamingFileIndexes.append(i);
        else if (path.isInside(newFolderPath))
            throw RuntimeError(tr("The folder already exists: '%1'.").arg(newFolderPath.toString()));
    }

    const PathList pending = pendingPaths();
    for (const Path &path : pending)
    {
        if (path.isInside(newFolderPath))
            throwFolderExists(newFolderPath);
    }

    if (renamingFileIndexes.isEmpty())
        throw RuntimeError(tr("No such folder: '%1'.").arg(oldFolderPath.toString()));

    // every target is checked before the first rename: a folder is moved whole or not at all
    QList<Path> newFilePaths;
    newFilePaths.reserve(renamingFileIndexes.size());
    for (const int index : std::as_const(renamingFileIndexes))
    {
        // The part below the old folder is kept: with "a" renamed to "b", "a/x/f" becomes "b/x/f".
        const Path newFilePath = newFolderPath / oldFolderPath.relativeChildPath(filePath(index));
        if (newFilePath.isAbsolute() || leavesTorrentFolder(newFilePath))
            throw RuntimeError(tr("Path outside the torrent's folder isn't allowed: '%1'.").arg(newFilePath.toString()));
        newFilePaths.append(newFilePath);
    }

    // the new folder cannot be a file of this store, nor lie below one
    const auto checkPlace = [&newFolderPath](const Path &path)
    {
        if ((newFolderPath == path) || newFolderPath.isInside(path))
            throwFileExists(path);
    };
    for (int i = 0; i < filesCount(); ++i)
        checkPlace(filePath(i));
    for (const Path &path : pending)
        checkPlace(path);

    for (const Path &newFilePath : std::as_const(newFilePaths))
    {
        if (isTakenElsewhere(newFilePath))
            throwFileExists(newFilePath);
    }

    checkDiskTargets(renamingFileIndexes, newFilePaths, newFolderPath);

    // Both lists were filled in the same order, so position i pairs a file with its target.
    // Working by index means that paths already changed in this loop do not matter.
    for (qsizetype i = 0; i < renamingFileIndexes.size(); ++i)
        renameFile(renamingFileIndexes.at(i), newFilePaths.at(i));
}

void BitTorrent::AbstractFileStorage::checkDiskTargets(const QList<int> &indexes, const PathList &newPaths
    , const Path &newFolderPath) const
{
    const Path folder = filesFolderOnDisk();
    if (folder.isEmpty())
        return;

    // Names on disk compare case-sensitively: on a file system that folds
    // case another name is another file too.
    QSet<QString> ownNames;
    // These names tell the store's own files from foreign ones when the target folder is searched
    // below.
    for (int i = 0; i < filesCount(); ++i)
        ownNames.insert(currentNameOnDisk(i).data());

    const auto checkParents = [&folder](const Path &path)
    {
        // Climbs from the nearest folder to the topmost: for "a/b/c" it tests "a/b", then "a". A
        // missing folder is no obstacle. A link to a folder passes because isDir follows links,
        // but a dangling link is refused.
        for (Path parent = path.parentFolder(); !parent.isEmpty(); parent = parent.parentFolder())
        {
            const QFileInfo info {(folder / parent).data()};
            if (isOnDisk(info) && !info.isDir())
                throwFileExists(parent);
        }
    };

    if (!newFolderPath.isEmpty())
    {
        checkParents(newFolderPath);
        const Path newFolder = folder / newFolderPath;
        const QFileInfo info {newFolder.data()};
        // Stricter than for parents: the target folder itself may not be a link, even one that
        // leads to a folder.
        if (isOnDisk(info) && (!info.isDir() || info.isSymLink()))
            throwFileExists(newFolderPath);

        // a folder that holds anything but this store's files is somebody else's
        if (info.isDir())
        {
            // Hidden and system entries are asked for because the iterator would otherwise pass
            // over them and a folder holding only such files would look empty. Links to folders
            // are listed but not entered.
            QDirIterator iter {newFolder.data(), (QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                , QDirIterator::Subdirectories};
            while (iter.hasNext())
            {
                iter.next();
                const QFileInfo entry = iter.fileInfo();
                // A real subfolder is no conflict in itself, as its contents are visited in turn;
                // a tree of empty folders is therefore accepted.
                if (entry.isDir() && !entry.isSymLink())
                    continue;
                if (!ownNames.contains(folder.relativeChildPath(Path(entry.filePath())).data()))
                    throwFolderExists(newFolderPath);
            }
        }
    }

    for (qsizetype k = 0; k < indexes.size(); ++k)
    {
        const int index = indexes.at(k);
        const Path &newPath = newPaths.at(k);
        checkParents(newPath);

        const Path currentName = currentNameOnDisk(index);
        for (const Path &name : namesOnDisk(index, newPath))
        {
            // A name the file already has on disk may stay among its new ones; finding it there is
            // no conflict.
            if (name == currentName)
                continue;  // the file itself

            const QFileInfo info {(folder / name).data()};
            if (!isOnDisk(info))
                continue;
            if (info.isDir() && !info.isSymLink())
                throwFolderExists(newPath);
            // Another file of this store blocks the target as well, even one that the same folder
            // rename would move away. Moving "a" to "a/b" with both "a/x" and "a/b/x" on disk
            // stops here, because "a/x" would land on "a/b/x".
            throwFileExists(newPath);
        }
    }
}
