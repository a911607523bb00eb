#pragma once

// A real session on loopback for the session feature tests: its settings,
// start and restart, torrents added from generated content, and the log.

#include <functional>
#include <memory>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/logger.h"
#include "foundation/path.h"
#include "session/addtorrentparams.h"
#include "torrent/torrentinfo.h"
#include "torrentfixtures.h"

namespace BitTorrent
{
    class SessionImpl;
    class Torrent;
}

namespace SessionFixture
{
    BitTorrent::SessionImpl *session();

    // DHT, LSD, PeX, UPnP and NAT-PMP off, no bootstrap nodes, listening on
    // 127.0.0.1 at a port the engine picks, downloads into savePath.
    void applyLoopbackSettings(const QString &savePath);

    // The services on a temporary home at root; returns the downloads folder
    // the tests use there.
    QString startServices(const QString &root);
    // Ends the session and forgets its torrents: the resume records and the
    // downloads folder go.
    void endSession(const QString &downloads);

    // Creates the session and waits for the end of its start-up.
    bool startSession(int timeoutMs = 20000);
    // Destroys the session (its resume data saved) and starts it again.
    bool restartSession(int timeoutMs = 20000);

    Path backupFolder();
    Path configFolder();

    // Writes files below parent/name and returns the .torrent bytes for them.
    QByteArray makeTorrent(const QString &parent, const QString &name
        , const QList<TorrentFixtures::FileSpec> &files, const TorrentFixtures::TorrentOptions &options = {});
    BitTorrent::TorrentInfo torrentInfo(const QByteArray &data);

    // Adds the torrent and waits until the session announces it.
    BitTorrent::Torrent *addAndWait(const BitTorrent::TorrentInfo &info, const BitTorrent::AddTorrentParams &params = {}
        , int timeoutMs = 20000);

    // A second engine session on loopback that seeds a torrent whose content
    // lies in contentParent.
    struct Seeder
    {
        std::unique_ptr<lt::session> session;
        lt::torrent_handle handle;
        int port = 0;

        bool start(const QByteArray &torrentData, const QString &contentParent, int timeoutMs = 15000);
    };

    // Asks the torrent to connect to the peer, again every 500 ms, until the
    // condition holds.
    bool connectUntil(BitTorrent::Torrent *torrent, int port, const std::function<bool ()> &condition
        , int timeoutMs = 30000);

    int lastLogId();
    // The texts of the messages of that type logged after afterId.
    QStringList logMessages(int afterId, Log::MsgType type);
    int countLogged(int afterId, Log::MsgType type, const QString &text);

    QByteArray readFile(const Path &path);
    bool writeFile(const Path &path, const QByteArray &data);
}
