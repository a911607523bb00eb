#pragma once

#include <QObject>

#include "foundation/path.h"
#include "torrent/torrentid.h"

// Looks for files of a torrent that already exist, complete or with the
// incomplete suffix. Lives on the session's I/O thread; all inputs are copies.
class FileSearcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileSearcher)

public:
    FileSearcher() = default;

public slots:
    void search(const BitTorrent::TorrentID &id, const PathList &originalFileNames
        , const Path &savePath, const Path &downloadPath, bool forceAppendExt);

signals:
    // savePath is the folder looked in last; one name per original name.
    void searchFinished(const BitTorrent::TorrentID &id, const Path &savePath, const PathList &fileNames);
};
