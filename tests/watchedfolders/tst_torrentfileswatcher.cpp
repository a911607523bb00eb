// The watched folders service with its worker and the real session on
// 127.0.0.1: torrent and magnet files dropped into real folders, change
// notices from the real file-system watcher, "watched_folders.json" and the
// legacy settings.

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/exceptions.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "watchedfolders/torrentfileswatcher.h"
#include "support/logprobe.h"
#include "support/mktorrentfixture.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

// Lets std::optional<bool> be a test data column, which recursiveSubfolders needs to pass
// useAutoTMM through QFETCH.
Q_DECLARE_METATYPE(std::optional<bool>)

using namespace BitTorrent;
using Options = TorrentFilesWatcher::WatchedFolderOptions;

namespace
{
    // short enough for the retry and polling cases to take a second or two
    TorrentFilesWatcher::Timings quickTimings()
    {
        TorrentFilesWatcher::Timings timings;
        // All values are in milliseconds. Tests that measure time change a single one before
        // creating the service, such as pollInterval in recursiveSubfolders and retryInterval in
        // garbageIsSetAside.
        timings.scanDelay = 100;
        timings.pollInterval = 300;
        timings.retryInterval = 100;
        return timings;
    }

    Path configFile()
    {
        return profileFolderPath(ProfileFolder::Config) / Path(u"watched_folders.json"_qs);
    }

    // A file that can't be opened gives an empty array, just like an empty file, so comparing two
    // results does not tell those cases apart.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates missing parent folders first, since QFile does not, and treats a short write as a
    // failure. The file is written in place, so a scan may meet it half written; a test that needs
    // it to appear whole writes it elsewhere and renames it in.
    bool writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    // The SHA-1 of the seed serves as the info hash, so the link is well formed with its 40 hex
    // digits and the same seed gives the same torrent. Tests need different seeds to get different
    // torrents.
    QString magnetLink(const QString &seed)
    {
        return u"magnet:?xt=urn:btih:"_qs
            + QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1).toHex());
    }

    // The result is used as a condition while waiting for the session to take a torrent; it is
    // dereferenced only after such a wait has succeeded.
    Torrent *findTorrent(const InfoHash &infoHash)
    {
        return Session::instance()->findTorrent(infoHash);
    }

    Options pausedOptions()
    {
        Options options;
        options.addTorrentParams.addPaused = true;
        return options;
    }
}

