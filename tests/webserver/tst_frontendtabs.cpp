// The Search and RSS tabs of the web UI in a real headless Chromium
// (driven by playwright-core) against the real program on 127.0.0.1: feeds
// served by a loopback HTTP server, fixture search plug-ins run by the
// program. The browser steps are in frontend/rss.mjs and frontend/search.mjs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/apiprogram.h"
#include "support/appframeprogram.h"
#include "support/browserscript.h"
#include "support/recordingserver.h"
#include "support/rssfixtures.h"
#include "support/torrentfixtures.h"

using AppFrameTest::ProfileFixture;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // The source directory macro is joined to the path while compiling, by adjacent string
    // literals, so it has to expand to a quoted literal and not to an expression.
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins/");
    const QString HELD_PLUGIN = QStringLiteral(FWH_TEST_SOURCE_DIR "/webserver/data/plugins/heldresults.py");

    // An article whose title and description try to run script three ways.
    QByteArray hostileFeed()
    {
        // Each alert carries its own text, so a dialog that does open tells which element ran. The
        // first script also sets window.fwhRan, a trace that stays in the page without a dialog.
        // The bold text and the fine link pair harmless content with event handlers.
        const QByteArray description =
            "<p>before</p><script>window.fwhRan = 1; alert('script')</script>"
            "<b onclick=\"alert('click')\" onmouseover=\"alert('over')\">bold</b>"
            "<img src=\"x\" onerror=\"alert('img')\">"
            "<a id=\"bad\" href=\"javascript:alert('link')\">evil link</a>"
            "<a href=\" JaVaScRiPt:alert('spaced')\">spaced link</a>"
            "<a href=\"data:text/html,<script>alert(1)</script>\">data link</a>"
            "<a href=\"http://127.0.0.1:9/fine\" onclick=\"alert('a')\">fine link</a>"
            "<svg><script>alert('svg')</script></svg><iframe src=\"javascript:alert('frame')\"></iframe>";
        // The title is entity-escaped, so after XML parsing it is plain text that looks like
        // markup. The description sits in CDATA and keeps its tags as they are; it must not
        // contain "]]>", which would end the section early.
        return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Hostile</title>\n"
               "<item><title>&lt;img src=x onerror=alert(1)&gt;Hostile &lt;script&gt;alert(2)&lt;/script&gt;</title>"
               "<guid>h0</guid><link>javascript:alert('title')</link>"
               "<pubDate>Mon, 01 Jan 2024 10:00:00 +0000</pubDate>"
               "<description><![CDATA[" + description + "]]></description></item>\n"
               "</channel></rss>\n";
    }
}

// The two tests share nothing but the logger: each builds its own program and profile, so they can
// run alone or in any order.
class TestFrontendTabs final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rss();
    void search();
};

void TestFrontendTabs::initTestCase()
{
    Logger::createInstance();
    FWH_REQUIRE_BROWSER();
}

void TestFrontendTabs::cleanupTestCase()
{
    Logger::destroyInstance();
}

