#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "expected.h"
#include "path.h"

namespace Utils::FileSystem
{
    bool isPlainFile(const Path &path);
    void removeFolderTree(const Path &path);
    QString sanitizeFileName(const QString &name, const QString &pad);
    Path sanitizePath(const QString &name, const QString &pad);
    qint64 availableDiskSpace(const Path &path);

    bool copyFileTo(const Path &from, const Path &to);
    bool moveFile(const Path &from, const Path &to);
    // path + suffix, or the first of path + suffix + ".1", ".2", ... that
    // names nothing yet (not even a dangling link)
    Path unusedPath(const Path &path, const QString &suffix);
    bool deleteFile(const Path &path);
    bool canWrite(const Path &path);
    QDateTime modificationTime(const Path &path);

    Path userHomeFolder();
    bool makeFolder(const Path &path);
    bool makeFolderPath(const Path &path);
    bool removeEmptyFolder(const Path &path);

    Path privateTempFolder();
    bool onNetworkFileSystem(const Path &path);
    void pruneEmptyFolders(const Path &path);

    // Keeps a file that did not load under the first free name of
    // "<file>.bad", "<file>.bad.1", ..., never replacing one: a copy of
    // `content` (the file as read, or read now when null), or, when the file
    // cannot be read, the file itself moved there. Gives that path or why
    // nothing could be kept.
    nonstd::expected<Path, QString> keepDamagedFile(const Path &filePath, const QByteArray *content = nullptr);
}
