// The web UI in a real headless Chromium (driven by playwright-core) against
// the real program on 127.0.0.1. The browser steps are in
// frontend/mainwindow.mjs; this program starts the daemon with its fixture
// torrents and answers the script's requests to stop and start it.

#include <csignal>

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
#include "support/loopbackseed.h"
#include "support/torrentfixtures.h"

using AppFrameTest::LoopbackSeed;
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

    // A multi-file torrent of generated content, seeded from its folder.
    struct SeededTorrent
    {
        QString name;
        QList<TorrentFixtures::FileSpec> files;
        QByteArray data;
        QString magnet;
    };

    SeededTorrent makeSeededTorrent(const QString &seedFolder, const QString &name, const QList<TorrentFixtures::FileSpec> &files)
    {
        SeededTorrent torrent {name, files, {}, {}};
        TorrentFixtures::writeFiles(seedFolder + u'/' + name, files);
        torrent.data = TorrentFixtures::createTorrent(seedFolder + u'/' + name);
        const lt::torrent_info info {lt::span<const char>(torrent.data.constData(), torrent.data.size()), lt::from_span};
        const lt::sha1_hash v1 = info.info_hashes().v1;
        torrent.magnet = u"magnet:?xt=urn:btih:%1&dn=%2"_qs
            .arg(QString::fromLatin1(QByteArray(v1.data(), static_cast<int>(v1.size())).toHex()), name);
        return torrent;
    }

    // "OK" when every file of the torrent lies below folder with the seed's
    // bytes, else the first difference.
    QByteArray compareContent(const SeededTorrent &torrent, const QString &seedFolder, const QString &folder)
    {
        for (const TorrentFixtures::FileSpec &file : torrent.files)
        {
            const QString relative = torrent.name + u'/' + file.relativePath;
            QFile downloaded {folder + u'/' + relative};
            if (!downloaded.open(QIODevice::ReadOnly))
                return "MISSING " + relative.toUtf8();
            if (downloaded.readAll() != AppFrameTest::readFile(seedFolder + u'/' + relative))
                return "DIFFERENT " + relative.toUtf8();
        }
        return "OK";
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
    void torrentDialogs();
    void torrentMenus();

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

// The torrent dialogs and context menus against a real seeder: add by
// upload and by links (and through the magnet handler's fragment), watch the
// download finish, pause, resume, move, categorise and remove with files.
void TestFrontend::torrentDialogs()
{
    ProfileFixture fixture {PROGRAM};
    const QString defaultSavePath = fixture.root() + u"/default"_qs;
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, defaultSavePath}
        , {u"Preferences/WebUI/LocalHostAuth"_qs, false}}));
    const QString seedFolder = fixture.root() + u"/seed"_qs;
    const SeededTorrent alpha = makeSeededTorrent(seedFolder, u"alpha"_qs
        , {{u"a.bin"_qs, 700000}, {u"sub/b.bin"_qs, 300001}, {u"sub/deeper/c.txt"_qs, 4097}});
    const SeededTorrent beta = makeSeededTorrent(seedFolder, u"beta"_qs, {{u"one.bin"_qs, 50000}, {u"two.bin"_qs, 60000}});
    // nobody seeds this one: the magnet handler only has to add it
    const SeededTorrent gamma = makeSeededTorrent(fixture.root() + u"/unseeded"_qs, u"gamma"_qs, {{u"g.bin"_qs, 1000}});
    const QString torrentFile = fixture.root() + u"/alpha.torrent"_qs;
    QVERIFY(AppFrameTest::writeFile(torrentFile, alpha.data));

    const QString savePath = fixture.root() + u"/downloads"_qs;
    const QString movedPath = fixture.root() + u"/moved"_qs;
    const QString linkPath = fixture.root() + u"/links"_qs;

    LoopbackSeed alphaSeed {alpha.data, seedFolder};
    LoopbackSeed betaSeed {beta.data, seedFolder};

    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    const auto onRequest = [&](const QByteArray &request) -> QByteArray
    {
        if (request == "OFFER")
        {
            alphaSeed.offer(fixture);
            betaSeed.offer(fixture);
            return "OFFERED";
        }
        if (request == "VERIFY_DOWNLOADED")
            return compareContent(alpha, seedFolder, savePath);
        if (request == "VERIFY_MOVED")
        {
            if (QDir(savePath + u"/alpha"_qs).exists())
                return "STILL_AT_OLD_PLACE";
            return compareContent(alpha, seedFolder, movedPath);
        }
        if (request == "VERIFY_DELETED")
            return QDir(movedPath + u"/alpha"_qs).exists() ? "STILL_THERE" : "OK";
        return {};
    };

    QVERIFY(BrowserScript::run(u"torrentdialogs.mjs"_qs, {
        {u"FWH_TORRENT_FILE"_qs, torrentFile}, {u"FWH_SAVE_PATH"_qs, savePath}, {u"FWH_MOVE_PATH"_qs, movedPath}
        , {u"FWH_LINK_PATH"_qs, linkPath}, {u"FWH_MAGNET"_qs, beta.magnet}, {u"FWH_FRAGMENT_MAGNET"_qs, gamma.magnet}
        }, fixture, daemon, onRequest));
    fixture.stop(daemon, SIGTERM);

    // kept by the plain removal: only the torrent with "also delete files" lost them
    QCOMPARE(compareContent(beta, seedFolder, linkPath), QByteArray("OK"));
}

// The context menus' toggles, limits, queue and export, and the menus of the
// category, tag and tracker groups, on the paused fixture torrents.
void TestFrontend::torrentMenus()
{
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}
        , {u"Preferences/WebUI/LocalHostAuth"_qs, false}, {u"BitTorrent/Session/QueueingSystemEnabled"_qs, true}}));
    writeFixtures(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(BrowserScript::run(u"torrentmenus.mjs"_qs, {{u"FWH_TORRENT_COUNT"_qs, FIXTURES.size()}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

QTEST_GUILESS_MAIN(TestFrontend)
#include "tst_frontend.moc"
