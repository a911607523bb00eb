// Work that follows a torrent's events: the .torrent files found inside a
// finished torrent.

#include "sessionimpl.h"

#include <QFileInfo>

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

void SessionImpl::recursiveTorrentDownload(const TorrentID &id)
{
    const TorrentImpl *torrent = m_torrentTable.value(id);
    if (!torrent)
        return;

    // Copies: adding may report synchronously and change the table.
    const QString torrentName = torrent->name();
    const Path savePath = torrent->savePath();
    const PathList filePaths = torrent->filePaths();
    for (const Path &filePath : filePaths)
    {
        if (!filePath.hasExtension(u".torrent"))
            continue;

        const Path torrentFullPath = savePath / filePath;
        logMessage(tr("Recursive download .torrent file within torrent. Source torrent: \"%1\". File: \"%2\"")
            .arg(torrentName, torrentFullPath.toString()));

        AddTorrentParams params;
        params.savePath = savePath;

        // The file came from peers: it is only ever read as metadata, never
        // taken as a source text (a link, or a file some guard may delete),
        // and a symbolic link in the torrent is not followed out of it.
        const QFileInfo fileInfo {torrentFullPath.data()};
        const auto loaded = (fileInfo.isSymLink() || !fileInfo.isFile())
                ? nonstd::expected<TorrentInfo, QString>(nonstd::make_unexpected(tr("Not a regular file")))
                : TorrentInfo::loadFromFile(torrentFullPath);
        if (loaded)
        {
            addTorrent(loaded.value(), params);
        }
        else
        {
            logMessage(tr("Failed to load .torrent file within torrent. Source torrent: \"%1\". File: \"%2\". Error: \"%3\"")
                .arg(torrentName, torrentFullPath.toString(), loaded.error()), Log::WARNING);
        }
    }
}
