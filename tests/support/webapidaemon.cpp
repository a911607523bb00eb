/*
 * Runs the real program on a temporary profile and talks to its web API over loopback. Torrents
 * are written as resume records first; start then launches the program, logs in and waits until
 * the expected number is listed. A test therefore constructs, stores, starts, sends requests and
 * stops, in that order. The request helpers use a client that start creates and stop drops, so
 * they must not be called outside that span.
 */
#include "webapidaemon.h"

#include <csignal>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QJsonDocument>
#include <QTest>

#include "foundation/global.h"
#include "foundation/path.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"

using namespace WebAPITest;

namespace
{
    // Prefers the hashes of a loaded torrent_info, since torrentIdOf fills in nothing else.
    QString idOf(const lt::add_torrent_params &params)
    {
        const lt::info_hash_t hashes = params.ti ? params.ti->info_hashes() : params.info_hashes;
        return BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(hashes)).toString();
    }
}

// Malformed data makes the torrent_info constructor throw, as no error code is passed to it.
QString WebAPITest::torrentIdOf(const QByteArray &torrentData)
{
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(
        lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span);
    return idOf(params);
}

Daemon::Daemon(const QString &program, const QVariantHash &settings)
    : m_fixture {program}
{
    // TCP only: the test engines take no uTP, and a uTP attempt would stall
    // each connection for seconds
    QVariantHash all {{u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs}};
    // The order decides who wins: a caller may replace the protocol, but the save path inserted
    // next overrides whatever the caller gave, so savePath() stays true.
    all.insert(settings);
    all.insert(u"BitTorrent/Session/DefaultSavePath"_qs, savePath());
    if (!QDir().mkpath(savePath()) || !m_fixture.putLoopbackSettings(all))
        qFatal("cannot write the profile's settings");
}

Daemon::~Daemon()
{
    // A program still running here is killed outright; a test that cares about a clean exit calls
    // stop() first.
    m_client.reset();
    if (m_process.state() != QProcess::NotRunning)
        m_fixture.stop(m_process, SIGKILL);
}

QString Daemon::savePath() const
{
    return m_fixture.root() + u"/data"_qs;
}

QString Daemon::baseUrl() const
{
    return u"http://127.0.0.1:%1"_qs.arg(m_fixture.webUIPort());
}

QString Daemon::store(StoredTorrentParams params, const StoreOptions &options)
{
    params.ltAddTorrentParams.save_path = savePath().toStdString();
    params.savePath = Path(savePath());
    params.stopped = options.stopped;
    // Runs after the defaults, so it can change the folders and the stopped flag, and before the
    // identifier is computed, so a changed hash is still stored under its own identifier.
    if (options.adjust)
        options.adjust(params);

    const QString id = idOf(params.ltAddTorrentParams);
    // the store writes on a thread of its own and finishes when destroyed
    const BitTorrent::BencodeResumeDataStorage store {Path(m_fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};
    store.store(BitTorrent::TorrentID::fromString(id), params);
    return id;
}

QString Daemon::storeTorrent(const QByteArray &torrentData, const StoreOptions &options)
{
    StoredTorrentParams params;
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span);
    if (options.noSubfolder)
    {
        params.contentLayout = BitTorrent::TorrentContentLayout::NoSubfolder;
        const lt::file_storage &files = info->files();
        for (const lt::file_index_t index : files.file_range())
        {
            const QString path = QString::fromStdString(files.file_path(index));
            // Cuts the first path component: album/cd1/a.mp3 is renamed to cd1/a.mp3, as the
            // layout set above says.
            params.ltAddTorrentParams.renamed_files[index] = path.section(u'/', 1).toStdString();
        }
    }
    params.ltAddTorrentParams.info_hashes = info->info_hashes();
    params.ltAddTorrentParams.ti = info;
    return store(params, options);
}

QString Daemon::storeMagnet(const QByteArray &v1Hash, const StoreOptions &options)
{
    StoredTorrentParams params;
    lt::sha1_hash hash;
    // assign copies 20 bytes from the pointer without knowing the length, so v1Hash must hold the
    // raw hash, not its 40 hex digits.
    hash.assign(v1Hash.constData());
    params.ltAddTorrentParams.info_hashes.v1 = hash;
    return store(params, options);
}

bool Daemon::start(const int count)
{
    m_fixture.start(m_process);
    if (!m_fixture.waitUntilWebUI(m_process))
        return false;
    m_client = std::make_unique<WebAppTest::Client>(baseUrl());
    if (m_client->login().status != 200)
        return false;
    // The count must match exactly. A reply that is not a JSON array counts as 0 torrents, so
    // polling goes on for up to 20 seconds.
    return QTest::qWaitFor([this, count] { return getArray(u"torrents/info"_qs).size() == count; }, 20000);
}

bool Daemon::stop()
{
    m_client.reset();
    // An end by signal is no NormalExit, so a program that crashes on shutdown gives false even
    // though it has stopped.
    return (m_fixture.stop(m_process, SIGTERM) == QProcess::NotRunning)
        && (m_process.exitStatus() == QProcess::NormalExit) && (m_process.exitCode() == 0);
}

WebAppTest::Reply Daemon::get(const QString &action, const QString &query)
{
    // The query comes without its question mark: torrents/files and hash=ab give
    // /api/v2/torrents/files?hash=ab.
    return m_client->get(u"/api/v2/"_qs + action + (query.isEmpty() ? QString() : (u'?' + query)));
}

WebAppTest::Reply Daemon::post(const QString &action, const QList<QPair<QString, QString>> &fields)
{
    return m_client->post(u"/api/v2/"_qs + action, WebAppTest::formEncode(fields));
}

QJsonObject Daemon::getObject(const QString &action, const QString &query)
{
    // An error text or another kind of JSON becomes an empty object here; use get() where the
    // status matters.
    return QJsonDocument::fromJson(get(action, query).body).object();
}

QJsonArray Daemon::getArray(const QString &action, const QString &query)
{
    return QJsonDocument::fromJson(get(action, query).body).array();
}

QStringList Daemon::fileNames(const QString &hash)
{
    QStringList names;
    for (const QJsonValue &file : getArray(u"torrents/files"_qs, u"hash="_qs + hash))
        names << file.toObject().value(u"name"_qs).toString();
    return names;
}
