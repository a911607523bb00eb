// The properties panel of the web UI in a real headless Chromium against
// the real program on 127.0.0.1, with a real seed: the browser steps are in
// frontend/properties.mjs. The seed trickles until the script reaches its
// download step, so that the seed stays among the torrent's peers however
// slowly the steps before run; its tracker and web seed point at closed
// loopback ports.

#include <csignal>

#include <libtorrent/peer_class.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDateTime>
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
#include "support/geoipfixtures.h"
#include "support/portreservation.h"
#include "support/torrentfixtures.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString SCRIPT = u"properties.mjs"_qs;
    const QString SNIPPET_NAME = u"<img src=x onerror=alert(1)>"_qs;
    const QString SNIPPET_FILE = u"multi/<img src=x onerror=alert(2)>.txt"_qs;
    const QList<TorrentFixtures::FileSpec> CONTENT {
        {u"multi/big.bin"_qs, 2 * 1024 * 1024}, {SNIPPET_FILE, 20000}, {u"multi/extras/skip.bin"_qs, 400000}};
    const int SEED_TRICKLE = 4 * 1024;
    const int SEED_FAST = 512 * 1024;

    // A started torrent in the profile, written through the program's own
    // resume store; its content is not there yet.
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

    // A seed of the content whose upload rate the test sets, also to peers
    // on the local network.
    struct SlowSeed
    {
        SlowSeed(const QByteArray &bytes, const QString &contentFolder)
            : session {TorrentFixtures::startLoopbackSession()}
        {
            setUploadLimit(SEED_TRICKLE);
            lt::add_torrent_params params;
            params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
            params.save_path = contentFolder.toStdString();
            params.flags |= lt::torrent_flags::seed_mode;
            handle = session->add_torrent(params);
        }

        void setUploadLimit(const int bytesPerSecond)
        {
            // peers on the local network are in a class of their own, unlimited by default
            lt::peer_class_info local = session->get_peer_class(lt::session::local_peer_class_id);
            local.upload_limit = bytesPerSecond;
            session->set_peer_class(lt::session::local_peer_class_id, local);
        }

        std::unique_ptr<lt::session> session;
        lt::torrent_handle handle;
    };
}

class TestFrontendProperties final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void propertiesPanel();
};

void TestFrontendProperties::initTestCase()
{
    Logger::createInstance();
    FWH_REQUIRE_BROWSER();
}

void TestFrontendProperties::cleanupTestCase()
{
    Logger::destroyInstance();
}

void TestFrontendProperties::propertiesPanel()
{
    ProfileFixture fixture {PROGRAM};
    const QString data = fixture.root() + u"/data"_qs;
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, data}}));
    QVERIFY(QDir().mkpath(data));
    // the seed's address has a country, so that the peer shows its flag
    const QString geoFolder = fixture.profileRoot() + u"/Fernwhistle/data/GeoDB"_qs;
    QVERIFY(QDir().mkpath(geoFolder));
    QString geoError;
    QVERIFY2(!GeoIPFixtures::write(geoFolder + u"/dbip-country-lite.mmdb"_qs, QDateTime::currentSecsSinceEpoch()
        , {{u"127.0.0.0/8"_qs, u"DE"_qs}}, u"Fixture-Country"_qs, &geoError).isEmpty(), qPrintable(geoError));

    const QString seedRoot = fixture.root() + u"/seed"_qs;
    TorrentFixtures::writeFiles(seedRoot, CONTENT);
    // nothing listens on either: the tracker does not work, the web seed gives nothing
    PortReservation closedTracker;
    PortReservation closedWebSeed;
    TorrentFixtures::TorrentOptions options;
    const QString trackerUrl = u"http://127.0.0.1:%1/announce"_qs.arg(closedTracker.port());
    const QString webSeed = u"http://127.0.0.1:%1/webseed/"_qs.arg(closedWebSeed.port());
    options.trackers = QStringList {trackerUrl};
    const QByteArray bytes = TorrentFixtures::createTorrent(seedRoot + u"/multi"_qs, options);
    storeDownloadingTorrent(fixture, bytes, data, trackerUrl, webSeed);
    SlowSeed seed {bytes, seedRoot};

    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    // "SEED": the seed offers itself to the program; "FAST": the seed
    // lifts its trickle; "EXISTS <path>": is there a file at that path
    // below the save path
    const auto onRequest = [&](const QByteArray &request) -> QByteArray
    {
        if (request == "SEED")
        {
            seed.handle.connect_peer({lt::make_address_v4("127.0.0.1"), fixture.torrentingPort()});
            return "OK";
        }
        if (request == "FAST")
        {
            seed.setUploadLimit(SEED_FAST);
            return "OK";
        }
        if (request.startsWith("EXISTS "))
            return QFile::exists(data + u'/' + QString::fromUtf8(request.mid(7))) ? "YES" : "NO";
        return {};
    };
    QVERIFY(BrowserScript::run(SCRIPT, {{u"FWH_TRACKER_URL"_qs, trackerUrl}, {u"FWH_WEB_SEED"_qs, webSeed}
        , {u"FWH_SEED_PORT"_qs, TorrentFixtures::listenPort(*seed.session)}, {u"FWH_TORRENT_NAME"_qs, SNIPPET_NAME}
        , {u"FWH_SNIPPET_FILE"_qs, SNIPPET_FILE}}, fixture, daemon, onRequest));
    fixture.stop(daemon, SIGTERM);

    // the rename reached the disk, and the wanted files are the seed's
    QVERIFY(QFile::exists(data + u"/multi/notes.txt"_qs));
    QVERIFY(!QFile::exists(data + u'/' + SNIPPET_FILE));
    QCOMPARE(AppFrameTest::readFile(data + u"/multi/notes.txt"_qs), AppFrameTest::readFile(seedRoot + u'/' + SNIPPET_FILE));
    QCOMPARE(AppFrameTest::readFile(data + u"/multi/big.bin"_qs), AppFrameTest::readFile(seedRoot + u"/multi/big.bin"_qs));
}

QTEST_GUILESS_MAIN(TestFrontendProperties)
#include "tst_frontendproperties.moc"
