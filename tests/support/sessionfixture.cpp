/*
 * Drives one real session through a test, mostly by combining the loopback, services, torrent and
 * log helpers. A test calls startServices first, then applyLoopbackSettings, then startSession,
 * because settings go into a store the services create and are meant for the next session. Content
 * made by makeTorrent can be seeded by a Seeder and added with addAndWait, after which
 * connectUntil brings the two together. endSession needs the services still running, as it asks
 * the profile for the backup folder.
 */
#include "sessionfixture.h"

#include <algorithm>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "logprobe.h"
#include "sessionloopback.h"
#include "sessiontestservices.h"

using namespace BitTorrent;

SessionImpl *SessionFixture::session()
{
    return static_cast<SessionImpl *>(Session::instance());
}

void SessionFixture::applyLoopbackSettings(const QString &savePath)
{
    // The shared settings store a reserved port, so the 0 has to be written after this call to
    // win.
    SessionLoopback::applySettings(savePath);
    // the engine picks the port
    SettingsStorage::instance()->setValue(u"BitTorrent/Session/Port"_qs, 0);
}

QString SessionFixture::startServices(const QString &root)
{
    SessionTestServices::start(root);
    // Only the path is returned; the folder is not created here.
    return root + u"/downloads"_qs;
}

void SessionFixture::endSession(const QString &downloads)
{
    // The session goes first, so that nothing it saves while closing can bring the deleted folders
    // back.
    Session::destroyInstance();
    QDir(backupFolder().data()).removeRecursively();
    QDir(downloads).removeRecursively();
}

bool SessionFixture::startSession(const int timeoutMs)
{
    return SessionLoopback::startSession(timeoutMs);
}

bool SessionFixture::restartSession(const int timeoutMs)
{
    // Unlike endSession, this leaves the backup folder and the stored settings in place for the
    // new session.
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
    // Data that does not parse gives a default-constructed TorrentInfo, not an error.
    return loaded ? loaded.value() : TorrentInfo();
}

Torrent *SessionFixture::addAndWait(const TorrentInfo &info, const AddTorrentParams &params, const int timeoutMs)
{
    // The spy has to exist before addTorrent, or a signal sent during that call would be missed.
    QSignalSpy addedSpy {session(), &Session::torrentAdded};
    if (!session()->addTorrent(info, params))
        return nullptr;
    // wait() only reacts to a further signal, so one that has already arrived must be checked for
    // first. The first signal is taken as the answer, so no other torrent should be on its way in.
    if (addedSpy.isEmpty() && !addedSpy.wait(timeoutMs))
        return nullptr;
    return addedSpy.at(0).at(0).value<Torrent *>();
}

bool SessionFixture::Seeder::start(const QByteArray &torrentData, const QString &contentParent, const int timeoutMs)
{
    session = TorrentFixtures::startLoopbackSession();
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
    // The torrent's own name is the top level of its paths, so the engine needs the parent folder,
    // not the content folder.
    params.save_path = contentParent.toStdString();
    handle = session->add_torrent(params);
    port = TorrentFixtures::listenPort(*session);

    // Without resume data the engine has to check the files first, so seeding is polled for. A
    // port of 0 also counts as failure.
    return QTest::qWaitFor([this] { return handle.status().is_seeding; }, timeoutMs) && (port > 0);
}

bool SessionFixture::connectUntil(Torrent *torrent, const int port, const std::function<bool ()> &condition
    , const int timeoutMs)
{
    return SessionLoopback::connectUntil(torrent, port, condition, timeoutMs);
}

int SessionFixture::lastLogId()
{
    return LogProbe::lastId();
}

QStringList SessionFixture::logMessages(const int afterId, const Log::MsgType type)
{
    QStringList result;
    // Take lastLogId() before the action under test and pass it here, so that older messages stay
    // out.
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(afterId))
    {
        if (msg.type == type)
            result.append(msg.message);
    }
    return result;
}

int SessionFixture::countLogged(const int afterId, const Log::MsgType type, const QString &text)
{
    return LogProbe::count(text, afterId, type);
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
    // Missing parent folders are made first, as opening a file does not create them.
    QDir().mkpath(path.parentFolder().data());
    QFile file {path.data()};
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
}
