// The GeoIP manager in process: a temporary profile, the real download
// manager and a loopback HTTPS stand-in for the provider's host, trusted
// through a test CA.

#include <ctime>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/compression.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "netservices/downloadmanager.h"
#include "netservices/geoipmanager.h"
#include "support/geoipfixtures.h"
#include "support/logprobe.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"

using Net::GeoIPManager;

namespace
{
    const QString URL_KEY = u"Network/GeoIP/DownloadBaseURL"_qs;
    const QString LOADED = u"IP geolocation database loaded. Type: "_qs;
    const QString UPDATED = u"Successfully updated IP geolocation database."_qs;
    const QString LOAD_FAILED = u"Couldn't load IP geolocation database. Reason: "_qs;
    const QString DOWNLOAD_FAILED = u"Couldn't download IP geolocation database file. Reason: "_qs;
    const QString DECOMPRESS_FAILED = u"Could not decompress IP geolocation database file."_qs;
    const QString SAVE_FAILED = u"Couldn't save downloaded IP geolocation database file. Reason: "_qs;

    const qint64 OLD_BUILD = 1733788800; // 2024-12-10T00:00:00Z
    const qint64 NEW_BUILD = 1735862400; // 2025-01-03T00:00:00Z
    const QString JANUARY_PATH = u"/free/dbip-country-lite-2025-01.mmdb.gz"_qs;
    const QHostAddress LOOPBACK {u"127.0.0.1"_qs};

    QDateTime utc(const QString &text)
    {
        return QDateTime::fromString(text, Qt::ISODate).toUTC();
    }

    void setTimeZone(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    bool run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        const bool ok = process.waitForFinished(60000) && (process.exitStatus() == QProcess::NormalExit)
            && (process.exitCode() == 0);
        if (!ok)
            qWarning("%s", process.readAll().constData());
        return ok;
    }

    int runningDownloads()
    {
        return static_cast<int>(Net::DownloadManager::instance()->findChildren<Net::DownloadHandler *>().size());
    }

    // The manager's lines logged after the id.
    QStringList managerLines(const int afterId)
    {
        QStringList lines;
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(afterId))
        {
            if (msg.message.contains(u"IP geolocation"_qs))
                lines.append(msg.message);
        }
        return lines;
    }
}

class TestGeoIPManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstStart();
    void failedDownloads_data();
    void failedDownloads();
    void downloadedBuild_data();
    void downloadedBuild();
    void updateRule_data();
    void updateRule();
    void preferenceSwitch();
    void switchedWhileDownloading();
    void finishedWhileOff();
    void saveFails();
    void badDownloadURL_data();
    void badDownloadURL();
    void destroyedWhileDownloading();

private:
    QString dataFile() const;
    QString geoDBFolder() const;
    QString served(const QString &urlPath) const;
    // Request paths the stand-in has received since the test began.
    QStringList requests();
    void releaseHeld();
    bool installOldDatabase();
    // Starts a manager whose download of the newer database the stand-in
    // holds until releaseHeld().
    bool startHeldDownload();

    QTemporaryDir m_root;
    QString m_servedRoot;
    RecordingServer m_server;
    QByteArray m_oldFixture;
    QByteArray m_newFixture;
};

QString TestGeoIPManager::geoDBFolder() const
{
    return profileFolderPath(ProfileFolder::Data).data() + u"/GeoDB"_qs;
}

QString TestGeoIPManager::dataFile() const
{
    return geoDBFolder() + u"/dbip-country-lite.mmdb"_qs;
}

QString TestGeoIPManager::served(const QString &urlPath) const
{
    return m_servedRoot + urlPath;
}

QStringList TestGeoIPManager::requests()
{
    return m_server.requests();
}

void TestGeoIPManager::releaseHeld()
{
    m_server.write("RELEASE\n");
}

