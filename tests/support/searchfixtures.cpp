/*
 * Builds the on-disk inputs of the search tests and inspects what they leave behind.
 * writeFramework lays out the script folder from embedded resources, and addPlugin puts a plug-in,
 * optionally renamed, into an engines folder. Both go through readFile or writeFile, which report
 * failure by an empty result or false. folderSnapshot and runningInGroup then let a test compare a
 * folder before and after, and count processes still alive.
 */
#include "searchfixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "foundation/global.h"

// Outside any namespace, as the resource's initialiser is.
static void initSearchEngineResources()
{
    // A resource linked in from a static library needs this explicit call, or its ":/" paths may
    // not resolve.
    Q_INIT_RESOURCE(searchengine);
}

bool SearchFixtures::writeFramework(const QString &folder)
{
    initSearchEngineResources();

    if (!QDir().mkpath(folder + u"/engines"_qs))
        return false;
    for (const QString &name : {u"sift2.py"_qs, u"siftprinter.py"_qs, u"helpers.py"_qs, u"sift2dl.py"_qs
            , u"socks.py"_qs, u"sgmllib3.py"_qs})
    {
        QFile resource {u":/searchengine/sift3/"_qs + name};
        if (!resource.open(QIODevice::ReadOnly) || !writeFile(folder + u'/' + name, resource.readAll()))
            return false;
    }
    return writeFile(folder + u"/__init__.py"_qs, {}) && writeFile(folder + u"/engines/__init__.py"_qs, {});
}

QByteArray SearchFixtures::renamedPlugin(const QString &sourceFolder, const QString &fixture, const QString &asName)
{
    QByteArray script = readFile(sourceFolder + u'/' + fixture + u".py");
    // "class " and "(" anchor the match to a declaration: renaming "alpha" to "beta" turns "class
    // alpha(" into "class beta(" but leaves "class alphabet(" alone.
    const QByteArray from = QByteArray("class ") + fixture.toUtf8() + '(';
    const QByteArray to = QByteArray("class ") + asName.toUtf8() + '(';
    return script.replace(from, to);
}

bool SearchFixtures::addPlugin(const QString &sourceFolder, const QString &enginesFolder, const QString &fixture
    , const QString &asName)
{
    const QString name = asName.isEmpty() ? fixture : asName;
    const QByteArray script = renamedPlugin(sourceFolder, fixture, name);
    // An empty script means the fixture could not be read or holds nothing, so no plug-in file is
    // written for it.
    return !script.isEmpty() && writeFile(enginesFolder + u'/' + name + u".py", script);
}

bool SearchFixtures::writeFile(const QString &path, const QByteArray &data)
{
    QFile file {path};
    return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
}

QByteArray SearchFixtures::readFile(const QString &path)
{
    QFile file {path};
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList SearchFixtures::folderSnapshot(const QString &folder)
{
    QStringList entries;
    const QDir root {folder};
    // Hidden files count too, but folders are not listed, so an added empty folder leaves the
    // snapshot unchanged.
    QDirIterator it {folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories};
    while (it.hasNext())
    {
        const QString path = it.next();
        entries.append(root.relativeFilePath(path) + u' '
            + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex()));
    }
    // The iterator promises no order; sorting makes two snapshots comparable with ==.
    entries.sort();
    return entries;
}

int SearchFixtures::runningInGroup(const qint64 group)
{
    int count = 0;
    const QStringList entries = QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
    {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process can end between the listing and this read. The result is then empty, no ')' is
        // found and the entry is skipped.
        const QByteArray stat = readFile(u"/proc/%1/stat"_qs.arg(pid));
        // The name may itself hold spaces and brackets, so the last ')' ends it: "42 (a) b) S 1
        // 40" leaves "S 1 40", with the group in fields[2].
        const int end = stat.lastIndexOf(')');
        if (end <= 0)
            continue;
        // After the name: state, parent, group.
        const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
        // A zombie stays in /proc until its parent reaps it, so state Z is left out.
        if ((fields.size() > 2) && (fields[0] != "Z") && (fields[2].toLongLong() == group))
            ++count;
    }
    return count;
}