// One session serves all the tests, while the watcher service is created inside each test and
// destroyed in cleanup(). Torrents and folders left by a test are not removed here, so every test
// takes its own folder names, content names and seeds. A repeated one could make a wait succeed at
// once on an earlier test's torrent.
class TestTorrentFilesWatcher final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_downloads = SessionFixture::startServices(m_root.path());
        // Applied after the services are up but before the session starts, so the session comes up
        // with these settings.
        SessionFixture::applyLoopbackSettings(m_downloads);
        QVERIFY(SessionFixture::startSession());
        // The file system is checked here because a skip in initTestCase drops all the tests, not
        // just one.
        if (Utils::FileSystem::onNetworkFileSystem(Path(m_root.path())))
            QSKIP("the temporary folder is on a file system without change notices");
    }

    // Takes things down in the reverse order of their start: the watcher hands torrents to the
    // session, and the session runs on the services.
    void cleanupTestCase()
    {
        TorrentFilesWatcher::destroyInstance();
        SessionFixture::endSession(m_downloads);
        SessionTestServices::stop();
    }

    void init()
    {
        QVERIFY(m_work.isValid());
        // A configuration left by an earlier run would be loaded by the new service and add
        // folders the test doesn't expect.
        QFile::remove(configFile().data());
    }

    void cleanup()
    {
        // The service goes before its file, so that it can't write the file again after the
        // removal.
        TorrentFilesWatcher::destroyInstance();
        QFile::remove(configFile().data());
    }

    // MOVIE.TORRENT renamed in just after the folder was added: added with
    // the folder's category, the file gone; nothing is scanned before 2 s
    // (neither the first scan nor the one of the change notice).
    void noticeAddsWithFolderOptions()
    {
        const QString folder = newFolder(u"notice"_qs);
        const QByteArray first = fixture(u"first.bin"_qs, 11);
        const QByteArray movie = fixture(u"movie.bin"_qs, 12);
        // This file is in place before the folder is watched, so it is the first scan that has to
        // find it. The renamed one below arrives while the folder is already being watched.
        QVERIFY(writeFile(folder + u"/first.torrent"_qs, first));
        // Staged outside the watched folder but in the same temporary tree, so the rename makes
        // the complete file appear in one step and no scan can catch it half written.
        const QString staged = m_work.path() + u"/staged.torrent"_qs;
        QVERIFY(writeFile(staged, movie));

        // Created without quick timings, because the elapsed time checked below depends on the
        // default scan delay.
        TorrentFilesWatcher::createInstance();
        Options options = pausedOptions();
        options.addTorrentParams.category = u"films"_qs;
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), options);
        QElapsedTimer sinceNotice;
        sinceNotice.start();
        QVERIFY(QFile::rename(staged, folder + u"/MOVIE.TORRENT"_qs));

        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(first)), 10000);
        // The file goes only after the session has taken the torrent, so its removal is waited for
        // separately. The other tests do the same.
        QTRY_VERIFY(!QFile::exists(folder + u"/first.torrent"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(movie)), 10000);
        // a coarse timer may fire up to 5 % early
        QVERIFY2(sinceNotice.elapsed() >= 1900, qPrintable(QString::number(sinceNotice.elapsed())));
        QCOMPARE(findTorrent(infoHash(movie))->category(), u"films"_qs);
        QTRY_VERIFY(!QFile::exists(folder + u"/MOVIE.TORRENT"_qs));

        // two links and an empty line
        const QString linkA = magnetLink(u"links-a"_qs);
        const QString linkB = magnetLink(u"links-b"_qs);
        QVERIFY(writeFile(staged, (linkA + u"\n\n"_qs + linkB + u'\n').toLatin1()));
        // The upper case extension has to be recognized here too, as with MOVIE.TORRENT.
        QVERIFY(QFile::rename(staged, folder + u"/LINKS.MAGNET"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(MagnetUri(linkA).infoHash()) && findTorrent(MagnetUri(linkB).infoHash()), 10000);
        QTRY_VERIFY(!QFile::exists(folder + u"/LINKS.MAGNET"_qs));
        QCOMPARE(findTorrent(MagnetUri(linkB).infoHash())->category(), u"films"_qs);
    }

    // The subfolder a/b goes to one of two places. With automatic management off it extends the
    // save path and the category stays as it is; with it on it extends the category, so "tv"
    // becomes "tv/a/b" and an empty category becomes "a/b".
    void recursiveSubfolders_data()
    {
        QTest::addColumn<std::optional<bool>>("useAutoTMM");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("wantedCategory");
        QTest::addColumn<QString>("wantedSaveSubfolder");  // below the folder's save path

        QTest::newRow("manual") << std::optional<bool>(false) << u""_qs << u""_qs << u"a/b"_qs;
        QTest::newRow("manual, category") << std::optional<bool>(false) << u"tv"_qs << u"tv"_qs << u"a/b"_qs;
        QTest::newRow("automatic, category") << std::optional<bool>(true) << u"tv"_qs << u"tv/a/b"_qs << QString();
        QTest::newRow("automatic") << std::optional<bool>(true) << u""_qs << u"a/b"_qs << QString();
    }

    // A file in W/a/b, first loaded by a scan, then one that loads only on a
    // retry: both get the subfolder in their save path or category.
    void recursiveSubfolders()
    {
        QFETCH(std::optional<bool>, useAutoTMM);
        QFETCH(QString, category);
        QFETCH(QString, wantedCategory);
        QFETCH(QString, wantedSaveSubfolder);

        // The row name becomes part of folder and content names, for example "manual, category"
        // gives "manual-category", so the rows don't share files or torrents.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u", "_qs, u"-"_qs);
        const QString folder = newFolder(u"recursive-"_qs + tag);
        const QString savePath = m_work.path() + u"/saved-"_qs + tag;
        // The seeds come from the row name: this one lies in 100 to 1099 and the next in 2000 to
        // 2999. The ranges don't overlap, so the two torrents of a row never get the same seed.
        const QByteArray scanned = fixture(u"scanned-"_qs + tag, qHash(tag) % 1000 + 100);
        const QByteArray retried = fixture(u"retried-"_qs + tag, qHash(tag) % 1000 + 2000);

        TorrentFilesWatcher::Timings timings = quickTimings();
        // the retry, not the next poll, has to pick up the repaired file
        timings.pollInterval = 3000;
        TorrentFilesWatcher::createInstance(timings);
        Options options = pausedOptions();
        // Without this the files two levels down in a/b would not belong to the watched folder.
        options.recursive = true;
        options.addTorrentParams.useAutoTMM = useAutoTMM;
        options.addTorrentParams.category = category;
        options.addTorrentParams.savePath = Path(savePath);
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), options);

        const QString deep = folder + u"/a/b"_qs;
        QVERIFY(writeFile(deep + u"/scanned.torrent"_qs, scanned));
        // Half of a .torrent file can't be loaded, so the scan leaves it waiting for a retry.
        // Writing the full data later is what lets that retry succeed.
        QVERIFY(writeFile(deep + u"/retried.torrent"_qs, retried.left(retried.size() / 2)));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(scanned)), 10000);
        // The scan has just added the first torrent, so the time measured from here tells a retry
        // at 100 ms steps from the next poll, which comes at 3000 ms. The limit of 2500 ms stays
        // below the poll.
        QElapsedTimer sinceScan;
        sinceScan.start();
        QVERIFY(writeFile(deep + u"/retried.torrent"_qs, retried));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(retried)), 10000);
        QVERIFY2(sinceScan.elapsed() < 2500, "found by the next poll, not by a retry");

        for (const QByteArray &data : {scanned, retried})
        {
            const Torrent *torrent = findTorrent(infoHash(data));
            QCOMPARE(torrent->category(), wantedCategory);
            // Each row sets the option, so value() can't throw here.
            QCOMPARE(torrent->isAutoTMMEnabled(), useAutoTMM.value());
            // The save path is compared only for manual management; the automatic rows give no
            // wanted subfolder.
            if (!useAutoTMM.value())
                QCOMPARE(torrent->savePath(), Path(savePath + u'/' + wantedSaveSubfolder));
        }
        QTRY_VERIFY(!QFile::exists(deep + u"/scanned.torrent"_qs) && !QFile::exists(deep + u"/retried.torrent"_qs));
    }

    // The worker follows the session's default as it changes, without
    // reading the setting itself.
    void automaticManagementDefaultFollowsPreferences()
    {
        const QString folder = newFolder(u"default"_qs);
        const QString savePath = m_work.path() + u"/default-saved"_qs;
        const QByteArray manual = fixture(u"manual.bin"_qs, 31);
        const QByteArray automatic = fixture(u"automatic.bin"_qs, 32);

        // The options below leave useAutoTMM unset, so this default decides how the subfolder is
        // used. True means manual management, which should put x in the save path.
        Session::instance()->setAutoTMMDisabledByDefault(true);
        Preferences::instance()->apply();
        TorrentFilesWatcher::createInstance(quickTimings());
        Options options = pausedOptions();
        options.recursive = true;
        options.addTorrentParams.category = u"sw"_qs;
        options.addTorrentParams.savePath = Path(savePath);
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), options);

        // The file lies in a subfolder because only then do the two modes differ: x ends up either
        // in the save path or in the category.
        QVERIFY(writeFile(folder + u"/x/first.torrent"_qs, manual));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(manual)), 10000);
        QCOMPARE(findTorrent(infoHash(manual))->savePath(), Path(savePath + u"/x"_qs));
        QCOMPARE(findTorrent(infoHash(manual))->category(), u"sw"_qs);

        // Changed while the service is running and without setting the folder again. The second
        // file has to follow the new default and end up in the category "sw/y".
        Session::instance()->setAutoTMMDisabledByDefault(false);
        Preferences::instance()->apply();
        QVERIFY(writeFile(folder + u"/y/second.torrent"_qs, automatic));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(automatic)), 10000);
        QCOMPARE(findTorrent(infoHash(automatic))->category(), u"sw/y"_qs);
        QVERIFY(findTorrent(infoHash(automatic))->isAutoTMMEnabled());

        Session::instance()->setAutoTMMDisabledByDefault(false);
    }

    // A garbage x.torrent is set aside at the sixth failed retry; a name
    // taken already gives the next free one, and the retries end.
    void garbageIsSetAside()
    {
        const QString folder = newFolder(u"garbage"_qs);
        TorrentFilesWatcher::Timings timings = quickTimings();
        // Six retries at this interval take about 1200 ms. The lower limit of 1100 below leaves
        // room for timers that fire a little early.
        timings.retryInterval = 200;
        TorrentFilesWatcher::createInstance(timings);
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), pausedOptions());

        // Taken before the first drop, so that the counts below leave out lines logged by earlier
        // tests.
        const int logId = LogProbe::lastId();
        const QString garbage = folder + u"/x.torrent"_qs;
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        QVERIFY(writeFile(garbage, "garbage one"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(garbage + u".fwh_rejected"_qs), 10000);
        // six retries 200 ms apart after the scan
        QVERIFY2(sinceDrop.elapsed() >= 1100, qPrintable(QString::number(sinceDrop.elapsed())));
        // The file is renamed, not copied. If the old name stayed, later scans would pick the
        // garbage up again.
        QVERIFY(!QFile::exists(garbage));
        QCOMPARE(LogProbe::count(u"Rejecting failed torrent file: %1"_qs.arg(garbage), logId, Log::NORMAL), 1);

        // The same name again while x.torrent.fwh_rejected still exists: the second file has to
        // get the suffix .1 and must not overwrite the first.
        QVERIFY(writeFile(garbage, "garbage two"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(garbage + u".fwh_rejected.1"_qs), 10000);
        QVERIFY(!QFile::exists(garbage));
        QCOMPARE(readFile(garbage + u".fwh_rejected"_qs), QByteArray("garbage one"));
        QCOMPARE(readFile(garbage + u".fwh_rejected.1"_qs), QByteArray("garbage two"));

        // a later file's whole cycle passes without x.torrent coming back
        const QString later = folder + u"/y.torrent"_qs;
        // The new garbage file goes through its own scan and six retries. A leftover retry of
        // x.torrent would have had time to act in between.
        QVERIFY(writeFile(later, "garbage three"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(later + u".fwh_rejected"_qs), 10000);
        // Counted from the same starting id as before, so this is one line for each of the two
        // rejected files and none for a third round.
        QCOMPARE(LogProbe::count(u"Rejecting failed torrent file: %1"_qs.arg(garbage), logId, Log::NORMAL), 2);
        QVERIFY(!QFile::exists(garbage + u".fwh_rejected.2"_qs));
    }

    void missingFolderIsPolledUntilItExists()
    {
        // Put together by hand, as newFolder() would create the folder that has to be missing at
        // first.
        const QString folder = m_work.path() + u"/later"_qs;
        const QByteArray data = fixture(u"later.bin"_qs, 41);
        const int logId = LogProbe::lastId();

        TorrentFilesWatcher::createInstance(quickTimings());
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), pausedOptions());
        const QString line = u"Watched folder is not available, polling it: \"%1\""_qs.arg(folder);
        // Logged once when the folder is found missing, not at each poll. The same count is
        // checked again after the folder has appeared.
        QTRY_COMPARE(LogProbe::count(line, logId, Log::NORMAL), 1);

        // With polls 300 ms apart, the folder may be found before or after the file is written.
        // Either way the file has to be picked up.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + u"/later.torrent"_qs, data));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(data)), 10000);
        QTRY_VERIFY(!QFile::exists(folder + u"/later.torrent"_qs));
        QCOMPARE(LogProbe::count(line, logId, Log::NORMAL), 1);

        // once watched, a drop is found by its notice again
        const QByteArray next = fixture(u"later-next.bin"_qs, 42);
        QVERIFY(writeFile(folder + u"/next.torrent"_qs, next));
        QTRY_VERIFY_WITH_TIMEOUT(findTorrent(infoHash(next)), 10000);
    }

    // Files are deleted only when the session took their torrents or had
    // them already; a refused link sets its file aside.
    void onlyTakenFilesAreDeleted()
    {
        const QString folder = newFolder(u"taken"_qs);
        const QByteArray known = fixture(u"known.bin"_qs, 51);
        // Added straight to the session before the watcher exists, so the watched copy below is a
        // torrent the session already has.
        QVERIFY(SessionFixture::addAndWait(SessionFixture::torrentInfo(known), pausedOptions().addTorrentParams));
        // Other tests leave torrents in the session, so the check at the end compares with this
        // number and not with a fixed one.
        const qsizetype torrentCount = Session::instance()->torrents().size();

        TorrentFilesWatcher::createInstance(quickTimings());
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), pausedOptions());
        // Created after the known torrent was added, so that its signal is not counted.
        QSignalSpy addedSpy {Session::instance(), &Session::torrentAdded};
        const int logId = LogProbe::lastId();

        QVERIFY(writeFile(folder + u"/known.torrent"_qs, known));
        // A duplicate counts as taken: the file is deleted and, as the next check shows, not set
        // aside.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + u"/known.torrent"_qs), 10000);
        QVERIFY(!QFile::exists(folder + u"/known.torrent.fwh_rejected"_qs));

        const QString valid = magnetLink(u"half-valid"_qs);
        const QString magnetFile = folder + u"/half.magnet"_qs;
        // One good link and one bad line in the same file. The good link is still added, but the
        // file as a whole is set aside, so the refused line is not lost.
        QVERIFY(writeFile(magnetFile, (valid + u"\nnot a link at all\n"_qs).toLatin1()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(magnetFile + u".fwh_rejected"_qs), 10000);
        QVERIFY(!QFile::exists(magnetFile));
        QTRY_VERIFY(findTorrent(MagnetUri(valid).infoHash()));
        QCOMPARE(LogProbe::count(u"Watched folder: the session refused %1, the file is set aside."_qs.arg(magnetFile)
            , logId, Log::NORMAL), 1);

        // only the link's torrent came, no second one of the known torrent
        QCOMPARE(addedSpy.size(), 1);
        // The one extra torrent is that of the valid magnet link.
        QCOMPARE(Session::instance()->torrents().size(), torrentCount + 1);
    }

    void storesTheTenMembers()
    {
        TorrentFilesWatcher::createInstance(quickTimings());
        const QString folder = newFolder(u"stored"_qs);
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), Options());

        // Read without waiting, so setWatchedFolder() has to write the file before it returns.
        const QJsonObject root = QJsonDocument::fromJson(readFile(configFile().data())).object();
        QCOMPARE(root.keys(), QStringList {folder});
        const QJsonObject entry = root.value(folder).toObject();
        QCOMPARE(entry.keys(), QStringList({u"add_torrent_params"_qs, u"recursive"_qs}));
        QCOMPARE(entry.value(u"recursive"_qs), QJsonValue(false));
        const QJsonObject params = entry.value(u"add_torrent_params"_qs).toObject();
        QStringList keys = params.keys();
        keys.sort();
        // The complete list of keys is compared, so an unset optional must be left out altogether
        // and not written as null.
        QCOMPARE(keys, QStringList({u"category"_qs, u"download_limit"_qs, u"download_path"_qs, u"operating_mode"_qs
            , u"ratio_limit"_qs, u"save_path"_qs, u"seeding_time_limit"_qs, u"skip_checking"_qs, u"tags"_qs
            , u"upload_limit"_qs}));
        QCOMPARE(params.value(u"operating_mode"_qs), QJsonValue(u"AutoManaged"_qs));
        QCOMPARE(params.value(u"upload_limit"_qs), QJsonValue(-1));
        QCOMPARE(params.value(u"seeding_time_limit"_qs), QJsonValue(-2));
        QCOMPARE(params.value(u"ratio_limit"_qs), QJsonValue(-2.0));

        // and back, in a new service
        TorrentFilesWatcher::destroyInstance();
        TorrentFilesWatcher::createInstance(quickTimings());
        // Asked for right after creation, so the service has to load its folders while it is being
        // created.
        const auto folders = TorrentFilesWatcher::instance()->folders();
        QCOMPARE(folders.keys(), QList<Path> {Path(folder)});
        // Missing members must come back unset and not as false. A false would fix the folder to
        // manual management, and it would no longer follow the session's default.
        QVERIFY(!folders.value(Path(folder)).addTorrentParams.useAutoTMM.has_value());
        QVERIFY(!folders.value(Path(folder)).addTorrentParams.addPaused.has_value());
    }

    void importsLegacyFolders()
    {
        const QString a = m_work.path() + u"/legacy-a"_qs;
        const QString b = m_work.path() + u"/legacy-b"_qs;
        const QString c = m_work.path() + u"/legacy-c"_qs;
        const QString dl = m_work.path() + u"/legacy-dl"_qs;
        const QString key = u"Preferences/Downloads/ScanDirsV2"_qs;
        // Covers the forms of the old value: 0 makes the folder itself the save path, 1 leaves the
        // save path empty, and text is a save path of its own. The relative key has to be refused
        // without stopping the import of the other three.
        SettingsStorage::instance()->setValue(key, QVariantMap {{a, 0}, {b, 1}, {c, dl}, {u"rel"_qs, 0}});
        const int logId = LogProbe::lastId();

        TorrentFilesWatcher::createInstance(quickTimings());
        const auto folders = TorrentFilesWatcher::instance()->folders();
        QCOMPARE(folders.size(), 3);
        QCOMPARE(folders.value(Path(a)).addTorrentParams.savePath, Path(a));
        // A folder with a save path of its own is imported with automatic management off. Folder b
        // has none, so its option stays unset.
        QCOMPARE(folders.value(Path(a)).addTorrentParams.useAutoTMM, std::optional<bool>(false));
        QCOMPARE(folders.value(Path(c)).addTorrentParams.savePath, Path(dl));
        QCOMPARE(folders.value(Path(c)).addTorrentParams.useAutoTMM, std::optional<bool>(false));
        QVERIFY(folders.contains(Path(b)));
        QVERIFY(folders.value(Path(b)).addTorrentParams.savePath.isEmpty());
        QVERIFY(!folders.value(Path(b)).addTorrentParams.useAutoTMM.has_value());
        QCOMPARE(LogProbe::count(u"Watched folder Path cannot be relative."_qs, logId, Log::WARNING), 1);

        // The old setting is removed once imported, so the folders now live only in the JSON file.
        QVERIFY(!SettingsStorage::instance()->contains(key));
        QStringList stored = QJsonDocument::fromJson(readFile(configFile().data())).object().keys();
        stored.sort();
        // The three names are listed in sorted order to match the sorted keys.
        QCOMPARE(stored, QStringList({a, b, c}));
    }

    void firstStartWritesAnEmptyObject()
    {
        TorrentFilesWatcher::createInstance(quickTimings());
        QVERIFY(TorrentFilesWatcher::instance()->folders().isEmpty());
        // A missing or empty file would parse to a null document, which is not equal to one
        // holding an empty object. The file must therefore really contain {}.
        QCOMPARE(QJsonDocument::fromJson(readFile(configFile().data())), QJsonDocument(QJsonObject()));
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("warning");

        // Valid JSON whose root is an array, so it passes the parser and is refused for its shape.
        QTest::newRow("array") << QByteArray(R"([{"/a": {}}])")
            << u"Couldn't load Watched Folders configuration from %1. Invalid data format."_qs;
        // Ends in the middle of "true", so the parser itself fails.
        QTest::newRow("cut short") << QByteArray(R"({"/a": {"recursive": tr)")
            << u"Couldn't parse Watched Folders configuration from %1. Error: "_qs;
    }

    // warned about, no folders, kept as ".bad" (then ".bad.1") when the next
    // change writes only the new folder
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, warning);

        const QString file = configFile().data();
        QFile::remove(file + u".bad"_qs);
        QFile::remove(file + u".bad.1"_qs);
        // Takes the first name for the kept copy, so the service has to move on to ".bad.1".
        QVERIFY(writeFile(file + u".bad"_qs, "an earlier one"));
        QVERIFY(writeFile(file, contents));
        const int logId = LogProbe::lastId();

        TorrentFilesWatcher::createInstance(quickTimings());
        QVERIFY(TorrentFilesWatcher::instance()->folders().isEmpty());
        QCOMPARE(LogProbe::count(warning.arg(file), logId, Log::WARNING), 1);
        // Loading alone leaves the unreadable file where it is. It is moved only when a change is
        // about to replace it.
        QCOMPARE(readFile(file), contents);

        const QString folder = newFolder(u"after-bad-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        TorrentFilesWatcher::instance()->setWatchedFolder(Path(folder), Options());
        QCOMPARE(QJsonDocument::fromJson(readFile(file)).object().keys(), QStringList {folder});
        QCOMPARE(readFile(file + u".bad.1"_qs), contents);
        // The copy kept earlier must not be overwritten by the new one.
        QCOMPARE(readFile(file + u".bad"_qs), QByteArray("an earlier one"));
        QVERIFY(LogProbe::contains(file + u".bad.1"_qs, logId, Log::WARNING));

        // kept once only
        TorrentFilesWatcher::instance()->removeWatchedFolder(Path(folder));
        // The second change replaces a file the service wrote itself, so no further copy may be
        // made.
        QVERIFY(!QFile::exists(file + u".bad.2"_qs));
        // init() and cleanup() delete only the configuration file, so the kept copies are removed
        // here.
        QFile::remove(file + u".bad"_qs);
        QFile::remove(file + u".bad.1"_qs);
    }

    void invalidPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");

        QTest::newRow("empty") << QString() << u"Watched folder Path cannot be empty."_qs;
        QTest::newRow("relative") << u"some/where"_qs << u"Watched folder Path cannot be relative."_qs;
    }

    void invalidPathsAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);

        TorrentFilesWatcher::createInstance(quickTimings());
        TorrentFilesWatcher *watcher = TorrentFilesWatcher::instance();
        // Creating the service already writes an empty object when there is no file, so the later
        // comparison starts from this state and not from a missing file.
        const QByteArray stored = readFile(configFile().data());
        QSignalSpy setSpy {watcher, &TorrentFilesWatcher::watchedFolderSet};
        try
        {
            watcher->setWatchedFolder(Path(path), Options());
            // Reached only if the call returns normally; it then ends the test as failed.
            QFAIL("no exception");
        }
        catch (const InvalidArgument &err)
        {
            QCOMPARE(err.message(), message);
        }
        // A refused path must leave no trace: the folder list, the signal and the file are all as
        // before.
        QVERIFY(watcher->folders().isEmpty());
        QCOMPARE(setSpy.size(), 0);
        QCOMPARE(readFile(configFile().data()), stored);
    }

    void removeAndReplace()
    {
        TorrentFilesWatcher::createInstance(quickTimings());
        TorrentFilesWatcher *watcher = TorrentFilesWatcher::instance();
        const QString folder = newFolder(u"replace"_qs);
        QSignalSpy setSpy {watcher, &TorrentFilesWatcher::watchedFolderSet};
        QSignalSpy removedSpy {watcher, &TorrentFilesWatcher::watchedFolderRemoved};

        watcher->setWatchedFolder(Path(folder), Options());
        Options changed;
        changed.recursive = true;
        changed.addTorrentParams.category = u"other"_qs;
        // Setting a watched folder again replaces its options. The signal comes a second time, but
        // there is still only one folder.
        watcher->setWatchedFolder(Path(folder), changed);
        QCOMPARE(setSpy.size(), 2);
        QCOMPARE(watcher->folders().size(), 1);
        const QJsonObject entry = QJsonDocument::fromJson(readFile(configFile().data())).object().value(folder).toObject();
        QCOMPARE(entry.value(u"recursive"_qs), QJsonValue(true));
        QCOMPARE(entry.value(u"add_torrent_params"_qs).toObject().value(u"category"_qs), QJsonValue(u"other"_qs));

        // not watched: nothing emitted, nothing written
        QVERIFY(QFile::remove(configFile().data()));
        // The configuration file was deleted just before, so any write by this call would show as
        // the file coming back.
        watcher->removeWatchedFolder(Path(m_work.path() + u"/never"_qs));
        QCOMPARE(removedSpy.size(), 0);
        QVERIFY(!QFile::exists(configFile().data()));

        watcher->removeWatchedFolder(Path(folder));
        QCOMPARE(removedSpy.size(), 1);
        QCOMPARE(removedSpy.at(0).at(0).value<Path>(), Path(folder));
        // Removing a watched folder writes the whole configuration anew, which brings back the
        // deleted file, now with no folders in it.
        QCOMPARE(QJsonDocument::fromJson(readFile(configFile().data())), QJsonDocument(QJsonObject()));
    }

private:
    // The folder stays after the test, and mkpath() accepts one that already exists along with its
    // contents, so each caller passes a name of its own.
    QString newFolder(const QString &name)
    {
        const QString path = m_work.path() + u"/watched-"_qs + name;
        QDir().mkpath(path);
        return path;
    }

    // the .torrent of new content below the work folder
    QByteArray fixture(const QString &name, const int seed)
    {
        // The seed also changes the size, for example seed 11 gives 20011, so contents made with
        // different seeds differ in length too.
        const QByteArray data = MktorrentFixture::make(m_work.path() + u"/content/"_qs + name, 20000 + seed, seed);
        // QVERIFY can't be used in a function that returns a value, so a failure here ends the
        // whole test program.
        if (data.isEmpty())
            qFatal("mktorrent failed");
        return data;
    }

    static InfoHash infoHash(const QByteArray &data)
    {
        return SessionFixture::torrentInfo(data).infoHash();
    }

    // Holds what the services and the session use, while m_work holds the watched folders and
    // fixture content. Both are deleted with the test object, which is after cleanupTestCase() has
    // stopped the session.
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QString m_downloads;
};

QTEST_GUILESS_MAIN(TestTorrentFilesWatcher)
#include "tst_torrentfileswatcher.moc"