bool TestGeoIPManager::startHeldDownload()
{
    if (!writeFile(served(JANUARY_PATH), Utils::Compression::gzipPack(m_newFixture))
        || !writeFile(served(JANUARY_PATH + u".hold"_qs), {}))
    {
        return false;
    }
    GeoIPManager::createInstance([] { return utc(u"2025-01-05T12:00:00Z"_qs); });
    return QTest::qWaitFor([this] { return requests().size() == 1; }, 20000) && (runningDownloads() == 1);
}

bool TestGeoIPManager::installOldDatabase()
{
    return QDir().mkpath(geoDBFolder()) && writeFile(dataFile(), m_oldFixture);
}

void TestGeoIPManager::initTestCase()
{
    QVERIFY(m_root.isValid());
    // the build time in the log is local time: fixed here, so that it reads the same everywhere
    setTimeZone("UTC");
    SessionTestServices::start(m_root.path());

    const QString certs = m_root.filePath(u"certs"_qs);
    QVERIFY(QDir().mkpath(certs));
    const QString caKey = certs + u"/ca.key"_qs;
    const QString caCert = certs + u"/ca.pem"_qs;
    const QString key = certs + u"/server.key"_qs;
    const QString request = certs + u"/server.csr"_qs;
    const QString cert = certs + u"/server.pem"_qs;
    const QString extensions = certs + u"/server.ext"_qs;
    QVERIFY(run(u"openssl"_qs, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs
        , u"-keyout"_qs, caKey, u"-out"_qs, caCert, u"-days"_qs, u"2"_qs, u"-subj"_qs, u"/CN=Fernwhistle Test CA"_qs
        , u"-addext"_qs, u"basicConstraints=critical,CA:TRUE"_qs, u"-addext"_qs, u"keyUsage=critical,keyCertSign,cRLSign"_qs}));
    QVERIFY(run(u"openssl"_qs, {u"req"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-keyout"_qs, key
        , u"-out"_qs, request, u"-subj"_qs, u"/CN=127.0.0.1"_qs}));
    QVERIFY(writeFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n"));
    QVERIFY(run(u"openssl"_qs, {u"x509"_qs, u"-req"_qs, u"-in"_qs, request, u"-CA"_qs, caCert, u"-CAkey"_qs, caKey
        , u"-CAcreateserial"_qs, u"-out"_qs, cert, u"-days"_qs, u"2"_qs, u"-extfile"_qs, extensions}));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caCert);
    QCOMPARE(int(ca.size()), 1);
    tls.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(tls);

    QString error;
    m_oldFixture = GeoIPFixtures::write(m_root.filePath(u"old.mmdb"_qs), OLD_BUILD, {{u"127.0.0.0/8"_qs, u"FR"_qs}}
        , u"Fixture-Country"_qs, &error);
    QVERIFY2(!m_oldFixture.isEmpty(), qPrintable(error));
    m_newFixture = GeoIPFixtures::write(m_root.filePath(u"new.mmdb"_qs), NEW_BUILD, {{u"127.0.0.0/8"_qs, u"DE"_qs}}
        , u"Fixture-Country"_qs, &error);
    QVERIFY2(!m_newFixture.isEmpty(), qPrintable(error));

    m_servedRoot = m_root.filePath(u"served"_qs);
    QVERIFY(QDir().mkpath(m_servedRoot + u"/free"_qs));

    QVERIFY(m_server.start({QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/geoiphttpsserver.py"), cert, key, m_servedRoot}));
    SettingsStorage::instance()->setValue(URL_KEY, u"https://127.0.0.1:%1"_qs.arg(m_server.port()));
}

void TestGeoIPManager::cleanupTestCase()
{
    m_server.stop();
    SessionTestServices::stop();
}

void TestGeoIPManager::init()
{
    Net::DownloadManager::createInstance();
    QDir(geoDBFolder()).removeRecursively();
    QFile::remove(geoDBFolder());
    Preferences::instance()->setResolvePeerCountries(true);
    m_server.clear();
}

void TestGeoIPManager::cleanup()
{
    GeoIPManager::destroyInstance();
    QVERIFY(!GeoIPManager::instance());
    Net::DownloadManager::destroyInstance();
    QDir servedFiles {m_servedRoot + u"/free"_qs};
    servedFiles.removeRecursively();
    QVERIFY(QDir().mkpath(m_servedRoot + u"/free"_qs));
    setTimeZone("UTC");
}

void TestGeoIPManager::firstStart()
{
    // the real clock: the current UTC month's file, whichever side of a
    // month's end the test runs
    const QString monthBefore = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM"_qs);
    const QByteArray gzipped = Utils::Compression::gzipPack(m_newFixture);
    QVERIFY(writeFile(served(u"/free/dbip-country-lite-%1.mmdb.gz"_qs.arg(monthBefore)), gzipped));
    const QString monthAfter = QDateTime::currentDateTimeUtc().addSecs(60).toString(u"yyyy-MM"_qs);
    QVERIFY(writeFile(served(u"/free/dbip-country-lite-%1.mmdb.gz"_qs.arg(monthAfter)), gzipped));
    QVERIFY(!QFile::exists(geoDBFolder()));

    const int logId = LogProbe::lastId();
    GeoIPManager::createInstance();
    QVERIFY(GeoIPManager::instance());
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), QString());
    QVERIFY(LogProbe::contains(LOAD_FAILED + u"No such file or directory"_qs, logId, Log::WARNING));

    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(UPDATED, logId, Log::INFO), 20000);
    QCOMPARE(managerLines(logId), (QStringList {
        LOAD_FAILED + u"No such file or directory"_qs,
        LOADED + u"Fixture-Country. Build time: Fri Jan 3 00:00:00 2025."_qs,
        UPDATED}));
    QVERIFY(LogProbe::contains(LOADED, logId, Log::INFO));
    QCOMPARE(int(requests().size()), 1);
    const QString path = requests().constFirst();
    QVERIFY2((path == u"/free/dbip-country-lite-%1.mmdb.gz"_qs.arg(monthBefore))
        || (path == u"/free/dbip-country-lite-%1.mmdb.gz"_qs.arg(monthAfter)), qPrintable(path));
    QCOMPARE(readFile(dataFile()), m_newFixture);
    QCOMPARE(QDir(geoDBFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {u"dbip-country-lite.mmdb"_qs});
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
    QCOMPARE(GeoIPManager::instance()->lookup(QHostAddress(u"::ffff:127.1.2.3"_qs)), u"DE"_qs);
    QCOMPARE(GeoIPManager::instance()->lookup(QHostAddress(u"8.8.8.8"_qs)), QString());

    // the next start loads the saved file and, being current, downloads nothing
    GeoIPManager::destroyInstance();
    const int restartId = LogProbe::lastId();
    GeoIPManager::createInstance([] { return utc(u"2025-01-20T12:00:00Z"_qs); });
    QCOMPARE(runningDownloads(), 0);
    QCOMPARE(managerLines(restartId), QStringList {LOADED + u"Fixture-Country. Build time: Fri Jan 3 00:00:00 2025."_qs});
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
}

