// The real program given torrents by http URL on its command line: the
// recording loopback server serves the torrent file and the redirects, a
// bare engine on 127.0.0.1 seeds the content.

#include <csignal>

#include <QDir>
#include <QTest>
#include <QUrl>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/programseeding.h"
#include "support/recordingserver.h"
#include "support/sessionfixture.h"
#include "support/torrentfixtures.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // Polls the log until an entry equals the whole line; every part of the text, quotes and URL
    // included, has to match.
    bool waitForLogLine(const ProfileFixture &fixture, const QString &line, const int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return logLines(readFile(fixture.logFile())).contains(line); }, timeout);
    }
}

class TestProgramUrlAdds final : public QObject
{
    Q_OBJECT

private slots:
    void urlsOnTheCommandLine()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        const QString contentFolder = fixture.root() + u"/seed"_qs;
        const QString filesFolder = fixture.root() + u"/served"_qs;
        const QString downloads = fixture.root() + u"/downloads"_qs;
        QVERIFY(QDir().mkpath(contentFolder));
        QVERIFY(QDir().mkpath(filesFolder));
        TorrentFixtures::writeFiles(contentFolder, {{u"payload.bin"_qs, 2 * 1024 * 1024}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(contentFolder + u"/payload.bin"_qs);
        QVERIFY(writeFile(filesFolder + u"/a.torrent"_qs, torrentData));

        RecordingServer server;
        // The server has to be started before any address is built below, since its port is part
        // of each one.
        QVERIFY(server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py"), filesFolder}));
        SessionFixture::Seeder seeder;
        QVERIFY(seeder.start(torrentData, contentFolder));

        const auto url = [&server](const QString &path)
        {
            return u"http://127.0.0.1:%1%2"_qs.arg(QString::number(server.port()), path);
        };
        const QString torrentUrl = url(u"/files/a.torrent"_qs);
        const QString magnet = u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=by%20redirect"_qs;
        // The magnet link is encoded whole, so that its own "?" and "&" do not read as parts of
        // the outer address. Its "by%20redirect" becomes "by%2520redirect", and decoding once
        // gives the link back unchanged.
        const QString magnetUrl = url(u"/redirect-to?"_qs + QString::fromLatin1(QUrl::toPercentEncoding(magnet)));
        const QString fileUrl = url(u"/to-file"_qs);

        QProcess proc;
        fixture.start(proc, {(u"--save-path="_qs + downloads), torrentUrl, magnetUrl, fileUrl});
        QVERIFY(fixture.waitUntilWebUI(proc));

        // All three downloads are logged under the address given on the command line, not under
        // the target of a redirect.
        for (const QString &source : {torrentUrl, magnetUrl, fileUrl})
            QVERIFY(waitForLogLine(fixture, u"(N) Downloading torrent, please wait... Source: \"%1\""_qs.arg(source)));
        QVERIFY(waitForLogLine(fixture, u"(N) Added new torrent. Torrent: \"payload.bin\""_qs));
        QVERIFY(waitForLogLine(fixture, u"(N) Added new torrent. Torrent: \"by redirect\""_qs));
        // The failure too names the original http address; the refused scheme appears in the
        // reason.
        QVERIFY(waitForLogLine(fixture, u"(W) Failed to load torrent. Source: \"%1\". Reason: \"%2\""_qs
            .arg(fileUrl, u"Redirection to an unsupported URL scheme: file"_qs)));

        // The magnet torrent has no seeder here, so the test waits for the payload alone. The
        // condition rereads the log each time it is asked.
        QVERIFY(ProgramSeeding::offerUntil(seeder.handle, fixture.torrentingPort(), [&]
        {
            return logLines(readFile(fixture.logFile())).contains(u"(N) Torrent download finished. Torrent: \"payload.bin\""_qs);
        }));
        QCOMPARE(readFile(downloads + u"/payload.bin"_qs), readFile(contentFolder + u"/payload.bin"_qs));

        // Nothing was fetched but the torrent file and the two redirects;
        // file: got nothing, neither as a download nor as a local path.
        QStringList requests = server.requests();
        // The three downloads may reach the server in any order. Sorting puts "/files/a.torrent"
        // before the paths starting with "/r" and "/t", so first() is predictable.
        requests.sort();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.first(), u"/files/a.torrent"_qs);
        // Two additions for three addresses: the payload and the magnet link were added, the
        // redirect to file: was not.
        QCOMPARE(logLines(readFile(fixture.logFile())).filter(u"Added new torrent"_qs).size(), 2);

        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProgramUrlAdds)
#include "tst_programurladds.moc"
