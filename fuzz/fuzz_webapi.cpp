// Web API requests, as the web UI's connections parse them off the socket,
// answered by the web application with every scope the program registers,
// over a session holding a few paused torrents.
//
// The process runs in a network namespace of its own: whatever an action
// makes the engine or the download manager reach for stays inside it.

#include <iterator>
#include <memory>
#include <vector>

#include <sched.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

#include "appframe/application.h"
#include "foundation/iapplication.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "feeds/rssautodownloader.h"
#include "feeds/rssautodownloadrule.h"
#include "feeds/rssfolder.h"
#include "feeds/rssitem.h"
#include "feeds/rsssession.h"
#include "netservices/downloadmanager.h"
#include "netservices/geoipmanager.h"
#include "netservices/proxyconfigurationmanager.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/storedtorrentparams.h"
#include "session/session.h"
#include "torrent/infohash.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "webserver/httptypes.h"
#include "webserver/requestparser.h"
#include "webserver/webapplication.h"

#include "fuzzsupport.h"

using Http::RequestParser;

namespace
{
    const QString API_PREFIX = u"/api/v2/"_qs;
    const QString LOCAL_HOST = u"127.0.0.1"_qs;
    const quint16 WEBUI_PORT = 8080;
    const int MAX_REQUESTS = 16;

    // What the web layer may change of the application: kept in memory.
    class FuzzApplication final : public IApplication
    {
    public:
        bool isFileLogEnabled() const override { return m_fileLogEnabled; }
        void setFileLogEnabled(const bool value) override { m_fileLogEnabled = value; }
        Path fileLogFolder() const override { return m_fileLogFolder; }
        void setFileLogFolder(const Path &path) override { m_fileLogFolder = path; }
        bool isFileLogBackupEnabled() const override { return m_fileLogBackup; }
        void setFileLogBackupEnabled(const bool value) override { m_fileLogBackup = value; }
        bool isFileLogPurgeEnabled() const override { return m_fileLogPurge; }
        void setFileLogPurgeEnabled(const bool value) override { m_fileLogPurge = value; }
        int fileLogMaxBytes() const override { return m_fileLogMaxBytes; }
        void setFileLogMaxBytes(const int bytes) override { m_fileLogMaxBytes = bytes; }
        int fileLogMaxAge() const override { return m_fileLogMaxAge; }
        void setFileLogMaxAge(const int value) override { m_fileLogMaxAge = value; }
        int fileLogAgeUnit() const override { return m_fileLogAgeUnit; }
        void setFileLogAgeUnit(const int value) override { m_fileLogAgeUnit = value; }
        int memoryWorkingSetLimit() const override { return m_memoryLimit; }
        void setMemoryWorkingSetLimit(const int size) override { m_memoryLimit = size; }
        // no translations are installed here: the texts stay English
        void installProgramTranslation(const QString &locale) override { m_locale = locale; }

    private:
        bool m_fileLogEnabled = false;
        Path m_fileLogFolder;
        bool m_fileLogBackup = true;
        bool m_fileLogPurge = false;
        int m_fileLogMaxBytes = 65536;
        int m_fileLogMaxAge = 1;
        int m_fileLogAgeUnit = 1;
        int m_memoryLimit = 512;
        QString m_locale;
    };

    struct Fixture
    {
        QTemporaryDir root;
        FuzzApplication app;
        std::unique_ptr<WebApplication> webApp;
        QSet<BitTorrent::TorrentID> ids;
    };

    Fixture *fixture = nullptr;

    // Nothing the fuzzed actions start may leave the machine.
    void isolateNetwork()
    {
        if ((::unshare(CLONE_NEWNET) != 0) && (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0))
        {
            std::fprintf(stderr, "fuzz_webapi: cannot make a network namespace of its own; refusing to run\n");
            std::exit(1);
        }
    }