void TestGeoIPManager::failedDownloads_data()
{
    QTest::addColumn<QString>("suffix"); // of the served file: the behaviour
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("not gzip") << QString() << QByteArray("plainly not a gzip stream") << DECOMPRESS_FAILED;
    QTest::newRow("empty body") << QString() << QByteArray() << DECOMPRESS_FAILED;
    // unpacks past the 64 MiB cap
    QTest::newRow("gzip bomb") << QString() << Utils::Compression::gzipPack(QByteArray((64 * 1024 * 1024) + 1, '\0'))
        << DECOMPRESS_FAILED;
    QTest::newRow("not a database") << QString() << Utils::Compression::gzipPack("no metadata in here")
        << (LOAD_FAILED + u"Metadata error: 'binary_format_major_version' entry not found."_qs);
    QTest::newRow("Content-Length over 64 MiB") << u".length"_qs << QByteArray("67108865")
        << (DOWNLOAD_FAILED + u"The file size ("_qs);
    QTest::newRow("redirected to a magnet link") << u".redirect"_qs
        << QByteArray("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")
        << (DOWNLOAD_FAILED + u"Redirected to magnet URI"_qs);
    QTest::newRow("not found") << u".missing"_qs << QByteArray()
        << (DOWNLOAD_FAILED + u"The remote content was not found at the server (404)"_qs);
}

