// Torrents given by http URL: a real session and download manager against
// the recording loopback server, which serves torrent files and redirects.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/misc.h"
#include "netservices/downloadmanager.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/recordingserver.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;
using namespace SessionFixture;

namespace
{
    const QString MAGNET_HASH = u"0123456789abcdef0123456789abcdef01234567"_qs;

    QString redirectTo(const QString &target)
    {
        return u"/redirect-to?"_qs + QString::fromLatin1(QUrl::toPercentEncoding(target));
    }
}

class TestSessionUrlAdds final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_downloads;
    RecordingServer m_server;
    TorrentInfo m_info;

    QString url(const QString &path) const
    {
        return u"http://127.0.0.1:%1%2"_qs.arg(QString::number(m_server.port()), path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_downloads = startServices(m_root.path());
        Net::DownloadManager::createInstance();

        const QString files = m_root.path() + u"/files"_qs;
        QVERIFY(QDir().mkpath(files));
        const QByteArray torrentData = makeTorrent(m_root.path() + u"/content"_qs, u"from url"_qs
            , {{u"a.bin"_qs, 40000}, {u"b.bin"_qs, 20000}});
        QVERIFY(writeFile(Path(files + u"/a.torrent"_qs), torrentData));
        m_info = torrentInfo(torrentData);
        QVERIFY(m_info.isValid());
        QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py"), files}));
    }

    void cleanupTestCase()
    {
        Session::destroyInstance();
        Net::DownloadManager::destroyInstance();
        SessionTestServices::stop();
    }

    void init()
    {
        applyLoopbackSettings(m_downloads);
        QVERIFY(startSession());
        m_server.clear();
    }

    void cleanup()
    {
        endSession(m_downloads);
    }

    // The record given with the URL is the one the torrent is added with.
    void torrentFile()
    {
        const QString source = url(u"/files/a.torrent"_qs);
        QSignalSpy added {session(), &Session::torrentAdded};
        QSignalSpy finished {session(), &Session::downloadFromUrlFinished};
        QSignalSpy failed {session(), &Session::downloadFromUrlFailed};
        const int logStart = lastLogId();

        AddTorrentParams params;
        params.savePath = Path(m_root.path() + u"/elsewhere"_qs);
        params.category = u"films"_qs;
        params.addPaused = true;
        QVERIFY(session()->addTorrent(source, params));
        // nothing is added before the download has ended
        QCOMPARE(session()->torrentsCount(), 0);
        QCOMPARE(logMessages(logStart, Log::NORMAL).value(0)
            , u"Downloading torrent, please wait... Source: \"%1\""_qs.arg(source));

        QVERIFY(added.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), source);
        QCOMPARE(failed.count(), 0);
        const Torrent *torrent = session()->findTorrent(m_info.infoHash());
        QVERIFY(torrent);
        QCOMPARE(torrent->name(), u"from url"_qs);
        QCOMPARE(torrent->savePath(), params.savePath);
        QCOMPARE(torrent->category(), u"films"_qs);
        QVERIFY(torrent->isPaused());
        QCOMPARE(m_server.requests(), QStringList {u"/files/a.torrent"_qs});
    }

    void redirectToMagnet()
    {
        const QString magnet = u"magnet:?xt=urn:btih:%1&dn=Named%20by%20link"_qs.arg(MAGNET_HASH);
        const QString source = url(redirectTo(magnet));
        QSignalSpy added {session(), &Session::torrentAdded};
        QSignalSpy finished {session(), &Session::downloadFromUrlFinished};

        AddTorrentParams params;
        params.category = u"linked"_qs;
        params.addPaused = true;
        QVERIFY(session()->addTorrent(source, params));
        QVERIFY(added.wait(20000));
        const Torrent *torrent = added.at(0).at(0).value<Torrent *>();
        QCOMPARE(torrent->infoHash().v1().toString(), MAGNET_HASH);
        QCOMPARE(torrent->name(), u"Named by link"_qs);
        QCOMPARE(torrent->category(), u"linked"_qs);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), source);
        // the link itself is never fetched
        QCOMPARE(m_server.requests().size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("namesSource");
        // the download's own line, for one stopped at its limit
        QTest::addColumn<QString>("stopped");

        const bool sourceLine = true;
        const QString overLimit = u"The file size (%1) exceeds the download limit (%2)"_qs
            .arg(Utils::Misc::formatSize(104857601), Utils::Misc::formatSize(104857600));
        QTest::newRow("redirect to file:") << u"/to-file"_qs
            << u"Redirection to an unsupported URL scheme: file"_qs << sourceLine << QString();
        QTest::newRow("not found") << u"/missing.torrent"_qs
            << u"The remote content was not found at the server (404)"_qs << sourceLine << QString();
        QTest::newRow("over the limit") << u"/announce/104857601"_qs << overLimit << sourceLine
            << u"Stopped the download of \"%1\": %2"_qs.arg(url(u"/announce/104857601"_qs), overLimit);
        QTest::newRow("invalid magnet") << redirectTo(u"magnet:?xt=urn:btih:nothex"_qs)
            << u"The URL redirected to an invalid magnet link"_qs << sourceLine << QString();
        // the loader's own text, whatever it says
        QTest::newRow("not a torrent") << u"/length/100"_qs << QString()
            << false << QString();
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(bool, namesSource);
        QFETCH(QString, stopped);

        const QString source = url(path);
        QSignalSpy finished {session(), &Session::downloadFromUrlFinished};
        QSignalSpy failed {session(), &Session::downloadFromUrlFailed};
        const int logStart = lastLogId();

        QVERIFY(session()->addTorrent(source));
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(0).toString(), source);
        const QString given = failed.at(0).at(1).toString();
        if (reason.isEmpty())
            QVERIFY(!given.isEmpty());
        else
            QCOMPARE(given, reason);
        const QString logged = namesSource
            ? u"Failed to load torrent. Source: \"%1\". Reason: \"%2\""_qs.arg(source, given)
            : u"Failed to load torrent. Reason: \"%1\""_qs.arg(given);
        const QStringList expected = stopped.isEmpty() ? QStringList {logged} : QStringList {stopped, logged};
        QCOMPARE(logMessages(logStart, Log::WARNING), expected);

        QCOMPARE(finished.count(), 0);
        QCOMPARE(session()->torrentsCount(), 0);
        // A failed download is never tried as a local file.
        QVERIFY(!logMessages(logStart, Log::WARNING).join(u'\n').contains(u"No such file"_qs));
    }

    // Credentials in the URL reach the server but never the log.
    void credentialsStayOutOfTheLog()
    {
        const QString source = u"http://someone:hunter2@127.0.0.1:%1/to-file"_qs.arg(m_server.port());
        QSignalSpy failed {session(), &Session::downloadFromUrlFailed};
        const int logStart = lastLogId();

        QVERIFY(session()->addTorrent(source));
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(0).toString(), source);
        const QStringList lines = logMessages(logStart, Log::NORMAL) + logMessages(logStart, Log::WARNING);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines.join(u'\n').contains(u"hunter2"_qs), qPrintable(lines.join(u'\n')));
        QVERIFY(lines.join(u'\n').contains(u"http://127.0.0.1:%1/to-file"_qs.arg(m_server.port())));
    }
};

QTEST_GUILESS_MAIN(TestSessionUrlAdds)
#include "tst_sessionurladds.moc"
