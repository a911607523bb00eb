// The file and folder renames of the web API over a fixed file list: the
// first byte picks the operation, the rest is the old path, a line feed and
// the new path. Whatever is accepted must stay inside the torrent's folder.

#include <QDir>
#include <QList>
#include <QStringList>

#include "foundation/exceptions.h"
#include "foundation/path.h"
#include "torrent/abstractfilestorage.h"

#include "fuzzsupport.h"

namespace
{
    const QString ROOT = QStringLiteral("/save/torrent");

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
        void renameFile(const int index, const Path &newPath) override
        {
            FUZZ_CHECK((index >= 0) && (index < m_paths.size()));
            targets.append(newPath);
            m_paths[index] = newPath;
        }

        QList<Path> targets;

    private:
        QList<Path> m_paths;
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

    const bool isFolder = (data[0] & 1);
    const QString text = FuzzSupport::text(data + 1, size - 1);
    const qsizetype separator = text.indexOf(u'\n');
    const QString oldText = (separator < 0) ? text : text.left(separator);
    const QString newText = (separator < 0) ? QString() : text.mid(separator + 1);

    ListStorage storage {{QStringLiteral("a/x"), QStringLiteral("a/c/y"), QStringLiteral("ab/z")
        , QStringLiteral("top"), QStringLiteral("a/c/d/w")}};
    try
    {
        if (isFolder)
            storage.renameFolder(Path(oldText), Path(newText));
        else
            storage.renameFile(Path(oldText), Path(newText));
    }
    catch (const RuntimeError &)
    {
        // a refused rename renames nothing
        FUZZ_CHECK(storage.targets.isEmpty());
        return 0;
    }

    FUZZ_CHECK(!storage.targets.isEmpty());
    FUZZ_CHECK(isFolder || (storage.targets.size() == 1));
    for (const Path &target : std::as_const(storage.targets))
        FUZZ_CHECK(isInsideRoot(target));
    return 0;
}
