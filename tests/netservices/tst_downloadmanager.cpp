#include <algorithm>

#include <QFile>
#include <QPointer>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/preferences.h"
#include "netservices/downloadmanager.h"
#include "support/logprobe.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"

using Net::DownloadHandler;
using Net::DownloadManager;
using Net::DownloadRequest;
using Net::DownloadResult;
using Net::DownloadStatus;

namespace
{
    // Runs a download and waits for its one result.
    struct Job
    {
        explicit Job(const DownloadRequest &request)
            : handler {DownloadManager::instance()->download(request)}
        {
            QObject::connect(handler, &DownloadHandler::finished, handler
                , [this](const DownloadResult &r) { results.append(r); });
        }

        bool wait(const int timeoutMs = 10000)
        {
            return QTest::qWaitFor([this]() { return !results.isEmpty(); }, timeoutMs);
        }

        DownloadResult result() const
        {
            return results.value(0);
        }

        QPointer<DownloadHandler> handler;
        QList<DownloadResult> results;
    };
}

class tst_DownloadManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void redirections_data();
    void redirections();
    void unsupportedSchemes_data();
    void unsupportedSchemes();
    void sizeLimit_data();
    void sizeLimit();
    void sequentialService();
    void timeLimitCoversRedirections();
    void cancelRunning();
    void cancelRedirected();
    void destroyWithRunningJobs();
    void saveToFile();
    void saveToMissingFolder();
    void requestHeaders();
    void credentialsOnRedirect();
    void cookiesPersist();
    void supportedScheme_data();
    void supportedScheme();
    void serviceKey();

private:
    QString url(const QString &path) const;

    QTemporaryDir m_root;
    RecordingServer m_server;
};

void tst_DownloadManager::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());

    QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/recordinghttpserver.py")}));
}

void tst_DownloadManager::cleanupTestCase()
{
    m_server.stop();
    SessionTestServices::stop();
}

void tst_DownloadManager::init()
{
    DownloadManager::createInstance();
    QVERIFY(DownloadManager::instance());
    m_server.clear();
}

void tst_DownloadManager::cleanup()
{
    DownloadManager::destroyInstance();
    QVERIFY(!DownloadManager::instance());
}

QString tst_DownloadManager::url(const QString &path) const
{
    return u"http://127.0.0.1:%1%2"_qs.arg(QString::number(m_server.port()), path);
}

void tst_DownloadManager::redirections_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("magnet");

    QTest::newRow("20 redirections") << u"/redirect/20"_qs << int(DownloadStatus::Success)
        << QString() << QByteArray("arrived") << QString();
    QTest::newRow("21 redirections") << u"/redirect/21"_qs << int(DownloadStatus::Failed)
        << u"Exceeded max redirections (20)"_qs << QByteArray() << QString();
    QTest::newRow("relative to the answering URL") << u"/start-rel"_qs << int(DownloadStatus::Success)
        << QString() << QByteArray("relative") << QString();
    QTest::newRow("magnet in capitals") << u"/magnet"_qs << int(DownloadStatus::RedirectedToMagnet)
        << u"Redirected to magnet URI"_qs << QByteArray()
        << u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_qs;
    QTest::newRow("to file") << u"/to-file"_qs << int(DownloadStatus::Failed)
        << u"Redirection to an unsupported URL scheme: file"_qs << QByteArray() << QString();
    QTest::newRow("to data") << u"/to-data"_qs << int(DownloadStatus::Failed)
        << u"Redirection to an unsupported URL scheme: data"_qs << QByteArray() << QString();
    QTest::newRow("to ftp") << u"/to-ftp"_qs << int(DownloadStatus::Failed)
        << u"Redirection to an unsupported URL scheme: ftp"_qs << QByteArray() << QString();
}