void TestFrontendTabs::rss()
{
    // Declared before the server, so it is destroyed after it: the folder stays on disk for as
    // long as the server may read from it.
    QTemporaryDir www;
    QVERIFY(www.isValid());
    RecordingServer server;
    // The server starts while the folder is still empty, because the feed written below has to
    // name the port that is known only from here on.
    QVERIFY(server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/feeds/data/feedserver.py"), www.path()}));
    const QString base = u"http://127.0.0.1:%1/"_qs.arg(server.port());

    // the matching article's enclosure is a real torrent on the same server
    const QString content = www.path() + u"/content"_qs;
    QDir().mkpath(content);
    TorrentFixtures::writeFiles(content, {{u"Show.S01E01.bin"_qs, 40000}});
    QVERIFY(AppFrameTest::writeFile(www.path() + u"/show1.torrent"_qs
        , TorrentFixtures::createTorrent(content + u"/Show.S01E01.bin"_qs)));
    // Two articles, of which the rule should pick one. The file behind the second link is never
    // written; the test later checks that nobody asked for it.
    QVERIFY(AppFrameTest::writeFile(www.path() + u"/shows.xml"_qs, RSSFixtures::feedWithEnclosures(
        {{u"Show S01E01"_qs, base + u"show1.torrent"_qs}, {u"Other Thing 1"_qs, base + u"other.torrent"_qs}}, u"Shows"_qs)));
    QVERIFY(AppFrameTest::writeFile(www.path() + u"/hostile.xml"_qs, hostileFeed()));

    APIProgram program {PROGRAM};
    ProfileFixture &fixture = program.fixture();
    // Has to come before the start, so that the program reads these settings as it comes up.
    // Torrents are added paused, which keeps the rule's download from turning into a real
    // transfer.
    QVERIFY(fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, QString(fixture.root() + u"/data")}
        , {u"BitTorrent/Session/AddTorrentPaused"_qs, true}
        , {u"RSS/Session/EnableProcessing"_qs, true}, {u"RSS/AutoDownloader/EnableProcessing"_qs, true}}));
    QVERIFY(program.start());

    // The script makes the feeds and the rule through the web UI; this side passes in the two
    // addresses and afterwards judges by what the server was asked for.
    QVERIFY(BrowserScript::run(u"rss.mjs"_qs, {{u"FWH_FEED_URL"_qs, QString(base + u"shows.xml")}
        , {u"FWH_HOSTILE_URL"_qs, QString(base + u"hostile.xml")}}, fixture, program.process()));
    // the rule's torrent was fetched from the feed's server
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().contains(u"/show1.torrent"_qs), 5000);
    // Looked at after the matching request has been seen, when the rule has already acted on the
    // feed; before that, a missing request would prove little.
    QVERIFY(!server.requests().contains(u"/other.torrent"_qs));
    QVERIFY(program.stop());
}

void TestFrontendTabs::search()
{
    APIProgram program {PROGRAM};
    // "RELEASE": the held plug-in sends the rest of its results
    const QString gate = program.fixture().root() + u"/results.gate"_qs;
    // A named pipe serves as the gate: opening one end waits for the other, so no polling or
    // sleeping is needed in the plug-in. mkfifo also fails if the path exists, which a fresh
    // profile rules out.
    QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // A process gets its environment when it is launched, so the gate's path has to be in place
    // before the start.
    program.fixture().env().insert(u"FWH_RESULTS_GATE"_qs, gate);
    QVERIFY(program.start());

    const auto onRequest = [&gate](const QByteArray &request) -> QByteArray
    {
        if (request != "RELEASE")
            return {};
        // opens once the plug-in waits at the other end
        int fd = -1;
        const bool opened = QTest::qWaitFor([&]
        {
            // With O_NONBLOCK, opening a pipe for writing fails at once while nobody has it open
            // for reading. The wait therefore retries for up to 10 seconds and keeps the event
            // loop turning, where a blocking open would freeze this thread.
            fd = ::open(QFile::encodeName(gate).constData(), (O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return fd >= 0;
        }, 10000);
        // Nothing is written: the open itself releases a reader waiting in its own open, and the
        // close then gives it end of file.
        if (opened)
            ::close(fd);
        return opened ? QByteArray("OK") : QByteArray("FAILED");
    };
    QVERIFY(BrowserScript::run(u"search.mjs"_qs, {{u"FWH_PLUGIN_FILE"_qs, QString(HELD_PLUGIN)}
        , {u"FWH_SLOW_PLUGIN_FILE"_qs, QString(PLUGINS + u"sleeper.py")}
        , {u"FWH_UNSUPPORTED_PLUGIN_FILE"_qs, QString(PLUGINS + u"noimport.py")}}, program.fixture(), program.process(), onRequest));
    QVERIFY(program.stop());
}

QTEST_GUILESS_MAIN(TestFrontendTabs)
#include "tst_frontendtabs.moc"
