// "watched_folders.json", which users edit by hand and crashes may cut short.

#include <QHash>

#include "watchedfolders/torrentfileswatcher.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

namespace
{
    QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> toHash(const TorrentFilesWatcher::FolderList &folders)
    {
        QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> hash;
        for (const auto &[path, options] : folders)
            hash.insert(path, options);
        return hash;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const auto folders = TorrentFilesWatcher::parseFolders(FuzzSupport::bytes(data, size), QStringLiteral("fuzz.json"));
    if (!folders)
    {
        FUZZ_CHECK(!folders.error().isEmpty());
        return 0;
    }

    // what was read is written so that it reads back the same
    const QByteArray written = TorrentFilesWatcher::serializeFolders(toHash(folders.value()));
    const auto reread = TorrentFilesWatcher::parseFolders(written, QStringLiteral("fuzz.json"));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(TorrentFilesWatcher::serializeFolders(toHash(reread.value())) == written);
    return 0;
}