void tst_DownloadManager::redirections()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QByteArray, data);
    QFETCH(QString, magnet);

    Job job {DownloadRequest(url(path))};
    QVERIFY(job.wait());
    const DownloadResult result = job.result();
    QCOMPARE(result.url, url(path));
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.errorString, error);
    QCOMPARE(result.data, data);
    QCOMPARE(result.magnet, magnet);
    QTRY_VERIFY(!job.handler);
    QCOMPARE(job.results.size(), 1);

    const QStringList requests = m_server.requests();
    if (path == u"/start-rel")
        QCOMPARE(requests, (QStringList {u"/start-rel"_qs, u"/rel/a/b"_qs, u"/rel/a/c"_qs}));
    else if (path.startsWith(u"/redirect/"))
        QCOMPARE(requests.size(), qMin(path.mid(10).toInt() + 1, 21));
    else
        QCOMPARE(requests, QStringList {path});
}

void tst_DownloadManager::unsupportedSchemes_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("file") << u"file:///etc/hostname"_qs;
    QTest::newRow("data") << u"data:text/plain,hello"_qs;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/x"_qs;
    QTest::newRow("local path") << u"/etc/hostname"_qs;
}

void tst_DownloadManager::unsupportedSchemes()
{
    QFETCH(QString, source);

    Job job {DownloadRequest(source).setDownloadToFile(true)};
    QVERIFY(job.results.isEmpty());
    QVERIFY(job.wait());
    QCOMPARE(job.result().status, DownloadStatus::Failed);
    QCOMPARE(job.result().errorString
        , u"The Network Access API cannot honor the request because the protocol is not known"_qs);
    QVERIFY(job.result().data.isEmpty());
    QVERIFY(job.result().filePath.isEmpty());
}

void tst_DownloadManager::sizeLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("size");

    QTest::newRow("announced 101") << u"/length/101"_qs
        << u"The file size (101 B) exceeds the download limit (100 B)"_qs << 0;
    QTest::newRow("chunked 150") << u"/chunked/150"_qs
        << u"The file size (Unknown) exceeds the download limit (100 B)"_qs << 0;
    QTest::newRow("exactly 100") << u"/length/100"_qs << QString() << 100;
}

void tst_DownloadManager::sizeLimit()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QFETCH(int, size);

    Job job {DownloadRequest(url(path)).setLimit(100)};
    QVERIFY(job.wait());
    QCOMPARE(job.result().errorString, error);
    QCOMPARE(job.result().status, error.isEmpty() ? DownloadStatus::Success : DownloadStatus::Failed);
    QCOMPARE(job.result().data.size(), size);
    // The stopped reply is not reported a second time.
    QTRY_VERIFY(!job.handler);
    QCOMPARE(job.results.size(), 1);
}

void tst_DownloadManager::sequentialService()
{
    DownloadManager::instance()->markServiceSequential(Net::ServiceKey::fromURL(QUrl(url({}))));

    Job first {DownloadRequest(url(u"/slow/1"_qs))};
    Job second {DownloadRequest(url(u"/slow/2"_qs))};
    Job third {DownloadRequest(url(u"/slow/3"_qs))};
    Job fourth {DownloadRequest(url(u"/slow/4"_qs))};

    // The waiting fourth, cancelled, reports at once.
    fourth.handler->cancel();
    QCOMPARE(fourth.results.size(), 1);
    QCOMPARE(fourth.result().status, DownloadStatus::Failed);
    QCOMPARE(fourth.result().errorString, u"The operation was canceled"_qs);

    QVERIFY(third.wait());
    QVERIFY(first.wait(0));
    QVERIFY(second.wait(0));
    QCOMPARE(first.result().data, QByteArray("/slow/1"));
    QCOMPARE(third.result().data, QByteArray("/slow/3"));

    // One at a time, in call order; the cancelled one never sent.
    QTRY_VERIFY(m_server.lines().contains("END /slow/3"));
    QList<QByteArray> events;
    for (const QByteArray &line : m_server.lines())
    {
        if (line.contains(" /slow/"))
            events.append(line);
    }
    QCOMPARE(events.join(' '), QByteArray("REQ /slow/1 END /slow/1 REQ /slow/2 END /slow/2 REQ /slow/3 END /slow/3"));
    m_server.clear();

    // The service went idle: the next job is sent at once.
    Job again {DownloadRequest(url(u"/length/100"_qs))};
    QVERIFY(again.wait());
    QCOMPARE(again.result().status, DownloadStatus::Success);
}

