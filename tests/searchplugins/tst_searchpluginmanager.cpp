/*
 * Drives the plug-in manager with real scripts, a local HTTPS server and a temporary profile, and
 * checks the engine folder, the signals, the log and the preferences. An install or update puts a
 * script into the engine folder, and a capabilities run in the background then decides whether it
 * stays or is rolled back. Tests therefore wait until isListing is false before they read the
 * plug-in table. cleanup ends the manager after each test, but scripts and served files outlive
 * it, so a test has to remove whatever a later one must not find.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "netservices/downloadmanager.h"
#include "searchplugins/searchpluginmanager.h"
#include "support/httpstestserver.h"
#include "support/logprobe.h"
#include "support/peakmemory.h"
#include "support/searchfixtures.h"
#include "support/sessiontestservices.h"

using SearchFixtures::readFile;
using SearchFixtures::writeFile;

namespace
{
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins");

    // Gives a fixture another plug-in name and version. The version changes only where the script
    // holds exactly "#VERSION: 1.0"; any other line is left as it is, without an error.
    QByteArray fixtureScript(const QString &fixture, const QString &asName, const QByteArray &version)
    {
        QByteArray script = SearchFixtures::renamedPlugin(PLUGINS, fixture, asName);
        script.replace(QByteArray("#VERSION: 1.0"), QByteArray(QByteArray("#VERSION: ") + version));
        return script;
    }

    QString enginePath(const QString &fileName)
    {
        return (SearchPluginManager::engineFolder() / Path(fileName)).data();
    }

    // Takes the hash from the system tool, so the manager's own calculation is checked against an
    // independent one.
    QString sha256sum(const QString &path)
    {
        QProcess process;
        process.start(u"sha256sum"_qs, {path});
        process.waitForFinished();
        // The tool prints 64 hexadecimal digits and then the file name, which is cut off. If the
        // tool cannot run, the result is empty.
        return QString::fromLatin1(process.readAllStandardOutput().left(64));
    }
}

class tst_SearchPluginManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs after each test and each data row, also after a failed one, so the next starts without
    // a manager.
    void cleanup();

    void frameworkOnFreshProfile();
    void versionLines_data();
    void versionLines();
    void capabilitiesTable();
    void localInstall();
    void refusedInstalls_data();
    void refusedInstalls();
    void httpsInstall();
    void plainHttpRefused();
    void failedDownload_data();
    void failedDownload();
    void oversizedDownloadRefused();
    void updateList_data();
    void updateList();
    void updateWithoutServer();
    void updateReplacesPlugin();
    void failedUpdateRestoresInstalled();
    void brokenUpdateThenInstall_data();
    void brokenUpdateThenInstall();
    void listingRunsBesideTheEventLoop();
    void pluginWritingToStandardOutput();
    void enableAndDisable();
    void uninstall();

private:
    SearchPluginManager *createManager();
    bool install(SearchPluginManager *manager, const QString &fixture, const QString &asName, const QByteArray &version);
    // True once no listing is running, at once if there is none; false after 40 s.
    static bool waitForListing(const SearchPluginManager *manager);

    QTemporaryDir m_root;
    // One server for the whole run. What a test puts on it stays until another test puts something
    // under the same name.
    HttpsTestServer m_server;
};

void tst_SearchPluginManager::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    QVERIFY(m_server.start());
    // Downloads go through this instance, so it must exist before a manager installs from an
    // address.
    Net::DownloadManager::createInstance();
    // Without an interpreter no listing could succeed, so the run stops here instead of failing in
    // each test.
    QVERIFY(SearchPluginManager::findPython().isValid());
    // a plug-in that hangs at import is left out after this many seconds
    qputenv("SIFT_PLUGIN_TIME_LIMIT", "1");
}

void tst_SearchPluginManager::cleanupTestCase()
{
    // Ended in the reverse order of the setup, the plug-in manager before the download manager.
    SearchPluginManager::destroyInstance();
    Net::DownloadManager::destroyInstance();
    SessionTestServices::stop();
}

void tst_SearchPluginManager::cleanup()
{
    SearchPluginManager::destroyInstance();
}

// Returns a manager that has read the engine folder. The caller does not own it; destroyInstance
// ends it.
SearchPluginManager *tst_SearchPluginManager::createManager()
{
    // The old instance goes first, as there may be only one at a time.
    SearchPluginManager::destroyInstance();
    // The address is the folder where updates are looked up: "versions.txt" and one script per
    // plug-in.
    auto *manager = new SearchPluginManager(m_server.url(u"sift3/engines/"_qs));
    // Only a warning, because QVERIFY cannot be used in a function that returns a value.
    if (!waitForListing(manager))
        qWarning("the capabilities run did not end");
    return manager;
}

bool tst_SearchPluginManager::waitForListing(const SearchPluginManager *manager)
{
    return QTest::qWaitFor([manager]() { return !manager->isListing(); }, 40000);
}

// Installs a fixture from a local file and waits for the outcome. Either signal is accepted, since
// a name that is already installed is reported as an update. A refused plug-in gives neither and
// so false.
bool tst_SearchPluginManager::install(SearchPluginManager *manager, const QString &fixture, const QString &asName
    , const QByteArray &version)
{
    // The manager takes the plug-in name from the file name, so the file must bear it.
    const QString source = m_root.filePath(asName + u".py");
    if (!writeFile(source, fixtureScript(fixture, asName, version)))
        return false;
    // Attached before the call, because some outcomes are signalled from within installPlugin.
    QSignalSpy installed {manager, &SearchPluginManager::pluginInstalled};
    QSignalSpy updated {manager, &SearchPluginManager::pluginUpdated};
    manager->installPlugin(source);
    // The wait comes first: the count is final only when the listing has ended.
    return waitForListing(manager) && ((installed.count() + updated.count()) == 1);
}

// Depends on running before the other tests, while no manager has yet written its files to the
// profile.
void tst_SearchPluginManager::frameworkOnFreshProfile()
{
    // Before the first manager: an installed script newer than the
    // embedded one, and a module that is always replaced.
    const Path folder = SearchPluginManager::pluginsFolder();
    QVERIFY(folder.exists());
    // Writes the embedded framework to a folder of its own, as the reference for the comparisons
    // below.
    SearchFixtures::writeFramework(m_root.filePath(u"embedded"_qs));
    const QByteArray embeddedSift2 = readFile(m_root.filePath(u"embedded/sift2.py"_qs));
    // The replacement below needs this exact line; without the check it would quietly change
    // nothing.
    QVERIFY(embeddedSift2.startsWith("#VERSION: 1.45\n"));
    QByteArray newerSift2 = embeddedSift2;
    newerSift2.replace("#VERSION: 1.45", "#VERSION: 9.99");
    QVERIFY(writeFile((folder / Path(u"sift2.py"_qs)).data(), newerSift2));
    // The high version must not protect this module: unlike sift2.py, it is overwritten whatever
    // it says.
    QVERIFY(writeFile((folder / Path(u"socks.py"_qs)).data(), "#VERSION: 99.0\nbroken = True\n"));
    QVERIFY(writeFile((folder / Path(u"__init__.py"_qs)).data(), "stale"));

    SearchPluginManager *manager = SearchPluginManager::instance();
    QVERIFY(manager);
    // A second call returns the same object and does not start another listing.
    QCOMPARE(SearchPluginManager::instance(), manager);
    QVERIFY(waitForListing(manager));
    QVERIFY(manager->allPlugins().isEmpty());

    for (const QString &name : {u"siftprinter.py"_qs, u"helpers.py"_qs, u"sift2dl.py"_qs, u"socks.py"_qs, u"sgmllib3.py"_qs})
        QCOMPARE(readFile((folder / Path(name)).data()), readFile(m_root.filePath(u"embedded/"_qs + name)));
    // The installed 9.99 is above the embedded 1.45, so the file stays untouched.
    QCOMPARE(readFile((folder / Path(u"sift2.py"_qs)).data()), newerSift2);
    // The package file must be empty again, in this folder and in the engine folder below.
    QCOMPARE(readFile((folder / Path(u"__init__.py"_qs)).data()), QByteArray());
    QVERIFY(QFile::exists(enginePath(u"__init__.py"_qs)));
    QCOMPARE(readFile(enginePath(u"__init__.py"_qs)), QByteArray());
    QCOMPARE(SearchPluginManager::readPluginVersion(folder / Path(u"siftprinter.py"_qs)), PluginVersion(1, 47));

}

void tst_SearchPluginManager::versionLines_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("warns");

    QTest::newRow("usual") << QByteArray("#VERSION: 1.43\n") << u"1.43"_qs << false;
    QTest::newRow("no blank") << QByteArray("#VERSION:1.43\n") << u"1.43"_qs << false;
    // Blanks are dropped inside the number too, and the case of the marker does not matter.
    QTest::newRow("blanks everywhere") << QByteArray("# version : 1 . 43\n") << u"1.43"_qs << false;
    QTest::newRow("mixed case") << QByteArray("#Version:1.43") << u"1.43"_qs << false;
    // The parts are numbers, not decimals: 05 becomes 5, while 10 in the next row stays ten and is
    // newer than 9.
    QTest::newRow("leading zero") << QByteArray("#VERSION: 1.05\n") << u"1.5"_qs << false;
    QTest::newRow("CRLF") << QByteArray("#VERSION: 2.10\r\n") << u"2.10"_qs << false;
    QTest::newRow("after other lines") << QByteArray("# comment\nimport x\n#VERSION: 0.1\n") << u"0.1"_qs << false;
    QTest::newRow("one part") << QByteArray("#VERSION: 1\n") << u"0.0"_qs << true;
    QTest::newRow("three parts") << QByteArray("#VERSION: 1.2.3\n") << u"0.0"_qs << true;
    QTest::newRow("letters") << QByteArray("#VERSION: 1.x\n") << u"0.0"_qs << true;
    // 0.0 is the value for "no version", so a script that states it is warned about like a
    // malformed one.
    QTest::newRow("zero") << QByteArray("#VERSION: 0.0\n") << u"0.0"_qs << true;
    QTest::newRow("negative") << QByteArray("#VERSION: -1.5\n") << u"0.0"_qs << true;
    // The search ends at the first marker; a good line further down does not rescue a bad one.
    QTest::newRow("first marker decides") << QByteArray("#VERSION: 1.x\n#VERSION: 1.2\n") << u"0.0"_qs << true;
    // A missing marker gives 0.0 without a warning, which is kept for a marker that cannot be
    // read.
    QTest::newRow("no marker") << QByteArray("print('x')\n") << u"0.0"_qs << false;
    QTest::newRow("empty") << QByteArray() << u"0.0"_qs << false;
}

void tst_SearchPluginManager::versionLines()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, version);
    QFETCH(bool, warns);

    // Taken for each row, so the warning of an earlier row does not count for this one.
    const int lastLog = LogProbe::lastId();
    QBuffer buffer {&script};
    // Text mode turns CRLF into LF while reading, as in the row with that name.
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(SearchPluginManager::readPluginVersion(buffer, u"/p/x.py"_qs).toString(), version);
    // The text stops where the version would follow, so one check fits every row.
    QCOMPARE(LogProbe::contains(u"Search plugin '/p/x.py' contains invalid version string ('"_qs, lastLog, Log::WARNING), warns);
    // A file that cannot be opened gives the default version instead of an error.
    QCOMPARE(SearchPluginManager::readPluginVersion(Path(u"/nonexistent/x.py"_qs)), PluginVersion());
}

void tst_SearchPluginManager::capabilitiesTable()
{
    // The name and address of this plug-in hold "&", "<" and ">". They travel as markup in the
    // capabilities and must come back unescaped.
    QVERIFY(writeFile(enginePath(u"escaped.py"_qs), readFile(PLUGINS + u"/escaped.py"_qs)));
    QVERIFY(writeFile(enginePath(u"broken.py"_qs), readFile(PLUGINS + u"/broken.py"_qs)));
    // The icon is found by its name beside the script; its content plays no part.
    QVERIFY(writeFile(enginePath(u"escaped.png"_qs), "png"));

    SearchPluginManager *manager = createManager();
    // The broken script lies in the folder as well, but what does not load is not listed.
    QCOMPARE(manager->allPlugins(), QStringList {u"escaped"_qs});
    const SearchPluginEntry *plugin = manager->pluginInfo(u"escaped"_qs);
    QVERIFY(plugin);
    QCOMPARE(plugin->fullName, u"A & <B>"_qs);
    QCOMPARE(plugin->url, u"http://escaped.example/?a=1&b=2"_qs);
    QCOMPARE(plugin->supportedCategories, QStringList {u"tv"_qs});
    QCOMPARE(plugin->version, PluginVersion(1, 0));
    QCOMPARE(plugin->iconPath, SearchPluginManager::engineFolder() / Path(u"escaped.png"_qs));
    QVERIFY(plugin->enabled);
    QVERIFY(!manager->pluginInfo(u"broken"_qs));

    // Uninstalling works on the files, so it also succeeds for the plug-in that was never listed.
    QVERIFY(manager->uninstallPlugin(u"escaped"_qs));
    QVERIFY(manager->uninstallPlugin(u"broken"_qs));
    QVERIFY(!QFile::exists(enginePath(u"escaped.png"_qs)));
}

void tst_SearchPluginManager::localInstall()
{
    SearchPluginManager *manager = createManager();
    // The suffix is accepted in capitals, while the installed file is named "local.py".
    const QString source = m_root.filePath(u"local.PY"_qs);
    QVERIFY(writeFile(source, fixtureScript(u"fixture"_qs, u"local"_qs, "1.2")));

    QSignalSpy installed {manager, &SearchPluginManager::pluginInstalled};
    const int lastLog = LogProbe::lastId();
    manager->installPlugin(source);
    // The signal comes only after the capabilities run has confirmed the plug-in, hence the long
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 1, 40000);
    QVERIFY(waitForListing(manager));
    QCOMPARE(installed.first().first().toString(), u"local"_qs);
    const SearchPluginEntry *plugin = manager->pluginInfo(u"local"_qs);
    QVERIFY(plugin);
    QCOMPARE(plugin->fullName, u"Fixture"_qs);
    QCOMPARE(plugin->url, u"http://fixture.example"_qs);
    QCOMPARE(plugin->supportedCategories, QStringList {u"movies"_qs});
    QCOMPARE(plugin->version.toString(), u"1.2"_qs);
    // The copy must match the source byte for byte, or the logged hash would not describe it.
    QCOMPARE(readFile(enginePath(u"local.py"_qs)), readFile(source));
    QVERIFY(LogProbe::contains(u"Search plugin 'local' installed, SHA-256: %1"_qs.arg(sha256sum(source)), lastLog, Log::INFO));

    // The same version again, from a "file:" URL.
    QSignalSpy updateFailed {manager, &SearchPluginManager::pluginUpdateFailed};
    // The path is absolute, so this makes an address with three slashes and an empty host.
    manager->installPlugin(u"file://"_qs + source);
    // Refused within the call: the versions are compared before anything is copied or listed.
    QCOMPARE(updateFailed.count(), 1);
    QCOMPARE(updateFailed.first().at(0).toString(), u"local"_qs);
    QCOMPARE(updateFailed.first().at(1).toString(), u"A more recent version of this plugin is already installed."_qs);
    // An equal version is refused as well; only a higher one replaces the installed script.
    QVERIFY(LogProbe::contains(u"Plugin already at version 1.2, which is greater than 1.2"_qs, lastLog, Log::INFO));

    // A new manager knows it from the capabilities run.
    manager = createManager();
    // Nothing is carried over between the managers except the script in the engine folder.
    QVERIFY(manager->pluginInfo(u"local"_qs));
    manager->uninstallPlugin(u"local"_qs);
}

// Four scripts that are copied and then fail the capabilities run, and one that is refused by its
// suffix.
void tst_SearchPluginManager::refusedInstalls_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("failedName");
    QTest::addColumn<QString>("reason");

    QTest::newRow("fails to import") << u"noimport.py"_qs << readFile(PLUGINS + u"/noimport.py"_qs)
        << u"noimport"_qs << u"Plugin is not supported."_qs;
    // SystemExit does not derive from Exception in Python, so a handler for Exception alone would
    // let it end the whole run.
    QTest::newRow("SystemExit at import") << u"exits.py"_qs << readFile(PLUGINS + u"/exits.py"_qs)
        << u"exits"_qs << u"Plugin is not supported."_qs;
    // The script loads, but it has no class named after the file.
    QTest::newRow("no class") << u"noclass.py"_qs << QByteArray("#VERSION: 1.0\nx = 1\n")
        << u"noclass"_qs << u"Plugin is not supported."_qs;
    // This name already exists in the engine folder as the package file, which must survive the
    // attempt.
    QTest::newRow("the package itself") << u"__init__.py"_qs << QByteArray("import os\n")
        << u"__init__"_qs << u"Plugin is not supported."_qs;
    // The name is reported with its suffix, as only the suffix of a script is taken off.
    QTest::newRow("not a script") << u"x.txt"_qs << QByteArray("#VERSION: 1.0\n")
        << u"x.txt"_qs << u"Unknown search engine plugin file format."_qs;
}

void tst_SearchPluginManager::refusedInstalls()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, script);
    QFETCH(QString, failedName);
    QFETCH(QString, reason);

    SearchPluginManager *manager = createManager();
    // Stands for the plug-ins a user already has: a refused one must not disturb them.
    QVERIFY(install(manager, u"fixture"_qs, u"kept"_qs, "1.0"));
    const QString source = m_root.filePath(u"refused/"_qs + fileName);
    QVERIFY(QDir().mkpath(m_root.filePath(u"refused"_qs)));
    QVERIFY(writeFile(source, script));

    // Taken after the first install, so any file left by the refused one shows as a difference.
    const QStringList before = SearchFixtures::folderSnapshot(SearchPluginManager::engineFolder().data());
    QSignalSpy failed {manager, &SearchPluginManager::pluginInstallationFailed};
    manager->installPlugin(source);
    // Polls the count instead of waiting for a signal: the wrong suffix is reported within the
    // call, before a wait could see it.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 40000);
    QVERIFY(waitForListing(manager));
    QCOMPARE(failed.first().at(0).toString(), failedName);
    QCOMPARE(failed.first().at(1).toString(), reason);
    QCOMPARE(SearchFixtures::folderSnapshot(SearchPluginManager::engineFolder().data()), before);
    QCOMPARE(manager->allPlugins(), QStringList {u"kept"_qs});
    manager->uninstallPlugin(u"kept"_qs);
}

// A download may end in ".txt": the plug-in is named after the part before the suffix and is
// stored as "x.py". A local file with that suffix is refused.
void tst_SearchPluginManager::httpsInstall()
{
    SearchPluginManager *manager = createManager();
    const QByteArray script = fixtureScript(u"fixture"_qs, u"x"_qs, "1.0");
    QVERIFY(m_server.putFile(u"x.txt"_qs, script));
    // A copy on disk, since the hash tool needs a file to read.
    const QString served = m_root.filePath(u"served-x.txt"_qs);
    QVERIFY(writeFile(served, script));

    QSignalSpy installed {manager, &SearchPluginManager::pluginInstalled};
    const int lastLog = LogProbe::lastId();
    manager->installPlugin(m_server.url(u"x.txt"_qs));
    QVERIFY(installed.wait(20000));
    QCOMPARE(installed.first().first().toString(), u"x"_qs);
    // Proves that the script came from the server and not from a file left behind.
    QVERIFY(m_server.log().contains(u"FILE:x.txt"_qs));
    QCOMPARE(readFile(enginePath(u"x.py"_qs)), script);
    QVERIFY(LogProbe::contains(u"Search plugin 'x' installed, SHA-256: %1"_qs.arg(sha256sum(served)), lastLog, Log::INFO));
    manager->uninstallPlugin(u"x"_qs);
}

void tst_SearchPluginManager::plainHttpRefused()
{
    SearchPluginManager *manager = createManager();
    const QString logBefore = m_server.log();
    QSignalSpy failed {manager, &SearchPluginManager::pluginInstallationFailed};
    // The port is the one of the running server, so only the scheme can be the reason for the
    // refusal.
    manager->installPlugin(u"http://127.0.0.1:%1/x.py"_qs.arg(m_server.port()));
    manager->installPlugin(u"ftp://127.0.0.1/y.py"_qs);
    // Refused at once: no download was even started.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(0).at(0).toString(), u"x"_qs);
    QCOMPARE(failed.at(0).at(1).toString(), u"Plugins can only be downloaded over HTTPS."_qs);
    QCOMPARE(failed.at(1).at(0).toString(), u"y"_qs);
    // An active download would be a child of the download manager; none may be there.
    QVERIFY(Net::DownloadManager::instance()->findChildren<Net::DownloadHandler *>().isEmpty());
    // The server saw no connection either.
    QCOMPARE(m_server.log(), logBefore);
    QVERIFY(!QFile::exists(enginePath(u"x.py"_qs)));
}

void tst_SearchPluginManager::failedDownload_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not found") << u"missing.py"_qs << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
        << u"Failed to download the plugin file. The remote content was not found at the server (404)"_qs;
    // The first address is HTTPS and only the answer leads away from it, so the check has to cover
    // every hop. The refusal names the target.
    QTest::newRow("redirected to plain http") << u"redirected.py"_qs
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:9/redirected.py\r\nContent-Length: 0\r\n\r\n")
        << u"Failed to download the plugin file. Redirection away from HTTPS refused: http://127.0.0.1:9/redirected.py"_qs;
}

void tst_SearchPluginManager::failedDownload()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, response);
    QFETCH(QString, reason);

    SearchPluginManager *manager = createManager();
    // A raw answer with its own status line and headers, not a file to be served.
    QVERIFY(m_server.putResponse(file, response));
    QSignalSpy failed {manager, &SearchPluginManager::pluginInstallationFailed};
    manager->installPlugin(m_server.url(file));
    QVERIFY2(failed.wait(20000), qPrintable(m_server.log()));
    // The failure carries the plug-in name, which is the file name without its suffix.
    QCOMPARE(failed.first().at(0).toString(), QString(file).remove(u".py"_qs));
    QCOMPARE(failed.first().at(1).toString(), reason);
    QVERIFY(!QFile::exists(enginePath(file)));
}

// A plug-in address that sends without end and without a length is refused
// at the plug-in size limit, with little memory, and named in the log.
void tst_SearchPluginManager::oversizedDownloadRefused()
{
    SearchPluginManager *manager = createManager();
    {
        // Without a Content-Length the size is unknown in advance, so the limit can only act on
        // the bytes as they arrive.
        QByteArray response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        // The 200 MiB live only in this block. They are released before the memory is measured.
        response.append(QByteArray(200 * 1024 * 1024, '#'));
        QVERIFY(m_server.putResponse(u"huge.py"_qs, response));
    }
    // what a first TLS connection of the process sets up is not counted
    QVERIFY(m_server.putFile(u"small.txt"_qs, "small"));
    // A small download first loads what TLS needs, so that it does not appear as growth.
    QSignalSpy warmed {Net::DownloadManager::instance()->download(Net::DownloadRequest(m_server.url(u"small.txt"_qs)))
        , &Net::DownloadHandler::finished};
    QVERIFY(warmed.wait(20000));
    // The peak is reset after the warm-up; the difference below then covers the refused download
    // alone.
    QVERIFY(PeakMemory::reset());
    const qint64 before = PeakMemory::bytes();
    QSignalSpy failed {manager, &SearchPluginManager::pluginInstallationFailed};
    const int lastLog = LogProbe::lastId();
    manager->installPlugin(m_server.url(u"huge.py"_qs));
    QVERIFY(failed.wait(60000));
    const qint64 growth = PeakMemory::bytes() - before;

    QCOMPARE(failed.first().at(0).toString(), u"huge"_qs);
    QVERIFY2(failed.first().at(1).toString().startsWith(u"Failed to download the plugin file. The file size (Unknown) exceeds the download limit"_qs)
        , qPrintable(failed.first().at(1).toString()));
    QVERIFY(LogProbe::contains(u"Stopped the download of \"%1\": The file size (Unknown) exceeds the download limit"_qs
        .arg(m_server.url(u"huge.py"_qs)), lastLog, Log::WARNING));
    // Keeping all 200 MiB would go far beyond 64 MiB. The figure is checked only where the
    // measurement means something.
    if (PeakMemory::isMeaningful)
        QVERIFY2(growth < (64 * 1024 * 1024), qPrintable(u"%1 KiB more at the peak"_qs.arg(growth / 1024)));
    QVERIFY(!QFile::exists(enginePath(u"huge.py"_qs)));
    // Replaces the huge answer, so it is not left on the server for the rest of the run.
    QVERIFY(m_server.putResponse(u"huge.py"_qs, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
}

// Plug-in "a" is installed at 1.0 in every row and "b" is not. The middle column lists the updates
// that should be offered.
void tst_SearchPluginManager::updateList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("updates");
    QTest::addColumn<QString>("failure");

    // The entry for "b" is valid but offers nothing, as it is not installed. The line starting
    // with "#" is skipped.
    QTest::newRow("comments, blank lines and other plug-ins") << QByteArray("a: 1.2\n\nb:1.3\n# c: 9.9")
        << u"a=1.2"_qs << QString();
    // 1.10 counts as newer than 1.0 because ten is compared with zero.
    QTest::newRow("CRLF, blanks around") << QByteArray("  a :  1.10 \r\n") << u"a=1.10"_qs << QString();
    QTest::newRow("not newer") << QByteArray("a: 1.0\n") << QString() << QString();
    // Both lines are newer than the installed version; the last one replaces the offer of the
    // first.
    QTest::newRow("later line wins") << QByteArray("a: 1.2\na: 1.3\n") << u"a=1.3"_qs << QString();
    // An empty list is a successful check without updates, not a failure.
    QTest::newRow("empty list") << QByteArray() << QString() << QString();
    // A line must have exactly one colon; this one splits into three pieces.
    QTest::newRow("three parts") << QByteArray("a: 1.2: 3") << QString()
        << u"Incorrect update info received for 1 out of 1 plugins."_qs;
    // One bad line fails the whole check, so the good entry is not offered. It still counts in the
    // total of 2.
    QTest::newRow("invalid version") << QByteArray("a: 0.0\nb: 1.1\n") << QString()
        << u"Incorrect update info received for 1 out of 2 plugins."_qs;
}

void tst_SearchPluginManager::updateList()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, updates);
    QFETCH(QString, failure);

    SearchPluginManager *manager = createManager();
    // The script outlives the manager between rows, so only the first row has to install it.
    if (!manager->pluginInfo(u"a"_qs))
        QVERIFY(install(manager, u"fixture"_qs, u"a"_qs, "1.0"));
    QVERIFY(m_server.putFile(u"sift3/engines/versions.txt"_qs, list));

    QSignalSpy finished {manager, &SearchPluginManager::checkForUpdatesFinished};
    QSignalSpy failed {manager, &SearchPluginManager::checkForUpdatesFailed};
    manager->checkForUpdates();
    // The check must end in exactly one of the two signals, whichever the row expects.
    QTRY_VERIFY_WITH_TIMEOUT((finished.count() + failed.count()) == 1, 20000);
    if (failure.isEmpty())
    {
        QCOMPARE(finished.count(), 1);
        // The order of a QHash is not fixed. Joining is still exact, since no row offers more than
        // one update.
        const auto info = finished.first().first().value<QHash<QString, PluginVersion>>();
        QStringList pairs;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            pairs.append(it.key() + u'=' + it.value().toString());
        QCOMPARE(pairs.join(u','), updates);
    }
    else
    {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), failure);
    }
}

void tst_SearchPluginManager::updateWithoutServer()
{
    SearchPluginManager::destroyInstance();
    // Built here because createManager would pass the address of the test server.
    auto *manager = new SearchPluginManager(QString());
    QSignalSpy failed {manager, &SearchPluginManager::checkForUpdatesFailed};
    QSignalSpy updateFailed {manager, &SearchPluginManager::pluginUpdateFailed};
    manager->checkForUpdates();
    manager->updatePlugin(u"a"_qs);
    // Both calls answer at once, without a download and before the listing has ended.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), u"Update server is temporarily unavailable. no update server is configured"_qs);
    QCOMPARE(updateFailed.count(), 1);
    QCOMPARE(updateFailed.first().at(1).toString(), u"Update server is temporarily unavailable. no update server is configured"_qs);
}

void tst_SearchPluginManager::updateReplacesPlugin()
{
    SearchPluginManager *manager = createManager();
    // updateList leaves "a" behind at 1.0; when this test runs alone, it installs it.
    if (!manager->pluginInfo(u"a"_qs))
        QVERIFY(install(manager, u"fixture"_qs, u"a"_qs, "1.0"));
    const QByteArray newer = fixtureScript(u"fixture"_qs, u"a"_qs, "1.5");
    // An update is fetched from the server folder under the plug-in name with ".py".
    QVERIFY(m_server.putFile(u"sift3/engines/a.py"_qs, newer));

    QSignalSpy updated {manager, &SearchPluginManager::pluginUpdated};
    const int lastLog = LogProbe::lastId();
    manager->updatePlugin(u"a"_qs);
    QVERIFY(updated.wait(20000));
    QCOMPARE(manager->pluginInfo(u"a"_qs)->version.toString(), u"1.5"_qs);
    QCOMPARE(readFile(enginePath(u"a.py"_qs)), newer);
    // The old script is set aside during the update and must be gone once the new one is
    // confirmed.
    QVERIFY(!QFile::exists(enginePath(u"a.py.bak"_qs)));
    QVERIFY(LogProbe::contains(u"Plugin a has been successfully updated."_qs, lastLog, Log::INFO));
    manager->uninstallPlugin(u"a"_qs);
}

// The new script does not load, so the installed one has to come back byte for byte.
void tst_SearchPluginManager::failedUpdateRestoresInstalled()
{
    SearchPluginManager *manager = createManager();
    QVERIFY(install(manager, u"fixture"_qs, u"a"_qs, "1.0"));
    const QByteArray installed = readFile(enginePath(u"a.py"_qs));
    // This leftover must neither block the new backup nor be restored in place of the real script.
    QVERIFY(writeFile(enginePath(u"a.py.bak"_qs), "stale backup of an earlier attempt"));
    QVERIFY(m_server.putFile(u"sift3/engines/a.py"_qs, SearchFixtures::renamedPlugin(PLUGINS, u"noimport"_qs, u"a"_qs)));

    QSignalSpy updateFailed {manager, &SearchPluginManager::pluginUpdateFailed};
    manager->updatePlugin(u"a"_qs);
    QVERIFY(updateFailed.wait(20000));
    QCOMPARE(updateFailed.first().at(1).toString(), u"Plugin is not supported."_qs);
    QCOMPARE(readFile(enginePath(u"a.py"_qs)), installed);
    QVERIFY(!QFile::exists(enginePath(u"a.py.bak"_qs)));
    // The table must show the old version again, not only the file.
    QCOMPARE(manager->pluginInfo(u"a"_qs)->version.toString(), u"1.0"_qs);
    manager->uninstallPlugin(u"a"_qs);
}

// Three ways for an update to spoil the listing itself. The second column is the time in ms that
// the manager gives the whole run.
void tst_SearchPluginManager::brokenUpdateThenInstall_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("listingTimeout");
    QTest::addColumn<QString>("reason");

    QTest::newRow("SystemExit at import") << u"exits"_qs << 30000 << u"Plugin is not supported."_qs;
    // The framework gives up on a hanging plug-in after 1 s, well within these 3 s, so the listing
    // ends properly and lacks only this one. With 300 ms the manager stops the run first and has
    // no list at all, which gives another reason.
    QTest::newRow("hangs at import") << u"hangs"_qs << 3000 << u"Plugin is not supported."_qs;
    // the listing ends before the framework gives up on the plug-in
    QTest::newRow("no capabilities") << u"hangs"_qs << 300
        << u"The capabilities of the search plugins could not be read."_qs;
}

void tst_SearchPluginManager::brokenUpdateThenInstall()
{
    QFETCH(QString, fixture);
    QFETCH(int, listingTimeout);
    QFETCH(QString, reason);

    SearchPluginManager *manager = createManager();
    QVERIFY(install(manager, u"fixture"_qs, u"a"_qs, "1.0"));
    const QByteArray installed = readFile(enginePath(u"a.py"_qs));
    QByteArray broken = SearchFixtures::renamedPlugin(PLUGINS, fixture, u"a"_qs);
    QVERIFY(m_server.putFile(u"sift3/engines/a.py"_qs, broken));
    // Set only now, so that the install above still has the normal time.
    manager->setCapabilitiesTimeoutForTesting(listingTimeout);

    QSignalSpy updateFailed {manager, &SearchPluginManager::pluginUpdateFailed};
    QSignalSpy updated {manager, &SearchPluginManager::pluginUpdated};
    const int lastLog = LogProbe::lastId();
    manager->updatePlugin(u"a"_qs);
    QVERIFY(updateFailed.wait(40000));
    QCOMPARE(updateFailed.first().at(0).toString(), u"a"_qs);
    QCOMPARE(updateFailed.first().at(1).toString(), reason);
    // Even when the listing was cut off, the old script is put back; a missing list is no proof
    // that the new one works.
    QCOMPARE(readFile(enginePath(u"a.py"_qs)), installed);
    QVERIFY(!QFile::exists(enginePath(u"a.py.bak"_qs)));
    QVERIFY(!LogProbe::contains(u"Plugin a has been successfully updated."_qs, lastLog, Log::INFO));
    // A rolled back update must not be announced as done at any point.
    QCOMPARE(updated.count(), 0);
    QCOMPARE(manager->pluginInfo(u"a"_qs)->version.toString(), u"1.0"_qs);

    // later installs are not held to the failed one
    manager->setCapabilitiesTimeoutForTesting(30000);
    // Putting the old script back can start another listing, which has to end before the next
    // install.
    QVERIFY(waitForListing(manager));
    // Shows that the failed update left nothing pending that would be blamed on this plug-in.
    QVERIFY(install(manager, u"fixture"_qs, u"b"_qs, "1.0"));
    QVERIFY(manager->pluginInfo(u"b"_qs));
    QCOMPARE(manager->pluginInfo(u"a"_qs)->version.toString(), u"1.0"_qs);
    manager->uninstallPlugin(u"a"_qs);
    manager->uninstallPlugin(u"b"_qs);
}

void tst_SearchPluginManager::listingRunsBesideTheEventLoop()
{
    // a plug-in that never finishes loading, beside one that does
    QVERIFY(writeFile(enginePath(u"hangs.py"_qs), readFile(PLUGINS + u"/hangs.py"_qs)));
    QVERIFY(writeFile(enginePath(u"ready.py"_qs), fixtureScript(u"fixture"_qs, u"ready"_qs, "1.0")));

    // createManager would wait for the listing to end, but this test has to look while it runs.
    SearchPluginManager::destroyInstance();
    auto *manager = new SearchPluginManager(m_server.url(u"sift3/engines/"_qs));
    QVERIFY(manager->isListing());
    // A zero timer fires only when the event loop turns. If the manager blocked while listing, it
    // would fire too late.
    bool timerRan = false;
    QTimer::singleShot(0, manager, [&timerRan]() { timerRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(timerRan, 5000);
    // Still listing after the timer ran: the hanging plug-in holds the run for a second, so the
    // two really overlapped.
    QVERIFY(manager->isListing());

    // the framework leaves the hanging one out on its own
    QVERIFY(waitForListing(manager));
    QCOMPARE(manager->allPlugins(), QStringList {u"ready"_qs});
    // Never listed, yet its script has to go, or it would slow down every later listing.
    manager->uninstallPlugin(u"hangs"_qs);
    manager->uninstallPlugin(u"ready"_qs);
}

// A noisy plug-in must not damage the capabilities, which also come from the child process. One
// output goes past Python's own stream and one comes from a grandchild.
void tst_SearchPluginManager::pluginWritingToStandardOutput()
{
    SearchPluginManager *manager = createManager();
    QVERIFY(install(manager, u"fixture"_qs, u"first"_qs, "1.0"));
    // installed, then it starts printing at import: straight to the file
    // descriptor, and from a child process
    QByteArray noisy = readFile(enginePath(u"first.py"_qs));
    // Inserted before the first import from the framework. The noise starts with a real tag, so it
    // would confuse the parser if it were mixed with the list.
    noisy.replace("from siftprinter", "import os\nimport subprocess\nos.write(1, b'<capabilities>noise\\n')\n"
        "subprocess.run(['echo', 'more noise'])\nfrom siftprinter");
    // Written behind the manager's back; the next install starts the listing that meets the noise.
    QVERIFY(writeFile(enginePath(u"first.py"_qs), noisy));

    // Had the noise reached the list, this healthy plug-in would be missing from it and be rolled
    // back.
    QVERIFY(install(manager, u"fixture"_qs, u"second"_qs, "1.0"));
    QVERIFY(QFile::exists(enginePath(u"second.py"_qs)));
    QStringList plugins = manager->allPlugins();
    plugins.sort();
    QCOMPARE(plugins, (QStringList {u"first"_qs, u"second"_qs}));

    // a restart lists both
    manager = createManager();
    plugins = manager->allPlugins();
    plugins.sort();
    QCOMPARE(plugins, (QStringList {u"first"_qs, u"second"_qs}));
    // The details must be intact as well, not only the name.
    QCOMPARE(manager->pluginInfo(u"first"_qs)->fullName, u"Fixture"_qs);
    manager->uninstallPlugin(u"first"_qs);
    manager->uninstallPlugin(u"second"_qs);
}

// The preferences store the names that are switched off, so a plug-in not mentioned there is
// enabled.
void tst_SearchPluginManager::enableAndDisable()
{
    SearchPluginManager *manager = createManager();
    QVERIFY(install(manager, u"fixture"_qs, u"e"_qs, "1.0"));
    // The list starts with a name that is not installed. Changes to "e" must leave it in place.
    Preferences::instance()->setDisabledSearchEngines({u"other"_qs});

    QSignalSpy enabled {manager, &SearchPluginManager::pluginEnabled};
    // An unknown name is ignored: no signal, and no entry in the list.
    manager->enablePlugin(u"unknown"_qs, false);
    QCOMPARE(enabled.count(), 0);
    manager->enablePlugin(u"e"_qs, false);
    // A repeated call signals again, which makes two, but the name is stored only once.
    manager->enablePlugin(u"e"_qs, false);
    QCOMPARE(enabled.count(), 2);
    QCOMPARE(Preferences::instance()->disabledSearchEngines(), (QStringList {u"other"_qs, u"e"_qs}));
    QVERIFY(!manager->pluginInfo(u"e"_qs)->enabled);
    QVERIFY(manager->enabledPlugins().isEmpty());

    // A new manager reads the list.
    manager = createManager();
    QVERIFY(!manager->pluginInfo(u"e"_qs)->enabled);
    // The second argument is left out and means enabled.
    manager->enablePlugin(u"e"_qs);
    QCOMPARE(Preferences::instance()->disabledSearchEngines(), QStringList {u"other"_qs});
    QCOMPARE(manager->enabledPlugins(), QStringList {u"e"_qs});
    manager->uninstallPlugin(u"e"_qs);
}

// Everything that belongs to the plug-in goes, script, icon and backup, and nothing of a plug-in
// with a similar name.
void tst_SearchPluginManager::uninstall()
{
    SearchPluginManager *manager = createManager();
    QVERIFY(install(manager, u"fixture"_qs, u"u"_qs, "1.0"));
    QVERIFY(writeFile(enginePath(u"u.png"_qs), "icon"));
    QVERIFY(writeFile(enginePath(u"u.py.bak"_qs), "backup"));
    // This name starts with the same letter, so a match on the beginning would delete it too.
    QVERIFY(writeFile(enginePath(u"uu.py"_qs), "x = 1\n"));
    // The bracket opens a set in a file name pattern, so this name shows whether the manager uses
    // patterns.
    QVERIFY(writeFile(enginePath(u"u[.py"_qs), "x = 1\n"));

    QSignalSpy uninstalled {manager, &SearchPluginManager::pluginUninstalled};
    QVERIFY(manager->uninstallPlugin(u"u"_qs));
    QVERIFY(manager->uninstallPlugin(u"nothing"_qs));
    // The name without any files counts as well: it returns true and is signalled like the real
    // one.
    QCOMPARE(uninstalled.count(), 2);
    QVERIFY(!manager->pluginInfo(u"u"_qs));
    for (const QString &gone : {u"u.py"_qs, u"u.png"_qs, u"u.py.bak"_qs})
        QVERIFY2(!QFile::exists(enginePath(gone)), qPrintable(gone));
    QVERIFY(QFile::exists(enginePath(u"uu.py"_qs)));
    // The name is taken literally, not as a pattern.
    QVERIFY(QFile::exists(enginePath(u"u[.py"_qs)));
    // A name with a bracket must also be removable, which a broken pattern would prevent.
    QVERIFY(manager->uninstallPlugin(u"u["_qs));
    QVERIFY(!QFile::exists(enginePath(u"u[.py"_qs)));
    // Removed by hand, since it was only there to be spared.
    QFile::remove(enginePath(u"uu.py"_qs));
}

// Timers, child processes and the network need an event loop but no display.
QTEST_GUILESS_MAIN(tst_SearchPluginManager)
#include "tst_searchpluginmanager.moc"