void TestGeoIPManager::failedDownloads()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    QVERIFY(installOldDatabase());
    QVERIFY(writeFile(served(JANUARY_PATH + suffix), content));

    const int logId = LogProbe::lastId();
    GeoIPManager::createInstance([] { return utc(u"2025-01-05T12:00:00Z"_qs); });
    QCOMPARE(runningDownloads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads(), 0, 20000);

    const QStringList lines = managerLines(logId);
    QCOMPARE(int(lines.size()), 2);
    QCOMPARE(lines.at(0), LOADED + u"Fixture-Country. Build time: Tue Dec 10 00:00:00 2024."_qs);
    QVERIFY2(lines.at(1).startsWith(expected), qPrintable(lines.at(1)));
    QVERIFY(LogProbe::contains(expected, logId, Log::WARNING));
    QCOMPARE(requests(), QStringList {JANUARY_PATH});
    // the database in use and its file stay as they were
    QCOMPARE(readFile(dataFile()), m_oldFixture);
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"FR"_qs);
}

void TestGeoIPManager::downloadedBuild_data()
{
    QTest::addColumn<qint64>("build");
    QTest::addColumn<bool>("replaces");

    QTest::newRow("older") << qint64(OLD_BUILD - 86400) << false;
    QTest::newRow("equal") << OLD_BUILD << false;
    QTest::newRow("one second newer") << qint64(OLD_BUILD + 1) << true;
}

void TestGeoIPManager::downloadedBuild()
{
    QFETCH(qint64, build);
    QFETCH(bool, replaces);

    QVERIFY(installOldDatabase());
    QString error;
    const QByteArray fixture = GeoIPFixtures::write(m_root.filePath(u"build.mmdb"_qs), build, {{u"127.0.0.0/8"_qs, u"DE"_qs}}
        , u"Fixture-Country"_qs, &error);
    QVERIFY2(!fixture.isEmpty(), qPrintable(error));
    QVERIFY(writeFile(served(JANUARY_PATH), Utils::Compression::gzipPack(fixture)));

    GeoIPManager::createInstance([] { return utc(u"2025-01-02T00:00:00Z"_qs); });
    const int logId = LogProbe::lastId();
    QCOMPARE(runningDownloads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads(), 0, 20000);
    QCOMPARE(requests(), QStringList {JANUARY_PATH});

    if (replaces)
    {
        QCOMPARE(managerLines(logId), (QStringList {
            LOADED + u"Fixture-Country. Build time: Tue Dec 10 00:00:01 2024."_qs, UPDATED}));
        QCOMPARE(readFile(dataFile()), fixture);
        QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
    }
    else
    {
        QCOMPARE(managerLines(logId), QStringList());
        QCOMPARE(readFile(dataFile()), m_oldFixture);
        QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"FR"_qs);
    }
}

void TestGeoIPManager::updateRule_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<QString>("today");
    QTest::addColumn<bool>("downloads");

    const qint64 december10 = OLD_BUILD;
    const qint64 january1 = 1735689600; // 2025-01-01T00:00:00Z
    const qint64 lateDecember31 = 1735687800; // 2024-12-31T23:30:00Z: January 1 in Tokyo
    for (const char *zone : {"America/New_York", "Asia/Tokyo"})
    {
        QTest::addRow("%s: built in December, January 2", zone) << QByteArray(zone) << december10
            << u"2025-01-02T12:00:00Z"_qs << true;
        QTest::addRow("%s: built in December, January 1", zone) << QByteArray(zone) << december10
            << u"2025-01-01T12:00:00Z"_qs << false;
        QTest::addRow("%s: built on January 1, January 20", zone) << QByteArray(zone) << january1
            << u"2025-01-20T12:00:00Z"_qs << false;
        QTest::addRow("%s: built late on December 31 UTC, January 2", zone) << QByteArray(zone) << lateDecember31
            << u"2025-01-02T12:00:00Z"_qs << true;
        QTest::addRow("%s: built in a later month", zone) << QByteArray(zone) << qint64(NEW_BUILD + (40 * 86400))
            << u"2025-01-20T12:00:00Z"_qs << false;
    }
}

