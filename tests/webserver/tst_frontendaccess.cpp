// The web UI for clients other than a scripted mouse user, in a real
// headless Chromium (playwright-core) against the real program on
// 127.0.0.1: a browser without JavaScript at the login page, the
// accessibility tree and keyboard of the main window, and its modal windows
// and menus from the keyboard alone. The browser steps are in
// frontend/access.mjs.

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
    const QString SCRIPT = u"access.mjs"_qs;
    const QStringList NAMES {u"gamma three"_qs, u"alpha one"_qs, u"beta two"_qs};

    // Paused torrents of one file each, written through the program's own
    // resume store.
    void writeTorrents(ProfileFixture &fixture)
    {
        const QString data = fixture.root() + u"/data"_qs;
        QDir().mkpath(data);
        BitTorrent::BencodeResumeDataStorage store {Path(fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};
        for (int i = 0; i < NAMES.size(); ++i)
        {
            const QString file = u"content-%1.bin"_qs.arg(i);
            TorrentFixtures::writeFiles(data, {{file, 20000 + i}});
            const QByteArray bytes = TorrentFixtures::createTorrent(data + u'/' + file);
            StoredTorrentParams params;
            params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
                lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
            params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
            params.ltAddTorrentParams.save_path = data.toStdString();
            params.savePath = Path(data);
            params.name = NAMES.at(i);
            params.stopped = true;
            store.store(BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes)), params);
        }
    }
}

class TestFrontendAccess final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginWithoutScripts();
    void accessibilityTree_data();
    void accessibilityTree();
};

void TestFrontendAccess::initTestCase()
{
    Logger::createInstance();
    FWH_REQUIRE_BROWSER();
}

void TestFrontendAccess::cleanupTestCase()
{
    Logger::destroyInstance();
}

void TestFrontendAccess::loginWithoutScripts()
{
    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings());
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(BrowserScript::run(SCRIPT, {{u"FWH_MODE"_qs, u"noscript"_qs}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
    // the password reached no log line either
    QVERIFY(!AppFrameTest::readFile(fixture.logFile()).contains(AppFrameTest::PASSWORD.toUtf8()));
}

void TestFrontendAccess::accessibilityTree_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("transfer list") << u"access"_qs;
    QTest::newRow("windows and menus") << u"dialogs"_qs;
}

void TestFrontendAccess::accessibilityTree()
{
    QFETCH(QString, mode);

    ProfileFixture fixture {PROGRAM};
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}
        , {u"Preferences/WebUI/LocalHostAuth"_qs, false}}));
    writeTorrents(fixture);
    QProcess daemon;
    fixture.start(daemon);
    QVERIFY(fixture.waitUntilWebUI(daemon));

    QVERIFY(BrowserScript::run(SCRIPT, {{u"FWH_MODE"_qs, mode}, {u"FWH_NAMES"_qs, NAMES.join(u'|')}}, fixture, daemon));
    fixture.stop(daemon, SIGTERM);
}

QTEST_GUILESS_MAIN(TestFrontendAccess)
#include "tst_frontendaccess.moc"
