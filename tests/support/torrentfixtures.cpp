/*
 * Generates repeatable file content, turns it into .torrent data and sets up engine sessions that
 * stay on loopback. Content depends only on size and seed, so a test can recompute it for
 * comparison. Both createTorrent overloads end in generate, which hashes the files on disk, so
 * writeFiles must have run before. startLoopbackSession builds on loopbackSettings, and listenPort
 * tells which port the system gave it.
 */
#include "torrentfixtures.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

QByteArray TorrentFixtures::contentBytes(const qint64 size, const int seed)
{
    QByteArray data;
    data.resize(static_cast<qsizetype>(size));
    // The seed changes the starting state, so files of equal size get different bytes. Unsigned
    // arithmetic wraps modulo 2^32, which keeps the sequence the same on every platform.
    quint32 state = 2166136261u ^ static_cast<quint32>(seed);
    char *bytes = data.data();
    for (qint64 i = 0; i < size; ++i)
    {
        state = (state * 1664525u) + 1013904223u;
        // The top 8 bits are used because the low bits of such a generator repeat after short
        // periods.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return data;
}

void TorrentFixtures::writeFiles(const QString &root, const QList<FileSpec> &files)
{
    for (int i = 0; i < files.size(); ++i)
    {
        const QString filePath = root + u'/' + files[i].relativePath;
        // These checks record a failure in the running test and return from this function, so the
        // remaining files are not written.
        QVERIFY(QDir().mkpath(QFileInfo(filePath).absolutePath()));
        QFile file {filePath};
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // The index in the list is the seed; a comparison must use the same index.
        const QByteArray data = contentBytes(files[i].size, i);
        QCOMPARE(file.write(data), data.size());
    }
}

namespace
{
    QByteArray generate(lt::create_torrent &creator, const QString &parentPath, const TorrentFixtures::TorrentOptions &options)
    {
        int tier = 0;
        for (const QString &tracker : options.trackers)
            creator.add_tracker(tracker.toStdString(), tier++);
        if (!options.creator.isEmpty())
            creator.set_creator(options.creator.toStdString().c_str());
        if (!options.comment.isEmpty())
            creator.set_comment(options.comment.toStdString().c_str());
        creator.set_priv(options.isPrivate);

        // Reads the content below parentPath, where the paths in the file list begin; it throws if
        // a file cannot be read.
        lt::set_piece_hashes(creator, parentPath.toStdString());

        std::vector<char> buffer;
        lt::bencode(std::back_inserter(buffer), creator.generate());
        // The size is passed along because the piece hashes may contain zero bytes.
        return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
    }
}

QByteArray TorrentFixtures::createTorrent(const QString &contentPath, const TorrentOptions &options)
{
    lt::file_storage files;
    lt::add_files(files, contentPath.toStdString(), options.flags);
    // add_files starts its paths with the last component, so for "/tmp/x/album" the hashing has to
    // begin at "/tmp/x".
    return createTorrent(files, QFileInfo(contentPath).absolutePath(), options);
}

QByteArray TorrentFixtures::createTorrent(lt::file_storage files, const QString &parentPath, const TorrentOptions &options)
{
    // The creator refers to this list instead of copying it, so files must outlive it.
    lt::create_torrent creator {files, options.pieceSize, options.flags};
    return generate(creator, parentPath, options);
}

lt::settings_pack TorrentFixtures::loopbackSettings()
{
    lt::settings_pack pack;
    // Port 0 lets the system pick a free one, so several sessions can run side by side.
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error
        | lt::alert_category::status | lt::alert_category::storage);
    return pack;
}

std::unique_ptr<lt::session> TorrentFixtures::startLoopbackSession(std::vector<std::shared_ptr<lt::plugin>> plugins)
{
    // the explicit plug-in list replaces the default one (which has ut_pex)
    lt::session_params params {loopbackSettings(), std::move(plugins)};
    auto session = std::make_unique<lt::session>(std::move(params));
    // The default list also held ut_metadata, so it is added back for peers that start without the
    // torrent's metadata.
    session->add_extension(&lt::create_ut_metadata_plugin);
    return session;
}

int TorrentFixtures::listenPort(const lt::session &session)
{
    // Gives 0 when the session is not listening, which the seeders treat as a failed start.
    return session.listen_port();
}