void TestGeoIPManager::updateRule()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, build);
    QFETCH(QString, today);
    QFETCH(bool, downloads);

    setTimeZone(zone);
    // the zone is in force: December 31 23:30 UTC falls on two dates
    const QDate localDate = QDateTime::fromSecsSinceEpoch(1735687800).date();
    QCOMPARE(localDate, (zone == "Asia/Tokyo") ? QDate(2025, 1, 1) : QDate(2024, 12, 31));

    QString error;
    QVERIFY(QDir().mkpath(geoDBFolder()));
    QVERIFY2(!GeoIPFixtures::write(dataFile(), build, {{u"127.0.0.0/8"_qs, u"FR"_qs}}, u"Fixture-Country"_qs, &error).isEmpty()
        , qPrintable(error));

    const int logId = LogProbe::lastId();
    const QDateTime now = utc(today);
    GeoIPManager::createInstance([now] { return now; });
    QVERIFY(LogProbe::contains(LOADED, logId, Log::INFO));
    QCOMPARE(runningDownloads(), downloads ? 1 : 0);
    if (downloads)
    {
        // the stand-in has no such file
        QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(DOWNLOAD_FAILED, logId, Log::WARNING), 20000);
        QCOMPARE(requests(), QStringList {JANUARY_PATH});
    }
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"FR"_qs);
}

void TestGeoIPManager::preferenceSwitch()
{
    QVERIFY(installOldDatabase());
    Preferences *preferences = Preferences::instance();
    GeoIPManager::createInstance([] { return utc(u"2024-12-20T12:00:00Z"_qs); });
    GeoIPManager *manager = GeoIPManager::instance();
    QCOMPARE(manager->lookup(LOOPBACK), u"FR"_qs);

    // another preference changes: nothing happens
    int logId = LogProbe::lastId();
    preferences->setLegalNoticeAccepted(true);
    preferences->apply();
    QCOMPARE(managerLines(logId), QStringList());
    QCOMPARE(manager->lookup(LOOPBACK), u"FR"_qs);

    // off: no answer at once, even though the file is still there
    preferences->setResolvePeerCountries(false);
    preferences->apply();
    QCOMPARE(manager->lookup(LOOPBACK), QString());
    QCOMPARE(managerLines(logId), QStringList());

    // on: the file is loaded anew
    QVERIFY(writeFile(dataFile(), m_newFixture));
    preferences->setResolvePeerCountries(true);
    preferences->apply();
    QCOMPARE(managerLines(logId), QStringList {LOADED + u"Fixture-Country. Build time: Fri Jan 3 00:00:00 2025."_qs});
    QCOMPARE(manager->lookup(LOOPBACK), u"DE"_qs);
    QCOMPARE(runningDownloads(), 0);
    QCOMPARE(requests(), QStringList());

    // a manager made with the preference off loads nothing
    GeoIPManager::destroyInstance();
    preferences->setResolvePeerCountries(false);
    logId = LogProbe::lastId();
    GeoIPManager::createInstance();
    QCOMPARE(managerLines(logId), QStringList());
    QCOMPARE(runningDownloads(), 0);
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), QString());
}

void TestGeoIPManager::switchedWhileDownloading()
{
    const int logId = LogProbe::lastId();
    QVERIFY(startHeldDownload());

    Preferences *preferences = Preferences::instance();
    preferences->setResolvePeerCountries(false);
    preferences->apply();
    preferences->setResolvePeerCountries(true);
    preferences->apply();
    // loaded again (no file yet), and the running download serves this load too
    QCOMPARE(LogProbe::count(LOAD_FAILED, logId, Log::WARNING), 2);
    QCOMPARE(runningDownloads(), 1);

    releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(UPDATED, logId, Log::INFO), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads(), 0, 20000);
    QCOMPARE(requests(), QStringList {JANUARY_PATH});
    QCOMPARE(LogProbe::count(UPDATED, logId, Log::INFO), 1);
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
    QCOMPARE(readFile(dataFile()), m_newFixture);
}

