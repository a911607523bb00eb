/*
 * Declares a value type for file paths, with the list type and the hash, stream and metatype
 * support that let it serve as a key, be serialized and travel in a QVariant. Conversion from
 * strings is explicit, so plain text does not turn into a path by accident.
 */
#pragma once

#include <filesystem>
#include <string>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include "istringable.h"

class QDataStream;

/* Declared early because the class's own static methods take a PathList. */
class Path;
using PathList = QList<Path>;

class Path final : public IStringable
{
public:
    Path() = default;
    explicit Path(const QString &pathStr);
    explicit Path(const std::string &pathStr);

    bool isEmpty() const;
    bool isValid() const;
    bool isAbsolute() const;
    bool isRelative() const;
    bool exists() const;
    bool isInside(const Path &other) const;

    Path parentFolder() const;
    QString fileName() const;
    QString extension() const;
    bool hasExtension(QStringView ext) const;
    Path removedExtension() const;
    Path removedExtension(QStringView ext) const;

    Path relativeChildPath(const Path &childPath) const;

    /* Gives the internal '/' form, while toString() gives native separators for display. */
    QString data() const;
    QString toString() const override;
    std::filesystem::path toStdFilesystemPath() const;

    static Path sharedPrefix(const Path &left, const Path &right);
    static Path commonTopFolder(const PathList &paths);
    static void prependFolder(PathList &filePaths, const Path &folder);
    static void removeCommonTopFolder(PathList &filePaths);

    friend bool operator==(const Path &lhs, const Path &rhs);
    friend bool operator!=(const Path &lhs, const Path &rhs) { return !(lhs == rhs); }
    friend Path operator/(const Path &lhs, const Path &rhs);
    friend Path operator+(const Path &lhs, QStringView rhs);

private:
    static Path makeWithoutCleaning(const QString &pathStr);

    /* Kept clean by the constructors; code that sets it directly must keep it so. */
    QString m_pathStr;
};

Q_DECLARE_METATYPE(Path)

#if QT_VERSION_MAJOR >= 6
size_t qHash(const Path &key, size_t seed = 0);
#else
uint qHash(const Path &key, uint seed = 0);
#endif

QDataStream &operator<<(QDataStream &out, const Path &path);
QDataStream &operator>>(QDataStream &in, Path &path);