// A server that redirects slowly, step after step, gets the job's one time
// limit, not one for every step; the job behind it on the same service then
// goes out.
void tst_DownloadManager::timeLimitCoversRedirections()
{
    DownloadManager::instance()->markServiceSequential(Net::ServiceKey::fromURL(QUrl(url({}))));
    const int logId = LogProbe::lastId();
    Job redirected {DownloadRequest(url(u"/slow-redirect/8"_qs)).setTransferTimeout(std::chrono::milliseconds(1000))};
    Job behind {DownloadRequest(url(u"/slow/behind"_qs)).setTransferTimeout(std::chrono::milliseconds(5000))};
    QVERIFY(redirected.wait());
    QCOMPARE(redirected.result().status, DownloadStatus::Failed);
    QCOMPARE(redirected.result().errorString, u"The connection to the remote server timed out"_qs);
    QVERIFY(redirected.result().data.isEmpty());
    QVERIFY(!m_server.requests().contains(u"/slow-redirect/0"_qs));
    QVERIFY(LogProbe::contains(u"Stopped the download of \"%1"_qs.arg(url(u"/slow-redirect/"_qs)), logId, Log::WARNING));

    QVERIFY(behind.wait());
    QCOMPARE(behind.result().status, DownloadStatus::Success);
    QCOMPARE(behind.result().data, QByteArray("/slow/behind"));
}

void tst_DownloadManager::cancelRunning()
{
    Job job {DownloadRequest(url(u"/slow/cancel"_qs))};
    QTRY_VERIFY(m_server.requests().contains(u"/slow/cancel"_qs));
    job.handler->cancel();
    QVERIFY(job.wait());
    QCOMPARE(job.result().status, DownloadStatus::Failed);
    QCOMPARE(job.result().errorString, u"The operation was canceled"_qs);
    QTRY_VERIFY(!job.handler);
    QCOMPARE(job.results.size(), 1);
}

void tst_DownloadManager::cancelRedirected()
{
    Job job {DownloadRequest(url(u"/to-slow"_qs))};
    QTRY_VERIFY(m_server.requests().contains(u"/slow/redirected"_qs));
    QVERIFY(job.results.isEmpty());
    job.handler->cancel();
    QVERIFY(job.wait());
    QCOMPARE(job.result().url, url(u"/to-slow"_qs));
    QCOMPARE(job.result().status, DownloadStatus::Failed);
    QCOMPARE(job.result().errorString, u"The operation was canceled"_qs);
    QTRY_VERIFY(!job.handler);
    QCOMPARE(job.results.size(), 1);
}

void tst_DownloadManager::destroyWithRunningJobs()
{
    DownloadManager::instance()->markServiceSequential(Net::ServiceKey::fromURL(QUrl(url({}))));
    Job running {DownloadRequest(url(u"/slow/running"_qs))};
    Job waiting {DownloadRequest(url(u"/slow/waiting"_qs))};
    QTRY_VERIFY(m_server.requests().contains(u"/slow/running"_qs));

    // Jobs go with the manager, without a report.
    DownloadManager::destroyInstance();
    QVERIFY(!running.handler);
    QVERIFY(!waiting.handler);
    QVERIFY(running.results.isEmpty());
    QVERIFY(waiting.results.isEmpty());
    DownloadManager::createInstance();
}

