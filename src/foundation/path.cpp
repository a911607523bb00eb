/*
 * Holds a file path as cleaned text with '/' separators and derives parents, names, extensions and
 * shared folders from it by string work. Public constructors clean their input, while results cut
 * from an already clean path go through makeWithoutCleaning(). Of the methods here, exists() asks
 * the file system and relativeChildPath() may ask for the current directory. The list helpers at
 * the end edit a PathList in place.
 */
#include "path.h"

#include <algorithm>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include "global.h"

namespace
{
    QString cleanPath(const QString &path)
    {
        const bool hasSeparator = std::any_of(path.cbegin(), path.cend(), [](const QChar c)
        {
            return (c == u'/') || (c == u'\\');
        });
        // Text without a separator is kept as it is; "/a//b/../c/" becomes "/a/c".
        return hasSeparator ? QDir::cleanPath(path) : path;
    }

    // Splits at every '/', keeping empty parts.
    QList<QStringView> splitParts(const QString &text)
    {
        // The parts are views into the text, so the string passed in must outlive the list.
        QList<QStringView> parts;
        qsizetype start = 0;
        // The loop runs one step past the last character to add the final part: "/a" gives "" and
        // "a", and empty text gives one empty part.
        for (qsizetype i = 0; i <= text.size(); ++i)
        {
            if ((i == text.size()) || (text.at(i) == u'/'))
            {
                parts.append(QStringView(text).mid(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    }

    // These constants exist for their initializers, which register both types by name at start-up.
    const int pathListTypeId = qRegisterMetaType<PathList>("PathList");
    const int pathTypeId = qRegisterMetaType<Path>("Path");
}

Path::Path(const QString &pathStr)
    : m_pathStr {cleanPath(pathStr)}
{
}

// The bytes are read as UTF-8 and then cleaned by the QString constructor.
Path::Path(const std::string &pathStr)
    : Path(QString::fromStdString(pathStr))
{
}

bool Path::isEmpty() const
{
    return m_pathStr.isEmpty();
}

bool Path::isValid() const
{
    if (isEmpty())
        return false;
    // The pattern is a backslash and a zero, which the regex engine reads as the NUL character;
    // being static, it is built once.
    static const QRegularExpression nulChar {u"\\0"_qs};
    return !m_pathStr.contains(nulChar);
}

bool Path::isAbsolute() const
{
    // QDir counts ":/..." resource paths as absolute; here they are relative, and isRelative() has
    // the matching test.
    if (m_pathStr.startsWith(u':'))
        return false;
    return QDir::isAbsolutePath(m_pathStr);
}

bool Path::isRelative() const
{
    if (m_pathStr.startsWith(u':'))
        return true;
    return QDir::isRelativePath(m_pathStr);
}

bool Path::exists() const
{
    return !isEmpty() && QFileInfo::exists(m_pathStr);
}

bool Path::isInside(const Path &other) const
{
    // A path is not inside itself, and the length test also keeps the at() below in range.
    if (other.isEmpty() || (m_pathStr.size() <= other.m_pathStr.size()))
        return false;
    // The separator test stops "/a/bc" from counting as inside "/a/b".
    return (m_pathStr.at(other.m_pathStr.size()) == u'/')
        && m_pathStr.startsWith(other.m_pathStr, Qt::CaseSensitive);
}

Path Path::parentFolder() const
{
    const qsizetype lastSep = m_pathStr.lastIndexOf(u'/');
    if (lastSep == -1)
        return {};
    // "/a" has the parent "/", while "/" itself has none and gives an empty path.
    if (lastSep == 0)
        return (m_pathStr.size() == 1) ? Path() : makeWithoutCleaning(u"/"_qs);
    return makeWithoutCleaning(m_pathStr.left(lastSep));
}

QString Path::fileName() const
{
    const qsizetype lastSep = m_pathStr.lastIndexOf(u'/');
    if (lastSep == -1)
        return m_pathStr;
    return m_pathStr.mid(lastSep + 1);
}

QString Path::extension() const
{
    // The MIME database knows compound suffixes, so "x.tar.gz" gives ".tar.gz" and not ".gz".
    const QString suffix = QMimeDatabase().suffixForFileName(m_pathStr);
    if (!suffix.isEmpty())
        return (QLatin1Char('.') + suffix);

    const QString name = fileName();
    if (name.size() < 2)
        return {};
    // The search starts before the last character, so a trailing dot alone is no extension:
    // "name." gives nothing.
    const qsizetype dotIndex = name.lastIndexOf(u'.', name.size() - 2);
    if (dotIndex == -1)
        return {};
    return name.mid(dotIndex);
}

bool Path::hasExtension(const QStringView ext) const
{
    // This is a plain ending test, so ext has to bring its own dot; "torrent" would also match
    // "mytorrent".
    return m_pathStr.endsWith(ext, Qt::CaseInsensitive);
}

Path Path::removedExtension() const
{
    return makeWithoutCleaning(m_pathStr.chopped(extension().size()));
}

Path Path::removedExtension(const QStringView ext) const
{
    if (!hasExtension(ext))
        return *this;
    return makeWithoutCleaning(m_pathStr.chopped(ext.size()));
}

Path Path::relativeChildPath(const Path &childPath) const
{
    if (isRelative() && childPath.isRelative())
    {
        // relativeFilePath() returns a relative argument unchanged, so both paths are first
        // anchored at the current directory: "a/b" and "a/b/c/d" then give "c/d".
        const QDir cwd = QDir::current();
        const QString absFolder = cwd.absoluteFilePath(m_pathStr);
        const QString absChild = cwd.absoluteFilePath(childPath.m_pathStr);
        return Path(QDir(absFolder).relativeFilePath(absChild));
    }
    return Path(QDir(m_pathStr).relativeFilePath(childPath.m_pathStr));
}

QString Path::data() const
{
    return m_pathStr;
}

QString Path::toString() const
{
    return QDir::toNativeSeparators(m_pathStr);
}

std::filesystem::path Path::toStdFilesystemPath() const
{
    const QByteArray utf8 = m_pathStr.toUtf8();
    return std::filesystem::path(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Path Path::sharedPrefix(const Path &left, const Path &right)
{
    if (left.isEmpty() || right.isEmpty())
        return {};

    const QList<QStringView> leftParts = splitParts(left.m_pathStr);
    const QList<QStringView> rightParts = splitParts(right.m_pathStr);

    qsizetype k = 0;
    qsizetype length = 0;
    while ((k < leftParts.size()) && (k < rightParts.size()) && (leftParts[k] == rightParts[k]))
    {
        length += leftParts[k].size();
        ++k;
    }
    if (k == 0)
        return {};
    // Adds the separators between the k equal parts. "/a/b" and "/a/c" share "" and "a", so the
    // length is 1 + 1 = 2 and the result "/a".
    length += (k - 1);
    return makeWithoutCleaning(left.m_pathStr.left(length));
}

Path Path::commonTopFolder(const PathList &paths)
{
    QString result;
    for (const Path &path : paths)
    {
        const QList<QStringView> parts = splitParts(path.m_pathStr);
        // A path with no folder part, such as a bare file name, means there is no common top
        // folder.
        if (parts.size() < 2)
            return {};
        if (result.isEmpty())
            result = parts.first().toString();
        else if (parts.first() != result)
            return {};
    }
    return makeWithoutCleaning(result);
}

void Path::prependFolder(PathList &filePaths, const Path &folder)
{
    // An empty folder leaves the paths unchanged, by the rules of operator/.
    for (Path &path : filePaths)
        path = folder / path;
}

void Path::removeCommonTopFolder(PathList &filePaths)
{
    const Path topFolder = commonTopFolder(filePaths);
    if (topFolder.isEmpty())
        return;
    // The extra 1 covers the separator: with "top" the cut is 4, and "top/a/b" becomes "a/b".
    const qsizetype cut = topFolder.m_pathStr.size() + 1;
    for (Path &path : filePaths)
        path = makeWithoutCleaning(path.m_pathStr.mid(cut));
}

// Skips the cleaning step, so the caller must pass text that is already clean.
Path Path::makeWithoutCleaning(const QString &pathStr)
{
    Path result;
    result.m_pathStr = pathStr;
    return result;
}

bool operator==(const Path &lhs, const Path &rhs)
{
    // Case matters on every platform, and qHash() hashes the same text, so equal paths get equal
    // hashes.
    return (lhs.m_pathStr.compare(rhs.m_pathStr, Qt::CaseSensitive) == 0);
}

Path operator/(const Path &lhs, const Path &rhs)
{
    if (rhs.isEmpty())
        return lhs;
    if (lhs.isEmpty())
        return rhs;
    // The joined text is cleaned again, so "a" / "../b" gives "b".
    return Path(lhs.m_pathStr + u'/' + rhs.m_pathStr);
}

Path operator+(const Path &lhs, const QStringView rhs)
{
    // Appends without a separator: "a/b" + ".txt" is "a/b.txt".
    return Path(lhs.data() + rhs.toString());
}

#if QT_VERSION_MAJOR >= 6
size_t qHash(const Path &key, const size_t seed)
#else
uint qHash(const Path &key, const uint seed)
#endif
{
    return ::qHash(key.data(), seed);
}

QDataStream &operator<<(QDataStream &out, const Path &path)
{
    out << path.data();
    return out;
}

QDataStream &operator>>(QDataStream &in, Path &path)
{
    QString text;
    in >> text;
    // Going through the constructor cleans the text read, whatever wrote it to the stream.
    path = Path(text);
    return in;
}
