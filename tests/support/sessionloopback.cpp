#include "sessionloopback.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "torrent/torrentimpl.h"
#include "torrent/torrentinfo.h"
#include "portreservation.h"

quint16 SessionLoopback::freePort()
{
    return PortReservation::reserveUntilExit();
}

void SessionLoopback::applySettings(const QString &savePath)
{
    auto *store = SettingsStorage::instance();
    store->setValue(u"BitTorrent/Session/DHTEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/LSDEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/PeXEnabled"_qs, false);
    store->setValue(u"Network/PortForwardingEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, u"127.0.0.1"_qs);
    store->setValue(u"BitTorrent/Session/MultiConnectionsPerIp"_qs, true);
    // The seeding engines have uTP switched off in both directions, so TCP is the transport both
    // sides share.
    store->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs);
    store->setValue(u"BitTorrent/Session/Port"_qs, freePort());
    store->setValue(u"BitTorrent/Session/RefreshInterval"_qs, 100);
    store->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, savePath);
}

bool SessionLoopback::startSession(const int timeoutMs)
{
    BitTorrent::Session::createInstance();
    // The spy cannot be attached before the instance exists. A restore that finished during
    // creation would therefore go unseen, and the wait would run to its timeout.
    if (BitTorrent::Session::instance()->isRestored())
        return true;
    QSignalSpy restoredSpy {BitTorrent::Session::instance(), &BitTorrent::Session::restored};
    return restoredSpy.wait(timeoutMs);
}

BitTorrent::SessionImpl *SessionLoopback::session()
{
    return static_cast<BitTorrent::SessionImpl *>(BitTorrent::Session::instance());
}

void SessionLoopback::forgetTorrents()
{
    QDir((profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs)).data()).removeRecursively();
}

BitTorrent::TorrentImpl *SessionLoopback::addTorrent(const QByteArray &torrentData, const BitTorrent::AddTorrentParams &params
        , const int timeoutMs)
{
    // A null result covers three cases: data that does not parse, a refused add, and no signal
    // within timeoutMs.
    const auto info = BitTorrent::TorrentInfo::load(torrentData);
    if (!info)
        return nullptr;

    // Attached before the add, so a signal sent from inside addTorrent is counted too; the wait
    // below is then skipped.
    QSignalSpy addedSpy {session(), &BitTorrent::Session::torrentAdded};
    if (!session()->addTorrent(info.value(), params))
        return nullptr;
    if (addedSpy.isEmpty() && !addedSpy.wait(timeoutMs))
        return nullptr;
    return static_cast<BitTorrent::TorrentImpl *>(addedSpy.at(0).at(0).value<BitTorrent::Torrent *>());
}

QStringList SessionLoopback::messagesAfter(const int id, const Log::MsgTypes types)
{
    QStringList texts;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(id))
    {
        // types is a set of flags, so one call can collect several kinds of message, in the order
        // the logger returns them.
        if (types.testFlag(msg.type))
            texts.append(msg.message);
    }
    return texts;
}

QByteArray SessionLoopback::readFile(const QString &path)
{
    QFile file {path};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool SessionLoopback::writeFile(const QString &path, const QByteArray &data)
{
    // Creates the missing parent folders, so callers can name a path in a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file {path};
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
}

bool SessionLoopback::Seeder::start(const QString &name, const QList<TorrentFixtures::FileSpec> &fileSpecs
    , const TorrentFixtures::TorrentOptions &options)
{
    if (!dir.isValid())
        return false;
    // Kept for contentMatches, which needs the same specs in the same order.
    files = fileSpecs;
    const QString root = dir.path() + u'/' + name;
    TorrentFixtures::writeFiles(root, files);
    torrentData = TorrentFixtures::createTorrent(root, options);
    torrentPath = dir.path() + u'/' + name + u".torrent"_qs;
    QFile file {torrentPath};
    if (!file.open(QIODevice::WriteOnly) || (file.write(torrentData) != torrentData.size()))
        return false;
    // Flushes the buffered bytes now, so the file at torrentPath is complete for whoever reads it
    // next.
    file.close();

    session = TorrentFixtures::startLoopbackSession();
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
    // The content lies in dir/name and the torrent's paths start with name, so the save path is
    // dir itself.
    params.save_path = dir.path().toStdString();
    handle = session->add_torrent(params);
    port = TorrentFixtures::listenPort(*session);
    // Seeding begins once the engine has checked the files against the hashes; 20 seconds bound
    // that wait.
    return QTest::qWaitFor([this] { return handle.status().is_seeding; }, 20000) && (port > 0);
}

bool SessionLoopback::connectUntil(BitTorrent::Torrent *torrent, const int port, const std::function<bool ()> &condition, const int timeoutMs)
{
    QElapsedTimer sinceConnect;
    return QTest::qWaitFor([&]
    {
        // Tested before connecting, so a condition that already holds causes no connection
        // attempt.
        if (condition())
            return true;
        // The timer is invalid until its first start, so the first poll connects at once. Later
        // attempts come at about 500 ms, 1000 ms and so on, since a single one may fail or be
        // dropped.
        if (!sinceConnect.isValid() || (sinceConnect.elapsed() >= 500))
        {
            static_cast<BitTorrent::TorrentImpl *>(torrent)->nativeHandle().connect_peer(
                {lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});
            sinceConnect.start();
        }
        return false;
    }, timeoutMs);
}

bool SessionLoopback::contentMatches(const QString &root, const QList<TorrentFixtures::FileSpec> &files)
{
    for (int i = 0; i < files.size(); ++i)
    {
        QFile file {root + u'/' + files[i].relativePath};
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Asking for one byte more than expected exposes a file that is too long: with size 10, a
        // 12-byte file yields 11 bytes and differs. The seed is the index in the list, as in
        // writeFiles, so reordering the list breaks the match. Extra files below root go
        // unnoticed.
        if (file.read(files[i].size + 1) != TorrentFixtures::contentBytes(files[i].size, i))
            return false;
    }
    return true;
}