void tst_DownloadManager::saveToFile()
{
    const Path tempFolder = Utils::FileSystem::privateTempFolder();
    Job first {DownloadRequest(url(u"/length/100"_qs)).setDownloadToFile(true)};
    Job second {DownloadRequest(url(u"/length/101"_qs)).setDownloadToFile(true)};
    QVERIFY(first.wait());
    QVERIFY(second.wait());

    const Path firstPath = first.result().filePath;
    const Path secondPath = second.result().filePath;
    QVERIFY(firstPath.isInside(tempFolder));
    QVERIFY(secondPath.isInside(tempFolder));
    QVERIFY(firstPath != secondPath);

    QFile file {firstPath.data()};
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(100, 'y'));
    QCOMPARE(first.result().data, QByteArray(100, 'y'));
    file.close();
    QVERIFY(QFile::exists(secondPath.data()));
    QFile::remove(firstPath.data());
    QFile::remove(secondPath.data());

    const Path destination {m_root.path() + u"/saved.bin"_qs};
    Job named {DownloadRequest(url(u"/length/100"_qs)).setDownloadToFile(true).setDestFileName(destination)};
    QVERIFY(named.wait());
    QCOMPARE(named.result().filePath, destination);
    QFile saved {destination.data()};
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray(100, 'y'));
}

void tst_DownloadManager::saveToMissingFolder()
{
    const Path destination {m_root.path() + u"/missing/saved.bin"_qs};
    Job job {DownloadRequest(url(u"/length/100"_qs)).setDownloadToFile(true).setDestFileName(destination)};
    QVERIFY(job.wait());
    QCOMPARE(job.result().status, DownloadStatus::Failed);
    QVERIFY2(job.result().errorString.startsWith(u"I/O Error: "_qs), qPrintable(job.result().errorString));
    QVERIFY(job.result().errorString.size() > 11);
    QCOMPARE(job.result().data, QByteArray(100, 'y'));
    QVERIFY(job.result().filePath.isEmpty());
}

void tst_DownloadManager::requestHeaders()
{
    const QString credentialUrl = u"http://user:secret@127.0.0.1:%1/echo-headers"_qs.arg(m_server.port());
    Job plain {DownloadRequest(credentialUrl)};
    Job named {DownloadRequest(url(u"/echo-headers"_qs)).setUserAgent(u"Fernwhistle/ł"_qs)};
    QVERIFY(plain.wait());
    QVERIFY(named.wait());

    const QString expectedReferer = url(u"/echo-headers"_qs);
    QCOMPARE(QString::fromUtf8(plain.result().data)
        , u"UA=Mozilla/5.0 (X11; Linux x86_64; rv:68.0) Gecko/20100101 Firefox/68.0\nReferer="_qs + expectedReferer);
    QCOMPARE(QString::fromUtf8(named.result().data), u"UA=Fernwhistle/\u0142\nReferer="_qs + expectedReferer);
}

void tst_DownloadManager::credentialsOnRedirect()
{
    const QString base = u"http://user:secret@127.0.0.1:%1"_qs.arg(m_server.port());

    // Not even the same host gets them again over plain http. (First, before
    // a successful login fills the client's credential cache.)
    Job redirected {DownloadRequest(base + u"/to-need-auth"_qs)};
    QVERIFY(redirected.wait());
    QCOMPARE(redirected.result().status, DownloadStatus::Failed);
    QCOMPARE(redirected.result().url, base + u"/to-need-auth"_qs);
    QCOMPARE(redirected.result().errorString
        , u"The remote server requires authentication to serve the content but the credentials provided were not accepted"_qs);
    QVERIFY(redirected.result().data.isEmpty());

    Job direct {DownloadRequest(base + u"/need-auth"_qs)};
    QVERIFY(direct.wait());
    QCOMPARE(direct.result().status, DownloadStatus::Success);
    QCOMPARE(direct.result().data, QByteArray("Basic dXNlcjpzZWNyZXQ="));
}

