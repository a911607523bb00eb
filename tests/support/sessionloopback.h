#pragma once

// A session on 127.0.0.1 (DHT, LSD, PeX, UPnP, NAT-PMP off) and a bare
// engine seeding generated content, for session tests that move data.

#include <functional>
#include <memory>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "foundation/logger.h"
#include "session/addtorrentparams.h"
#include "support/torrentfixtures.h"

namespace BitTorrent
{
    class SessionImpl;
    class Torrent;
    class TorrentImpl;
}

namespace SessionLoopback
{
    // A TCP port on 127.0.0.1 kept reserved until the test process ends.
    quint16 freePort();

    // Settings for the next session: loopback only, TCP only, several
    // connections per address, a 100 ms refresh, new torrents in savePath.
    void applySettings(const QString &savePath);

    // Creates the session and waits until it has restored its torrents.
    bool startSession(int timeoutMs = 20000);
    BitTorrent::SessionImpl *session();
    // Deletes the stored torrents of the profile (with no session running).
    void forgetTorrents();

    // Adds the torrent and waits until the session has it.
    BitTorrent::TorrentImpl *addTorrent(const QByteArray &torrentData, const BitTorrent::AddTorrentParams &params
            , int timeoutMs = 20000);

    // The texts of the messages of the given types logged after the id.
    QStringList messagesAfter(int id, Log::MsgTypes types = Log::NORMAL);

    QByteArray readFile(const QString &path);
    bool writeFile(const QString &path, const QByteArray &data);

    // A bare engine seeding the files below its own folder.
    struct Seeder
    {
        QTemporaryDir dir;
        QList<TorrentFixtures::FileSpec> files;
        QByteArray torrentData;
        QString torrentPath;  // the .torrent file, written beside the content
        std::unique_ptr<lt::session> session;
        lt::torrent_handle handle;
        int port = 0;

        // Writes the content below dir/name, makes and writes the torrent,
        // and waits until the engine seeds it.
        bool start(const QString &name, const QList<TorrentFixtures::FileSpec> &fileSpecs
            , const TorrentFixtures::TorrentOptions &options = {});
    };

    // Keeps asking the torrent to connect to 127.0.0.1:port until the
    // condition holds; false on timeout.
    bool connectUntil(BitTorrent::Torrent *torrent, int port, const std::function<bool ()> &condition, int timeoutMs = 30000);

    // Whether root holds the seeder's content, byte for byte.
    bool contentMatches(const QString &root, const QList<TorrentFixtures::FileSpec> &files);
}
