#include "sessionloopback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "sessiontestservices.h"
#include "torrent/torrentimpl.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;

void SessionLoopback::applySettings(const QString &defaultSavePath)
{
    SessionTestServices::storeLoopbackSettings(0);
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs);
    store->setValue(u"BitTorrent/Session/RefreshInterval"_qs, 100);
    store->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, defaultSavePath);
}

bool SessionLoopback::start(const int timeoutMs)
{
    return SessionTestServices::startSession(timeoutMs);
}

SessionImpl *SessionLoopback::session()
{
    return static_cast<SessionImpl *>(Session::instance());
}

void SessionLoopback::forgetTorrents()
{
    QDir((profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs)).data()).removeRecursively();
}

TorrentImpl *SessionLoopback::addTorrent(const QByteArray &torrentData, const AddTorrentParams &params, const int timeoutMs)
{
    const auto info = TorrentInfo::load(torrentData);
    if (!info)
        return nullptr;

    QSignalSpy addedSpy {session(), &Session::torrentAdded};
    if (!session()->addTorrent(info.value(), params))
        return nullptr;
    if (addedSpy.isEmpty() && !addedSpy.wait(timeoutMs))
        return nullptr;
    return static_cast<TorrentImpl *>(addedSpy.at(0).at(0).value<Torrent *>());
}

int SessionLoopback::lastLogId()
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    return messages.isEmpty() ? -1 : messages.last().id;
}

QStringList SessionLoopback::messagesAfter(const int id, const Log::MsgTypes types)
{
    QStringList texts;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(id))
    {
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file {path};
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
}
