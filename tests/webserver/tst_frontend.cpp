// The web UI in a real headless Chromium (driven by playwright-core) against
// the real program on 127.0.0.1. The browser steps are in
// frontend/mainwindow.mjs; this program starts the daemon with its fixture
// torrents and answers the script's requests to stop and start it.

#include <csignal>

#include <libtorrent/session.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/storedtorrentparams.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "support/appframeprogram.h"
#include "support/browserscript.h"
#include "support/portreservation.h"
#include "support/torrentfixtures.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString SCRIPT = u"mainwindow.mjs"_qs;

    struct Fixture
    {
        QString name;
        QString category;
    };

    const QList<Fixture> FIXTURES {
        {u"with-category"_qs, u"c1"_qs}, {u"<img src=x onerror=alert(1)>"_qs, {}}, {u"plain b"_qs, {}}, {u"plain a"_qs, {}}};

    // The profile holds paused torrents, written through the program's own
    // resume store.
    void writeFixtures(ProfileFixture &fixture)
    {
        const QString data = fixture.root() + u"/data"_qs;
        QDir().mkpath(data);
        BitTorrent::BencodeResumeDataStorage store {Path(fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};
        int n = 0;
        for (const Fixture &f : FIXTURES)
        {
            const QString file = u"content-%1.bin"_qs.arg(n++);
            TorrentFixtures::writeFiles(data, {{file, 20000 + n}});
            QByteArray bytes = TorrentFixtures::createTorrent(data + u'/' + file);
            StoredTorrentParams params;
            params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
                lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
            params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
            params.ltAddTorrentParams.save_path = data.toStdString();
            params.savePath = Path(data);
            params.name = f.name;
            params.category = f.category;
            params.stopped = true;
            const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
            store.store(id, params);
        }
    }
}

// The properties panel's fixture: one multi-file torrent, downloading from
// a slow seed so that the seed stays among its peers for a while, with a
// tracker and a web seed on closed loopback ports.
namespace
{
    const QString PROPERTIES_SCRIPT = u"properties.mjs"_qs;
    const QString SNIPPET_NAME = u"<img src=x onerror=alert(1)>"_qs;
    const QString SNIPPET_FILE = u"multi/<img src=x onerror=alert(2)>.txt"_qs;
    const QList<TorrentFixtures::FileSpec> CONTENT {
        {u"multi/big.bin"_qs, 2 * 1024 * 1024}, {SNIPPET_FILE, 20000}, {u"multi/extras/skip.bin"_qs, 400000}};
    const int SEED_UPLOAD_LIMIT = 100 * 1024;

    void storeDownloadingTorrent(ProfileFixture &fixture, const QByteArray &bytes, const QString &savePath
        , const QString &tracker, const QString &webSeed)
    {
        BitTorrent::BencodeResumeDataStorage store {Path(fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};
        StoredTorrentParams params;
        params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
            lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
        params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
        params.ltAddTorrentParams.save_path = savePath.toStdString();
        // the program keeps the trackers and web seeds of its resume data, not those of the file
        params.ltAddTorrentParams.trackers = {tracker.toStdString()};
        params.ltAddTorrentParams.url_seeds = {webSeed.toStdString()};
        params.savePath = Path(savePath);
        params.name = SNIPPET_NAME;
        const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
        store.store(id, params);
    }
}

class TestFrontend final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void login();
    void recoversAfterRestart();
    void propertiesPanel();

};

void TestFrontend::initTestCase()
{
    Logger::createInstance();
    FWH_REQUIRE_BROWSER();
}

void TestFrontend::cleanupTestCase()
{
    Logger::destroyInstance();
}

void TestFrontend::login()
{
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}}));
    writeFixtures(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(BrowserScript::run(SCRIPT, {{u"FWH_MODE"_qs, u"login"_qs}, {u"FWH_TORRENT_COUNT"_qs, FIXTURES.size()}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

void TestFrontend::recoversAfterRestart()
{
    // no login on the local host, so that the page needs no new session
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}
        , {u"Preferences/WebUI/LocalHostAuth"_qs, false}}));
    writeFixtures(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(BrowserScript::run(SCRIPT, {{u"FWH_MODE"_qs, u"restart"_qs}, {u"FWH_TORRENT_COUNT"_qs, FIXTURES.size()}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

void TestFrontend::propertiesPanel()
{
    ProfileFixture fixture {PROGRAM};
    const QString data = fixture.root() + u"/data"_qs;
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, data}}));
    QVERIFY(QDir().mkpath(data));

    const QString seedRoot = fixture.root() + u"/seed"_qs;
    TorrentFixtures::writeFiles(seedRoot, CONTENT);
    // nothing listens on either: the tracker does not work, the web seed gives nothing
    PortReservation closedTracker;
    PortReservation closedWebSeed;
    TorrentFixtures::TorrentOptions options;
    const QString trackerUrl = u"http://127.0.0.1:%1/announce"_qs.arg(closedTracker.port());
    const QString webSeed = u"http://127.0.0.1:%1/webseed/"_qs.arg(closedWebSeed.port());
    options.trackers = {trackerUrl};
    const QByteArray bytes = TorrentFixtures::createTorrent(seedRoot + u"/multi"_qs, options);
    storeDownloadingTorrent(fixture, bytes, data, trackerUrl, webSeed);

    std::unique_ptr<lt::session> seedSession = TorrentFixtures::startLoopbackSession();
    // peers on the local network are in a class of their own, unlimited by default
    lt::peer_class_info local = seedSession->get_peer_class(lt::session::local_peer_class_id);
    local.upload_limit = SEED_UPLOAD_LIMIT;
    seedSession->set_peer_class(lt::session::local_peer_class_id, local);
    lt::add_torrent_params seedParams;
    seedParams.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
    seedParams.save_path = seedRoot.toStdString();
    seedParams.flags |= lt::torrent_flags::seed_mode;
    const lt::torrent_handle seed = seedSession->add_torrent(seedParams);

    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    // "SEED": the seed offers itself to the program; "EXISTS <path>": is
    // there a file at that path below the save path
    const auto onRequest = [&](const QByteArray &request) -> QByteArray
    {
        if (request == "SEED")
        {
            seed.connect_peer({lt::make_address_v4("127.0.0.1"), fixture.torrentingPort()});
            return "OK";
        }
        if (request.startsWith("EXISTS "))
            return QFile::exists(data + u'/' + QString::fromUtf8(request.mid(7))) ? "YES" : "NO";
        return {};
    };
    QVERIFY(BrowserScript::run(PROPERTIES_SCRIPT, {{u"FWH_TRACKER_URL"_qs, trackerUrl}, {u"FWH_WEB_SEED"_qs, webSeed}
        , {u"FWH_SEED_PORT"_qs, TorrentFixtures::listenPort(*seedSession)}, {u"FWH_TORRENT_NAME"_qs, SNIPPET_NAME}, {u"FWH_SNIPPET_FILE"_qs, SNIPPET_FILE}}, fixture, daemon, onRequest));
    fixture.stop(daemon, SIGTERM);

    // the rename reached the disk, and the other files are the seed's
    QVERIFY(QFile::exists(data + u"/multi/notes.txt"_qs));
    QVERIFY(!QFile::exists(data + u'/' + SNIPPET_FILE));
    QFile big {data + u"/multi/big.bin"_qs};
    QVERIFY(big.open(QIODevice::ReadOnly));
    QCOMPARE(big.readAll(), TorrentFixtures::contentBytes(CONTENT[0].size, 0));
}

QTEST_GUILESS_MAIN(TestFrontend)
#include "tst_frontend.moc"
