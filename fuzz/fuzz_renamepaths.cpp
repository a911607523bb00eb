// The file and folder renames of the web API over a fixed file list: the
// first byte picks the operations, the rest is the old path, a line feed and
// the new path, and optionally a line feed and a second pair, renamed before
// the first is carried out. Whatever is accepted must stay inside the
// torrent's folder, and the names the files end with must be distinct, none
// below another file and none another torrent's.

#include <QDir>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include "foundation/exceptions.h"
#include "foundation/path.h"
#include "torrent/abstractfilestorage.h"

#include "fuzzsupport.h"

namespace
{
    const QString ROOT = QStringLiteral("/save/torrent");

    // Files of another torrent in the same folder, on disk or not.
    const QStringList FOREIGN {QStringLiteral("a/foreign"), QStringLiteral("other/file")};

    // Renames by index wait, as the engine's do, until carried out.
    class ListStorage final : public BitTorrent::AbstractFileStorage
    {
    public:
        explicit ListStorage(const QStringList &paths)
        {
            for (const QString &path : paths)
                m_paths.append(Path(path));
        }

        using AbstractFileStorage::renameFile;

        int filesCount() const override { return static_cast<int>(m_paths.size()); }
        Path filePath(const int index) const override { return m_paths.value(index); }
        qlonglong fileSize(const int index) const override { return ((index >= 0) && (index < m_paths.size())) ? 1 : -1; }
        // no files on disk here: only the list's own checks run
        Path filesFolderOnDisk() const override { return {}; }
        PathList pendingPaths() const override { return m_pending; }
        bool isTakenElsewhere(const Path &path) const override { return FOREIGN.contains(path.data()); }
        void renameFile(const int index, const Path &newPath) override
        {
            FUZZ_CHECK((index >= 0) && (index < m_paths.size()));
            targets.append(newPath);
            m_pending.append(newPath);
            m_finalPaths[index] = newPath;
        }

        // the name each file has once every rename is carried out
        PathList finalPaths() const
        {
            PathList paths;
            for (int i = 0; i < m_paths.size(); ++i)
                paths.append(m_finalPaths.value(i, m_paths.at(i)));
            return paths;
        }

        QList<Path> targets;

    private:
        QList<Path> m_paths;
        PathList m_pending;
        QHash<int, Path> m_finalPaths;
    };

    bool isInsideRoot(const Path &path)
    {
        const QString text = path.data();
        if (text.isEmpty())
            return false;
        const QString joined = QDir::cleanPath(ROOT + u'/' + text);
        return joined.startsWith(ROOT + u'/') && (joined.size() > (ROOT.size() + 1));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    if (size < 1)
        return 0;

    const QStringList lines = FuzzSupport::text(data + 1, size - 1).split(u'\n');
    ListStorage storage {{QStringLiteral("a/x"), QStringLiteral("a/c/y"), QStringLiteral("ab/z")
        , QStringLiteral("top"), QStringLiteral("a/c/d/w")}};
    for (int op = 0; (op < 2) && ((op * 2) < lines.size()); ++op)
    {
        const bool isFolder = (data[0] & (1 << op));
        const Path oldPath {lines.at(op * 2)};
        const Path newPath {lines.value((op * 2) + 1)};
        const qsizetype renamedBefore = storage.targets.size();
        try
        {
            if (isFolder)
                storage.renameFolder(oldPath, newPath);
            else
                storage.renameFile(oldPath, newPath);
        }
        catch (const RuntimeError &)
        {
            // a refused rename renames nothing
            FUZZ_CHECK(storage.targets.size() == renamedBefore);
            continue;
        }

        FUZZ_CHECK(storage.targets.size() > renamedBefore);
        FUZZ_CHECK(isFolder || (storage.targets.size() == (renamedBefore + 1)));
    }

    for (const Path &target : std::as_const(storage.targets))
    {
        FUZZ_CHECK(isInsideRoot(target));
        FUZZ_CHECK(!FOREIGN.contains(target.data()));
    }

    const PathList finalPaths = storage.finalPaths();
    QSet<QString> names;
    for (const Path &path : finalPaths)
    {
        names.insert(path.data());
        for (const Path &other : finalPaths)
            FUZZ_CHECK(!path.isInside(other));
    }
    FUZZ_CHECK(names.size() == finalPaths.size());
    return 0;
}
