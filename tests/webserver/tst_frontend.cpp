// The web UI in a real headless Chromium (driven by playwright-core) against
// the real program on 127.0.0.1. The browser steps are in
// frontend/mainwindow.mjs; this program starts the daemon with its fixture
// torrents and answers the script's requests to stop and start it.

#include <csignal>

#include <libtorrent/torrent_info.hpp>

#include <QDir>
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

class TestFrontend final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void login();
    void recoversAfterRestart();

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

QTEST_GUILESS_MAIN(TestFrontend)
#include "tst_frontend.moc"