    void processEventsFor(const int msecs)
    {
        QDeadlineTimer deadline {msecs};
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QByteArray makeTorrent(const QString &folder, const QString &name, const int size, const lt::create_flags_t flags)
    {
        QFile file {folder + u'/' + name};
        if (!file.open(QIODevice::WriteOnly) || (file.write(QByteArray(size, 'f')) != size))
            return {};
        file.close();

        lt::file_storage storage;
        storage.add_file(name.toStdString(), size);
        lt::create_torrent creator {storage, 16384, flags};
        lt::set_piece_hashes(creator, folder.toStdString());
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), creator.generate());
        return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
    }

    // v1 with two tags and a category, v2-only and magnet-only; all paused.
    void storeTorrents(const QString &dataFolder)
    {
        BitTorrent::BencodeResumeDataStorage store {Profile::instance()->folderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs)};
        const auto storeOne = [&](StoredTorrentParams params)
        {
            params.ltAddTorrentParams.save_path = dataFolder.toStdString();
            params.savePath = Path(dataFolder);
            params.stopped = true;
            const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
            fixture->ids.insert(id);
            store.store(id, params);
        };
        const auto fromFile = [&](const QString &name, const int size, const lt::create_flags_t flags)
        {
            const QByteArray bytes = makeTorrent(dataFolder, name, size, flags);
            FUZZ_CHECK(!bytes.isEmpty());
            StoredTorrentParams params;
            params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
                lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
            params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
            return params;
        };

        StoredTorrentParams v1 = fromFile(u"v1.bin"_qs, 40000, lt::create_torrent::v1_only);
        v1.category = u"c1"_qs;
        v1.tags = {u"b"_qs, u"a"_qs};
        storeOne(v1);
        storeOne(fromFile(u"v2.bin"_qs, 100000, lt::create_torrent::v2_only));
        storeOne(fromFile(u"hybrid.bin"_qs, 3000, {}));

        StoredTorrentParams magnet;
        lt::sha1_hash hash;
        hash.assign("magnet-only-fixture!");
        magnet.ltAddTorrentParams.info_hashes.v1 = hash;
        storeOne(magnet);
    }

    void startServices()
    {
        const QString root = fixture->root.path();
        qputenv("HOME", root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + u"/config"_qs).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + u"/data"_qs).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (root + u"/cache"_qs).toLocal8Bit());
        QCoreApplication::setApplicationName(u"Fernwhistle"_qs);

        Logger::createInstance();
        Profile::createInstance(Path(root + u"/profile"_qs), {}, false);
        SettingsStorage::createInstance();
        Preferences::createInstance();

        const QString dataFolder = root + u"/downloads"_qs;
        FUZZ_CHECK(QDir().mkpath(dataFolder));
        SettingsStorage *settings = SettingsStorage::instance();
        settings->setValue(u"BitTorrent/Session/DHTEnabled"_qs, false);
        settings->setValue(u"BitTorrent/Session/LSDEnabled"_qs, false);
        settings->setValue(u"BitTorrent/Session/PeXEnabled"_qs, false);
        settings->setValue(u"Network/PortForwardingEnabled"_qs, false);
        settings->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, LOCAL_HOST);
        settings->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, dataFolder);
        settings->setValue(u"Preferences/WebUI/Address"_qs, LOCAL_HOST);
        settings->setValue(u"Preferences/WebUI/Port"_qs, WEBUI_PORT);
        // the local-host bypass: no password check per input
        Preferences::instance()->setWebUILocalAuthEnabled(false);
        storeTorrents(dataFolder);

        Net::ProxyConfigurationManager::createInstance();
        Net::DownloadManager::createInstance();
        BitTorrent::Session::createInstance();
        BitTorrent::Session *session = BitTorrent::Session::instance();
        QDeadlineTimer deadline {60000};
        while (!deadline.hasExpired()
            && (!session->isRestored() || (session->torrents().size() < fixture->ids.size())))
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        FUZZ_CHECK(session->isRestored());
        FUZZ_CHECK(session->torrents().size() == fixture->ids.size());

        // what the application starts once the session is restored
        Net::GeoIPManager::createInstance();
        Application::registerWebAPIControllers();
        new RSS::Session;
        new RSS::AutoDownloader;
        fixture->webApp = std::make_unique<WebApplication>(&fixture->app);
    }

    // Actions that change the session or RSS (pause, delete, addFeed, ...) must
    // not carry over into the next input: a finding has to replay from its
    // own bytes.
    void resetSession()
    {
        BitTorrent::Session *session = BitTorrent::Session::instance();
        bool changed = false;
        for (BitTorrent::Torrent *torrent : session->torrents())
        {
            if (!fixture->ids.contains(torrent->id()))
            {
                session->removeTorrent(torrent->id(), BitTorrent::DeleteContent);
                changed = true;
            }
            else if (!torrent->isPaused())
            {
                torrent->pause();
                changed = true;
            }
        }
        // a removed fixture is not brought back: that input's effects are
        // reported as a changed session from here on
        FUZZ_CHECK(session->torrents().size() <= fixture->ids.size());

        RSS::Session *rss = RSS::Session::instance();
        for (const RSS::Item *item : rss->rootFolder()->items())
        {
            FUZZ_CHECK(rss->removeItem(item->path()).has_value());
            changed = true;
        }
        RSS::AutoDownloader *autoDownloader = RSS::AutoDownloader::instance();
        for (const RSS::AutoDownloadRule &rule : autoDownloader->rules())
        {
            autoDownloader->removeRule(rule.name());
            changed = true;
        }

        if (changed)
            processEventsFor(50);
    }

    void checkResponse(const QString &path, const Http::Response &response)
    {
        // the web layer answers every error with a status of its own, never a crash or a 500
        FUZZ_CHECK(response.statusCode != 500);
        if ((response.statusCode != 200)
            || (response.headers.value(Http::HEADER_CONTENT_TYPE) != Http::CONTENT_TYPE_JSON))
        {
            return;
        }

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(response.content, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError);

        if (path == u"/api/v2/torrents/info")
        {
            FUZZ_CHECK(document.isArray());
            for (const QJsonValue &record : document.array())
                FUZZ_CHECK(record.toObject().size() == 49);
        }
        else if (path == u"/api/v2/sync/maindata")
        {
            FUZZ_CHECK(document.isObject());
            const QJsonObject object = document.object();
            const int rid = object.value(u"rid"_qs).toInt();
            FUZZ_CHECK((rid >= 1) && (rid <= 1000000));
            if (object.value(u"full_update"_qs).toBool())
            {
                FUZZ_CHECK(object.size() == 7);
                FUZZ_CHECK(object.value(u"server_state"_qs).toObject().size() == 24);
                FUZZ_CHECK(object.value(u"torrents"_qs).toObject().size()
                    == BitTorrent::Session::instance()->torrents().size());
            }
        }
    }

    QString sessionCookie(const Http::Response &response)
    {
        const QString cookie = response.headers.value(Http::HEADER_SET_COOKIE);
        if (!cookie.startsWith(u"SID=") || cookie.startsWith(u"SID=;"))
            return {};
        return cookie.left(cookie.indexOf(u';'));
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    isolateNetwork();
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_webapi");
    fixture = new Fixture;
    FUZZ_CHECK(fixture->root.isValid());
    startServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    Http::ConnectionEndpoints env;
    env.clientAddress = QHostAddress(LOCAL_HOST);
    env.clientPort = 50000;
    env.localAddress = QHostAddress(LOCAL_HOST);
    env.localPort = WEBUI_PORT;

    // One web session per input: its first request starts it, the later
    // ones carry its cookie, the input's end logs it out.
    QString cookie;
    QByteArray buffer = FuzzSupport::bytes(data, size);
    for (int round = 0; round < MAX_REQUESTS; ++round)
    {
        const RequestParser::ParseResult result = RequestParser::parse(buffer);
        if (result.status != RequestParser::ParseStatus::Complete)
            break;
        buffer.remove(0, result.bytesConsumed);

        Http::Request request = result.request;
        // the login's password hashing is slow by design and has tests of
        // its own; the fuzzer's own logout ends the session below
        if (!request.path.startsWith(API_PREFIX) || request.path.startsWith(API_PREFIX + u"auth/"))
            continue;

        request.headers[Http::HEADER_HOST] = u"%1:%2"_qs.arg(LOCAL_HOST).arg(WEBUI_PORT);
        request.headers.remove(Http::HEADER_ORIGIN);
        request.headers.remove(Http::HEADER_REFERER);
        if (cookie.isEmpty())
            request.headers.remove(u"cookie"_qs);
        else
            request.headers[u"cookie"_qs] = cookie;

        const Http::Response response = fixture->webApp->handleRequest(request, env);
        checkResponse(request.path, response);
        if (cookie.isEmpty())
            cookie = sessionCookie(response);
        QCoreApplication::processEvents();
    }

    if (!cookie.isEmpty())
    {
        Http::Request logout;
        logout.version = u"1.1"_qs;
        logout.method = Http::METHOD_POST;
        logout.path = API_PREFIX + u"auth/logout"_qs;
        logout.headers[Http::HEADER_HOST] = u"%1:%2"_qs.arg(LOCAL_HOST).arg(WEBUI_PORT);
        logout.headers[u"cookie"_qs] = cookie;
        FUZZ_CHECK(fixture->webApp->handleRequest(logout, env).statusCode == 200);
    }

    resetSession();
    // no event loop runs here to carry out deleteLater()
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
