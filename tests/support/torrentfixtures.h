#pragma once

// Fixture torrents and loopback engine sessions for tests.

#include <memory>
#include <vector>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace TorrentFixtures
{
    struct FileSpec
    {
        QString relativePath;  // below the content root
        qint64 size = 0;
    };

    struct TorrentOptions
    {
        lt::create_flags_t flags {};
        int pieceSize = 16384;
        QStringList trackers;  // each in a tier of its own
        QString creator;
        QString comment;
        bool isPrivate = false;
    };

    // Deterministic content: the same (size, seed) always gives the same bytes.
    QByteArray contentBytes(qint64 size, int seed);

    // Writes every file below root with contentBytes(size, index of the file).
    void writeFiles(const QString &root, const QList<FileSpec> &files);

    // .torrent bytes for the content at contentPath (a file or a folder),
    // hashed by the engine's own creator.
    QByteArray createTorrent(const QString &contentPath, const TorrentOptions &options = {});

    // Same, from a hand-made file list (pad files allowed) whose real files
    // are read from parentPath.
    QByteArray createTorrent(lt::file_storage files, const QString &parentPath, const TorrentOptions &options = {});

    // Settings for an engine session bound to 127.0.0.1 on a free port, with
    // DHT, LSD, UPnP, NAT-PMP and uTP off and error/status/storage alerts on.
    lt::settings_pack loopbackSettings();

    // A session with those settings, the given plug-ins and ut_metadata (so
    // that magnet links can fetch metadata); no peer exchange.
    std::unique_ptr<lt::session> startLoopbackSession(std::vector<std::shared_ptr<lt::plugin>> plugins = {});

    // The TCP port the session listens on (0 when it does not listen).
    int listenPort(const lt::session &session);
}

Q_DECLARE_METATYPE(TorrentFixtures::FileSpec)