void tst_DownloadManager::cookiesPersist()
{
    Job setter {DownloadRequest(url(u"/set-cookies"_qs))};
    QVERIFY(setter.wait());
    QCOMPARE(setter.result().status, DownloadStatus::Success);

    // A cookie handed over by a caller, already expired, is never stored.
    QNetworkCookie expired {"given", "1"};
    expired.setExpirationDate(QDateTime::currentDateTime().addSecs(-60));
    DownloadManager::instance()->setCookiesFromUrl({expired}, QUrl(url({})));

    Job during {DownloadRequest(url(u"/echo-cookies"_qs))};
    QVERIFY(during.wait());
    QList<QByteArray> sent = during.result().data.split(';');
    for (QByteArray &cookie : sent)
        cookie = cookie.trimmed();
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, (QList<QByteArray> {"kept=1", "session=1"}));

    DownloadManager::destroyInstance();
    const QList<QNetworkCookie> stored = Preferences::instance()->networkCookies();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().name(), QByteArray("kept"));

    DownloadManager::createInstance();
    Job after {DownloadRequest(url(u"/echo-cookies"_qs))};
    QVERIFY(after.wait());
    QCOMPARE(after.result().data, QByteArray("kept=1"));

    // A stored cookie that expired meanwhile is not loaded.
    DownloadManager::destroyInstance();
    QNetworkCookie old {"old", "1"};
    old.setDomain(u"127.0.0.1"_qs);
    old.setPath(u"/"_qs);
    old.setExpirationDate(QDateTime::currentDateTime().addSecs(-1));
    Preferences::instance()->setNetworkCookies({old});
    DownloadManager::createInstance();
    Job later {DownloadRequest(url(u"/echo-cookies"_qs))};
    QVERIFY(later.wait());
    QCOMPARE(later.result().data, QByteArray());
    Preferences::instance()->setNetworkCookies({});
}

void tst_DownloadManager::supportedScheme_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("supported");
    QTest::newRow("http") << u"http://example.org/a.torrent"_qs << true;
    QTest::newRow("HTTPS") << u"HTTPS://example.org/a.torrent"_qs << true;
    QTest::newRow("HtTp") << u"HtTp://example.org/"_qs << true;
    QTest::newRow("ftp") << u"ftp://example.org/a.torrent"_qs << false;
    QTest::newRow("file") << u"file:///tmp/a.torrent"_qs << false;
    QTest::newRow("data") << u"data:,x"_qs << false;
    QTest::newRow("magnet") << u"magnet:?xt=urn:btih:00"_qs << false;
    QTest::newRow("local path") << u"/tmp/a.torrent"_qs << false;
    QTest::newRow("http prefix only") << u"httpx://example.org/"_qs << false;
}

void tst_DownloadManager::supportedScheme()
{
    QFETCH(QString, source);
    QFETCH(bool, supported);
    QCOMPARE(DownloadManager::hasSupportedScheme(source), supported);
}

void tst_DownloadManager::serviceKey()
{
    using Net::ServiceKey;
    QCOMPARE(ServiceKey::fromURL(QUrl(u"https://example.org/a"_qs)), ServiceKey::fromURL(QUrl(u"http://example.org/b"_qs)));
    QCOMPARE(ServiceKey::fromURL(QUrl(u"https://example.org/a"_qs)).port, 80);
    QVERIFY(!(ServiceKey::fromURL(QUrl(u"http://example.org:81/"_qs)) == ServiceKey::fromURL(QUrl(u"http://example.org:82/"_qs))));
    QCOMPARE(qHash(ServiceKey::fromURL(QUrl(u"https://example.org/a"_qs))), qHash(ServiceKey::fromURL(QUrl(u"http://example.org/"_qs))));
}

QTEST_GUILESS_MAIN(tst_DownloadManager)
#include "tst_downloadmanager.moc"
