#include "sessionfixture.h"

#include <algorithm>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "sessiontestservices.h"

using namespace BitTorrent;

SessionImpl *SessionFixture::session()
{
    return static_cast<SessionImpl *>(Session::instance());
}

void SessionFixture::applyLoopbackSettings(const QString &savePath)
{
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"BitTorrent/Session/DHTEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/LSDEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/PeXEnabled"_qs, false);
    store->setValue(u"Network/PortForwardingEnabled"_qs, false);
    store->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, u"127.0.0.1"_qs);
    store->setValue(u"BitTorrent/Session/MultiConnectionsPerIp"_qs, true);
    store->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs);
    store->setValue(u"BitTorrent/Session/Port"_qs, 0);
    store->setValue(u"BitTorrent/Session/RefreshInterval"_qs, 100);
    store->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, savePath);
}

QString SessionFixture::startServices(const QString &root)
{
    SessionTestServices::start(root);
    return root + u"/downloads"_qs;
}

void SessionFixture::endSession(const QString &downloads)
{
    Session::destroyInstance();
    QDir(backupFolder().data()).removeRecursively();
    QDir(downloads).removeRecursively();
}

bool SessionFixture::startSession(const int timeoutMs)
{
    Session::createInstance();
    if (session()->isRestored())
        return true;
    QSignalSpy restoredSpy {session(), &Session::restored};
    return restoredSpy.wait(timeoutMs);
}

bool SessionFixture::restartSession(const int timeoutMs)
{
    Session::destroyInstance();
    return startSession(timeoutMs);
}

Path SessionFixture::backupFolder()
{
    return profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs);
}

Path SessionFixture::configFolder()
{
    return profileFolderPath(ProfileFolder::Config);
}

QByteArray SessionFixture::makeTorrent(const QString &parent, const QString &name
    , const QList<TorrentFixtures::FileSpec> &files, const TorrentFixtures::TorrentOptions &options)
{
    const QString root = parent + u'/' + name;
    TorrentFixtures::writeFiles(root, files);
    return TorrentFixtures::createTorrent(root, options);
}

TorrentInfo SessionFixture::torrentInfo(const QByteArray &data)
{
    const auto loaded = TorrentInfo::load(data);
    return loaded ? loaded.value() : TorrentInfo();
}

Torrent *SessionFixture::addAndWait(const TorrentInfo &info, const AddTorrentParams &params, const int timeoutMs)
{
    QSignalSpy addedSpy {session(), &Session::torrentAdded};
    if (!session()->addTorrent(info, params))
        return nullptr;
    if (addedSpy.isEmpty() && !addedSpy.wait(timeoutMs))
        return nullptr;
    return addedSpy.at(0).at(0).value<Torrent *>();
}

bool SessionFixture::Seeder::start(const QByteArray &torrentData, const QString &contentParent, const int timeoutMs)
{
    session = TorrentFixtures::startLoopbackSession();
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
    params.save_path = contentParent.toStdString();
    handle = session->add_torrent(params);
    port = TorrentFixtures::listenPort(*session);

    QElapsedTimer timer;
    timer.start();
    while (!handle.status().is_seeding && (timer.elapsed() < timeoutMs))
        QTest::qWait(20);
    return handle.status().is_seeding && (port > 0);
}

bool SessionFixture::connectUntil(Torrent *torrent, const int port, const std::function<bool ()> &condition
    , const int timeoutMs)
{
    const lt::torrent_handle handle = static_cast<TorrentImpl *>(torrent)->nativeHandle();
    QElapsedTimer timer;
    timer.start();
    qint64 lastConnect = -1000;
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        if ((timer.elapsed() - lastConnect) >= 500)
        {
            handle.connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});
            lastConnect = timer.elapsed();
        }
        QTest::qWait(20);
    }
    return true;
}

int SessionFixture::lastLogId()
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    return messages.isEmpty() ? -1 : messages.last().id;
}

QStringList SessionFixture::logMessages(const int afterId, const Log::MsgType type)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(afterId))
    {
        if (msg.type == type)
            result.append(msg.message);
    }
    return result;
}

int SessionFixture::countLogged(const int afterId, const Log::MsgType type, const QString &text)
{
    const QStringList messages = logMessages(afterId, type);
    return static_cast<int>(std::count_if(messages.cbegin(), messages.cend(), [&text](const QString &message)
    {
        return message.contains(text);
    }));
}

QByteArray SessionFixture::readFile(const Path &path)
{
    QFile file {path.data()};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool SessionFixture::writeFile(const Path &path, const QByteArray &data)
{
    QDir().mkpath(path.parentFolder().data());
    QFile file {path.data()};
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
}
