#pragma once

// A real session on loopback for feature tests: settings, start-up, adding
// torrents and reading the log.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/logger.h"
#include "session/addtorrentparams.h"

namespace BitTorrent
{
    class SessionImpl;
    class TorrentImpl;
}

namespace SessionLoopback
{
    // The engine on 127.0.0.1 with a port of its choosing; no DHT, LSD, PeX
    // or port forwarding; TCP only; a quick refresh cycle.
    void applySettings(const QString &defaultSavePath);

    // Creates the session and waits until it has restored.
    bool start(int timeoutMs = 20000);
    BitTorrent::SessionImpl *session();
    // Deletes the stored torrents of the profile (with no session running).
    void forgetTorrents();

    // Adds the torrent and waits until the session has it.
    BitTorrent::TorrentImpl *addTorrent(const QByteArray &torrentData, const BitTorrent::AddTorrentParams &params
            , int timeoutMs = 20000);

    int lastLogId();
    // The texts of the messages of the given types logged after the id.
    QStringList messagesAfter(int id, Log::MsgTypes types = Log::NORMAL);

    QByteArray readFile(const QString &path);
    bool writeFile(const QString &path, const QByteArray &data);
}