void TestGeoIPManager::finishedWhileOff()
{
    const int logId = LogProbe::lastId();
    QVERIFY(startHeldDownload());
    Preferences *preferences = Preferences::instance();
    preferences->setResolvePeerCountries(false);
    preferences->apply();

    // installed and saved, but not answered while off
    releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(UPDATED, logId, Log::INFO), 20000);
    QCOMPARE(readFile(dataFile()), m_newFixture);
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), QString());

    // on again: the installed database answers, with no reload and no new download
    const int onId = LogProbe::lastId();
    preferences->setResolvePeerCountries(true);
    preferences->apply();
    QCOMPARE(managerLines(onId), QStringList());
    QCOMPARE(runningDownloads(), 0);
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
}

void TestGeoIPManager::saveFails()
{
    // a file where the folder should be
    QVERIFY(writeFile(geoDBFolder(), "in the way"));
    QVERIFY(writeFile(served(JANUARY_PATH), Utils::Compression::gzipPack(m_newFixture)));

    const int logId = LogProbe::lastId();
    GeoIPManager::createInstance([] { return utc(u"2025-01-05T12:00:00Z"_qs); });
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(SAVE_FAILED, logId, Log::WARNING), 20000);
    QVERIFY(!LogProbe::contains(UPDATED, logId, Log::INFO));
    QVERIFY(LogProbe::contains(LOADED, logId, Log::INFO));
    // kept in memory
    QCOMPARE(GeoIPManager::instance()->lookup(LOOPBACK), u"DE"_qs);
    QCOMPARE(readFile(geoDBFolder()), QByteArray("in the way"));
}

void TestGeoIPManager::badDownloadURL_data()
{
    QTest::addColumn<QString>("url");

    QTest::newRow("ftp") << u"ftp://127.0.0.1"_qs;
    QTest::newRow("file") << u"file:///etc"_qs;
    QTest::newRow("with a path") << u"https://127.0.0.1/elsewhere"_qs;
    QTest::newRow("with a query") << u"https://127.0.0.1/?x=1"_qs;
    QTest::newRow("with credentials") << u"https://user:secret@127.0.0.1"_qs;
    QTest::newRow("no host") << u"https://"_qs;
    QTest::newRow("not a URL") << u"::not a url::"_qs;
}

void TestGeoIPManager::badDownloadURL()
{
    QFETCH(QString, url);

    SettingsStorage *settings = SettingsStorage::instance();
    const QString kept = settings->value<QString>(URL_KEY);
    settings->setValue(URL_KEY, url);

    const int logId = LogProbe::lastId();
    GeoIPManager::createInstance([] { return utc(u"2025-01-05T12:00:00Z"_qs); });
    settings->setValue(URL_KEY, kept);

    QCOMPARE(runningDownloads(), 0);
    const QStringList lines = managerLines(logId);
    QCOMPARE(int(lines.size()), 2);
    QCOMPARE(lines.at(1), DOWNLOAD_FAILED
        + u"the setting \"Network/GeoIP/DownloadBaseURL\" is not an http or https URL of a host (with an optional port)"_qs);
    // the value itself, which may hold a secret, is not logged
    QVERIFY(!lines.at(1).contains(u"secret"_qs));
}

void TestGeoIPManager::destroyedWhileDownloading()
{
    const int logId = LogProbe::lastId();
    QVERIFY(startHeldDownload());
    GeoIPManager::destroyInstance();
    QVERIFY(!GeoIPManager::instance());
    // the download is stopped, and its end reaches no one
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads(), 0, 20000);
    releaseHeld();
    QVERIFY(!LogProbe::contains(DOWNLOAD_FAILED, logId, Log::WARNING));
    QVERIFY(!QFile::exists(dataFile()));
}

QTEST_GUILESS_MAIN(TestGeoIPManager)
#include "tst_geoipmanager.moc"
