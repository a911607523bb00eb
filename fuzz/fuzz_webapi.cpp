// Web API requests, as the web UI's connections parse them off the socket,
// answered by the web application with every scope the program registers,
// over a session holding a few paused torrents.
//
// The process runs in network and mount namespaces of its own: whatever an
// action makes the engine or the download manager reach for stays inside
// it, and only the fixture's folder and libFuzzer's own are writable.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
#include "session/addtorrentparams.h"
#include "session/session.h"
#include "torrent/infohash.h"
#include "torrent/magneturi.h"
#include "torrent/torrent.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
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
    const QSet<QString> TRANSFER_SETTERS {
        u"/api/v2/transfer/setDownloadLimit"_qs, u"/api/v2/transfer/setUploadLimit"_qs,
        u"/api/v2/transfer/setSpeedLimitsMode"_qs, u"/api/v2/transfer/toggleSpeedLimitsMode"_qs,
        u"/api/v2/transfer/banPeers"_qs};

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
        // what an input may change of them
        struct Original
        {
            QString name;
            QString category;
            BitTorrent::TagSet tags;
        };
        QHash<BitTorrent::TorrentID, Original> originals;
        QSet<QString> categories;
        QSet<QString> tags;
        // what brings a removed fixture torrent back
        QHash<BitTorrent::TorrentID, QByteArray> torrentFiles;
        QString magnetLink;
        QString dataFolder;
        // the preferences as they were before the first input
        QByteArray preferences;
        bool preferencesChanged = false;
        int addsInFlight = 0;
    };

    Fixture *fixture = nullptr;

    Http::ConnectionEndpoints endpoints()
    {
        Http::ConnectionEndpoints env;
        env.clientAddress = QHostAddress(LOCAL_HOST);
        env.clientPort = 50000;
        env.localAddress = QHostAddress(LOCAL_HOST);
        env.localPort = WEBUI_PORT;
        return env;
    }

    Http::Request apiRequest(const QString &method, const QString &action, const QString &cookie)
    {
        Http::Request request;
        request.version = u"1.1"_qs;
        request.method = method;
        request.path = API_PREFIX + action;
        request.headers[Http::HEADER_HOST] = u"%1:%2"_qs.arg(LOCAL_HOST).arg(WEBUI_PORT);
        if (!cookie.isEmpty())
            request.headers[u"cookie"_qs] = cookie;
        return request;
    }

    [[noreturn]] void refuse(const char *reason)
    {
        std::fprintf(stderr, "fuzz_webapi: %s (%s); refusing to run\n", reason, std::strerror(errno));
        std::exit(1);
    }

    // Nothing the fuzzed actions start may leave the machine, and nothing
    // they write may land outside the fixture's folder: the actions take any
    // save path or location, and the fuzzer often runs as root.
    void isolateProcess()
    {
        if ((::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            && (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0))
        {
            refuse("cannot make network and mount namespaces of its own");
        }
        if (::mount(nullptr, "/", nullptr, (MS_REC | MS_PRIVATE), nullptr) != 0)
            refuse("cannot make its mounts private");
    }

    bool isWithin(const std::string &path, const std::string &folder)
    {
        return (path == folder) || (folder == "/")
            || ((path.size() > folder.size()) && (path.compare(0, folder.size(), folder) == 0) && (path[folder.size()] == '/'));
    }

    // mount points in /proc/self/mountinfo escape blanks and backslashes in octal
    std::string unescapeMountPoint(const std::string &text)
    {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if ((text[i] == '\\') && ((i + 3) < text.size()))
            {
                result += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
                i += 3;
            }
            else
            {
                result += text[i];
            }
        }
        return result;
    }

    // Every mount becomes read-only but the fixture's folder, /dev, and the
    // folders libFuzzer writes to: its corpus folders and the folder of its
    // findings.
    void confineWrites(const QString &root, const int argc, char **argv)
    {
        std::vector<std::string> writable {QDir(root).canonicalPath().toStdString(), "/dev"};
        bool needsWorkingFolder = true;
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            if (arg.empty())
                continue;
            for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path=", "-merge_control_file="})
            {
                if (arg.compare(0, flag.size(), flag) != 0)
                    continue;
                const QFileInfo info {QString::fromStdString(arg.substr(flag.size()))};
                const QString folder = arg.back() == '/' ? info.absoluteFilePath() : info.absolutePath();
                writable.push_back(QDir(folder).canonicalPath().toStdString());
                if (flag == "-artifact_prefix=")
                    needsWorkingFolder = false;
            }
            if ((arg[0] != '-') && QFileInfo(QString::fromStdString(arg)).isDir())
                writable.push_back(QDir(QString::fromStdString(arg)).canonicalPath().toStdString());
        }
        if (needsWorkingFolder)
            writable.push_back(QDir::currentPath().toStdString());

        for (const std::string &folder : writable)
        {
            if (!folder.empty() && (folder != "/dev")
                && (::mount(folder.c_str(), folder.c_str(), nullptr, (MS_BIND | MS_REC), nullptr) != 0))
            {
                refuse("cannot keep a folder writable");
            }
        }

        // the working folder still points into the mount below its bind
        const QByteArray workingFolder = QDir::currentPath().toLocal8Bit();
        if (::chdir(workingFolder.constData()) != 0)
            refuse("cannot enter its working folder again");

        std::ifstream mountInfo {"/proc/self/mountinfo"};
        std::vector<std::string> mountPoints;
        for (std::string line; std::getline(mountInfo, line);)
        {
            std::istringstream fields {line};
            std::string id, parent, device, source, mountPoint;
            fields >> id >> parent >> device >> source >> mountPoint;
            mountPoints.push_back(unescapeMountPoint(mountPoint));
        }
        for (const std::string &mountPoint : mountPoints)
        {
            if (isWithin(mountPoint, "/proc") || isWithin(mountPoint, "/sys")
                || std::any_of(writable.cbegin(), writable.cend()
                    , [&](const std::string &folder) { return !folder.empty() && isWithin(mountPoint, folder); }))
            {
                continue;
            }
            struct statvfs info {};
            if (::statvfs(mountPoint.c_str(), &info) != 0)
                continue;
            // a remount inside a user namespace must keep the flags it was given
            const std::pair<unsigned long, unsigned long> kept[] {{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV}
                , {ST_NOEXEC, MS_NOEXEC}, {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
            unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
            for (const auto &[statFlag, mountFlag] : kept)
            {
                if (info.f_flag & statFlag)
                    flags |= mountFlag;
            }
            if (::mount(nullptr, mountPoint.c_str(), nullptr, flags, nullptr) != 0)
                refuse("cannot make a mount read-only");
        }

        struct statvfs rootInfo {};
        FUZZ_CHECK((::statvfs("/", &rootInfo) == 0) && (rootInfo.f_flag & ST_RDONLY));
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
            const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
            fixture->torrentFiles.insert(id, bytes);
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
        fixture->magnetLink = u"magnet:?xt=urn:btih:"_qs
            + QString::fromLatin1(QByteArray(hash.data(), hash.size()).toHex());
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
        fixture->dataFolder = dataFolder;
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
        for (const BitTorrent::Torrent *torrent : session->torrents())
            fixture->originals.insert(torrent->id(), {torrent->name(), torrent->category(), torrent->tags()});
        const QStringList categories = session->categories();
        fixture->categories = QSet<QString>(categories.cbegin(), categories.cend());
        fixture->tags = session->tags();

        // what the application starts once the session is restored
        Net::GeoIPManager::createInstance();
        Application::registerWebAPIControllers();
        new RSS::Session;
        new RSS::AutoDownloader;
        fixture->webApp = std::make_unique<WebApplication>(&fixture->app);

        const Http::Response preferences = fixture->webApp->handleRequest(
            apiRequest(Http::METHOD_GET, u"app/preferences"_qs, {}), endpoints());
        FUZZ_CHECK(preferences.statusCode == 200);
        fixture->preferences = preferences.content;
        QObject::connect(Preferences::instance(), &Preferences::changed, [] { fixture->preferencesChanged = true; });
        const auto addEnded = [] { fixture->addsInFlight = std::max(0, (fixture->addsInFlight - 1)); };
        QObject::connect(session, &BitTorrent::Session::torrentAdded, addEnded);
        QObject::connect(session, &BitTorrent::Session::loadTorrentFailed, addEnded);
    }

    bool fixtureComplete()
    {
        const BitTorrent::Session *session = BitTorrent::Session::instance();
        return std::all_of(fixture->ids.cbegin(), fixture->ids.cend()
            , [session](const BitTorrent::TorrentID &id) { return session->findTorrent(id) != nullptr; });
    }

    // Fails the input with the session's last log lines, which tell why.
    [[noreturn]] void failWithLog(const char *what)
    {
        for (const Log::Msg &message : Logger::instance()->messagesAfter(-1))
            std::fprintf(stderr, "log: %s\n", qUtf8Printable(message.message));
        std::fprintf(stderr, "fuzz_webapi: %s\n", what);
        std::abort();
    }

    // A removed fixture comes back, so that the next input meets the same
    // session. The engine refuses the add while the removal of the same
    // torrent is still under way (behind a move of its files, say): that add
    // fails and is tried again. The removal waits for the store's queued
    // writes too; with fourteen workers on the machine that has taken over
    // 10 s, so the bound is the session's own wait for them at exit.
    void restoreFixtureTorrents()
    {
        BitTorrent::Session *session = BitTorrent::Session::instance();
        QDeadlineTimer deadline {60000};
        while (!fixtureComplete())
        {
            if (deadline.hasExpired())
                failWithLog("a removed fixture torrent did not come back within 60 s");

            if (fixture->addsInFlight == 0)
            {
                for (const BitTorrent::TorrentID &id : std::as_const(fixture->ids))
                {
                    if (session->findTorrent(id))
                        continue;
                    BitTorrent::AddTorrentParams params;
                    params.savePath = Path(fixture->dataFolder);
                    params.useAutoTMM = false;
                    params.addPaused = true;
                    bool accepted = false;
                    if (const QByteArray bytes = fixture->torrentFiles.value(id); !bytes.isEmpty())
                    {
                        const auto info = BitTorrent::TorrentInfo::load(bytes);
                        FUZZ_CHECK(info.has_value());
                        accepted = session->addTorrent(info.value(), params);
                    }
                    else
                    {
                        accepted = session->addTorrent(BitTorrent::MagnetUri(fixture->magnetLink), params);
                    }
                    if (accepted)
                        ++fixture->addsInFlight;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // The fixture torrents as they were stored: paused, with their names,
    // "v1.bin" in category "c1" with tags "a" and "b", the others bare; no
    // trackers.
    void resetTorrents(bool *changed)
    {
        BitTorrent::Session *session = BitTorrent::Session::instance();
        for (BitTorrent::Torrent *torrent : session->torrents())
        {
            if (!fixture->ids.contains(torrent->id()))
            {
                session->removeTorrent(torrent->id(), BitTorrent::DeleteContent);
                *changed = true;
                continue;
            }
            if (!torrent->isPaused())
            {
                torrent->pause();
                *changed = true;
            }
            const Fixture::Original &original = fixture->originals[torrent->id()];
            if (torrent->name() != original.name)
            {
                torrent->setName(original.name);
                *changed = true;
            }
            if (torrent->category() != original.category)
            {
                if (!original.category.isEmpty())
                    session->addCategory(original.category);
                torrent->setCategory(original.category);
                *changed = true;
            }
            if (torrent->tags() != original.tags)
            {
                torrent->removeAllTags();
                for (const QString &tag : original.tags)
                    torrent->addTag(tag);
                *changed = true;
            }
            if (const QList<BitTorrent::TrackerEntry> trackers = torrent->trackers(); !trackers.isEmpty())
            {
                QStringList urls;
                for (const BitTorrent::TrackerEntry &tracker : trackers)
                    urls.append(tracker.url);
                torrent->removeTrackers(urls);
                *changed = true;
            }
        }

        for (const QString &category : session->categories())
        {
            if (!fixture->categories.contains(category))
            {
                session->removeCategory(category);
                *changed = true;
            }
        }
        for (const QString &tag : session->tags())
        {
            if (!fixture->tags.contains(tag))
            {
                session->removeTag(tag);
                *changed = true;
            }
        }

        if (!fixtureComplete())
        {
            restoreFixtureTorrents();
            // category and tags of the ones just added
            resetTorrents(changed);
            *changed = true;
        }
    }

    // The preferences of before the first input, through the action that changes them.
    void resetPreferences()
    {
        Http::Request request = apiRequest(Http::METHOD_POST, u"app/setPreferences"_qs, {});
        request.headers[Http::HEADER_CONTENT_TYPE] = Http::CONTENT_TYPE_FORM_ENCODED;
        request.posts[u"json"_qs] = QString::fromUtf8(fixture->preferences);
        FUZZ_CHECK(fixture->webApp->handleRequest(request, endpoints()).statusCode == 200);
        fixture->preferencesChanged = false;
    }

    // Whatever an input changed of the session, its settings or RSS must not
    // carry over into the next input: a finding has to replay from its own
    // bytes.
    void resetSession()
    {
        bool changed = false;
        if (fixture->preferencesChanged)
        {
            resetPreferences();
            changed = true;
        }
        resetTorrents(&changed);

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

        // lets the engine's answers to those changes in, without waiting on a clock
        if (changed)
            QCoreApplication::processEvents();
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

// Allocation and free stacks in a report stay short: recording 30 frames of
// every allocation is a fifth of the run time. Replay a finding with
// ASAN_OPTIONS=malloc_context_size=30 for the full stacks.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=10";
}

// Defaults of this target, before the command line's own flags (which win):
// - leaks are looked for once, when the run ends: the engine's and Qt's
//   threads allocate at any moment, so after almost every input libFuzzer
//   would see more allocations than frees, replay the input and scan the
//   whole heap (most of the run time, and it gives that up after 1000
//   tries anyway);
// - the plain input schedule: the entropic one spends a fifth of the run
//   time weighing the thousands of features that every request reaches.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static char detectLeaks[] = "-detect_leaks=0";
    static char entropic[] = "-entropic=0";
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, {detectLeaks, entropic});
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();

    isolateProcess();
    FuzzSupport::silenceMessages();
    // the plain event dispatcher: GLib's costs a lock and a poll per call
    qputenv("QT_NO_GLIB", "1");
    FuzzSupport::startApplication("fuzz_webapi");
    fixture = new Fixture;
    FUZZ_CHECK(fixture->root.isValid());
    // a parent of -jobs, -workers or -fork runs no input: its children, in
    // its namespaces, need the folders it would close
    const bool isParent = std::any_of(args.cbegin(), (args.cend() - 1), [](const char *arg)
    {
        for (const char *flag : {"-jobs=", "-workers=", "-fork="})
        {
            const std::size_t length = std::strlen(flag);
            if ((std::strncmp(arg, flag, length) == 0) && (std::atoi(arg + length) > 0))
                return true;
        }
        return false;
    });
    if (!isParent)
        confineWrites(fixture->root.path(), *argc, *argv);
    startServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const Http::ConnectionEndpoints env = endpoints();

    // One web session per input: its first request starts it, the later
    // ones carry its cookie beside the input's own, the input's end logs it out.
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
        if (!cookie.isEmpty())
        {
            // the last SID is the one that counts
            const QString inputCookies = request.headers.value(u"cookie"_qs);
            request.headers[u"cookie"_qs] = inputCookies.isEmpty() ? cookie : (inputCookies + u"; " + cookie);
        }
        else
        {
            request.headers.remove(u"cookie"_qs);
        }
        // these change settings that app/preferences shows
        if (TRANSFER_SETTERS.contains(request.path))
            fixture->preferencesChanged = true;

        const Http::Response response = fixture->webApp->handleRequest(request, env);
        checkResponse(request.path, response);
        if (cookie.isEmpty())
            cookie = sessionCookie(response);
        QCoreApplication::processEvents();
    }

    if (!cookie.isEmpty())
        FUZZ_CHECK(fixture->webApp->handleRequest(apiRequest(Http::METHOD_POST, u"auth/logout"_qs, cookie), env).statusCode == 200);

    resetSession();
    // no event loop runs here to carry out deleteLater()
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
