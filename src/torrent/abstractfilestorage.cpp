#include "abstractfilestorage.h"

#include <QList>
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
}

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

        if ((renamingFileIndex < 0) && (path == oldPath))
            renamingFileIndex = i;
        else if (path == newPath)
            throw RuntimeError(tr("The file already exists: '%1'.").arg(newPath.toString()));
    }

    if (renamingFileIndex < 0)
        throw RuntimeError(tr("No such file: '%1'.").arg(oldPath.toString()));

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

        if (path.isInside(oldFolderPath))
            renamingFileIndexes.append(i);
        else if (path.isInside(newFolderPath))
            throw RuntimeError(tr("The folder already exists: '%1'.").arg(newFolderPath.toString()));
    }

    if (renamingFileIndexes.isEmpty())
        throw RuntimeError(tr("No such folder: '%1'.").arg(oldFolderPath.toString()));

    // every target is checked before the first rename: a folder is moved whole or not at all
    QList<Path> newFilePaths;
    newFilePaths.reserve(renamingFileIndexes.size());
    for (const int index : std::as_const(renamingFileIndexes))
    {
        const Path newFilePath = newFolderPath / oldFolderPath.relativeChildPath(filePath(index));
        if (newFilePath.isAbsolute() || leavesTorrentFolder(newFilePath))
            throw RuntimeError(tr("Path outside the torrent's folder isn't allowed: '%1'.").arg(newFilePath.toString()));
        newFilePaths.append(newFilePath);
    }

    for (qsizetype i = 0; i < renamingFileIndexes.size(); ++i)
        renameFile(renamingFileIndexes.at(i), newFilePaths.at(i));
}
