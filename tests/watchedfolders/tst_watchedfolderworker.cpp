// The watched folders' worker on its own, on the test's thread: how each
// folder is followed (change notices or polling), recursive scans, and the
// files it keeps back until the service answers.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "watchedfolders/torrentfileswatcherworker.h"
#include "support/fcorechild.h"
#include "support/logprobe.h"
#include "support/mktorrentfixture.h"

using Worker = TorrentFilesWatcher::Worker;
using Options = TorrentFilesWatcher::WatchedFolderOptions;

namespace
{
    // First argument that makes this same binary act as the overlay child; main() checks it before
    // QTest sees the command line.
    const QString OVERLAY_CHILD_ARG = u"--overlay-child"_qs;
    // the exit code of the mount step when overlays cannot be mounted here
    const int CANNOT_MOUNT = 77;

    // Creates missing parent folders first, so a test can name a nested path or bring back a
    // removed folder. False when the file cannot be opened or is written short.
    bool writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    // Reads the paths straight from the QFileSystemWatcher that must be a QObject child of the
    // worker; an empty list means no folder is followed by notices.
    QStringList watchedDirectories(const Worker &worker)
    {
        return worker.findChild<QFileSystemWatcher *>()->directories();
    }

    // The path is argument 0 of torrentFound. The index must be below spy.size(), so callers wait
    // for the signal first.
    Path foundPath(const QSignalSpy &spy, const int index)
    {
        return spy.at(index).at(0).value<Path>();
    }

    BitTorrent::AddTorrentParams foundParams(const QSignalSpy &spy, const int index)
    {
        return spy.at(index).at(2).value<BitTorrent::AddTorrentParams>();
    }

    Options recursiveOptions(const QString &category)
    {
        Options options;
        options.recursive = true;
        options.addTorrentParams.category = category;
        options.addTorrentParams.useAutoTMM = true;
        return options;
    }

    // In a mount namespace of its own: the overlay folder is polled, never
    // given to the file-system watcher, and a file dropped there is found.
    int runOverlayChild(const QStringList &args)
    {
        // initTestCase() does not run in the child, so the logger is set up here. Each failing
        // step returns its own code, 3 to 7, which the parent prints.
        Logger::createInstance();
        const Path folder {args.value(2)};
        // Without this the later checks could pass or fail for a reason that has nothing to do
        // with overlays.
        if (!Utils::FileSystem::onNetworkFileSystem(folder))
            return 3;

        TorrentFilesWatcher::Timings timings;
        timings.pollInterval = 200;
        Worker worker {timings};
        QSignalSpy foundSpy {&worker, &Worker::torrentFound};
        worker.setWatchedFolder(folder, Options());
        if (!watchedDirectories(worker).isEmpty())
            return 4;

        if (!QFile::copy(args.value(3), folder.data() + u"/dropped.torrent"_qs))
            return 5;
        // The worker lives on this thread, so its timers fire only while qWaitFor runs the event
        // loop. At 200 ms a poll, 10 s leaves room for many.
        if (!QTest::qWaitFor([&foundSpy] { return !foundSpy.isEmpty(); }, 10000))
            return 6;
        // The watcher is checked a second time because a scan, too, could have handed it the
        // folder.
        if ((foundPath(foundSpy, 0) != (folder / Path(u"dropped.torrent"_qs))) || !watchedDirectories(worker).isEmpty())
            return 7;

        Logger::destroyInstance();
        return 0;
    }
}

// The slots share one temporary folder and one torrent's bytes. Each worker test takes a
// differently named subfolder, so files left by one are not found by another.
class TestWatchedFolderWorker final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        Logger::createInstance();
        // Several tests expect a plain folder to appear in the watcher, which cannot hold on such
        // a file system; a skip here skips every test.
        if (Utils::FileSystem::onNetworkFileSystem(Path(m_work.path())))
            QSKIP("the temporary folder is on a file system without change notices");
        m_torrent = MktorrentFixture::make(m_work.path() + u"/content/item.bin"_qs, 30000, 5);
        QVERIFY(!m_torrent.isEmpty());
    }

    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void overlayFolderIsPolled()
    {
        if (!FcoreTest::isRoot())
            QSKIP("mounting an overlay needs root");

        const QTemporaryDir dir;
        // Overlayfs needs the upper and work folders on the same file system, hence siblings under
        // one temporary folder.
        for (const QString &name : {u"lower"_qs, u"upper"_qs, u"work"_qs, u"mount"_qs})
            QVERIFY(QDir().mkpath(dir.path() + u'/' + name));
        const QString torrentFile = dir.path() + u"/item.torrent"_qs;
        QVERIFY(writeFile(torrentFile, m_torrent));

        const auto quoted = [](const QString &text) -> QString { return u'\'' + text + u'\''; };
        // The multi-argument arg() replaces all markers in one pass, so a percent sign in the path
        // is not expanded again. Exit code 77 stays apart from the child's own 3 to 7.
        const QString mount = u"mount -t overlay overlay -o lowerdir=%1/lower,upperdir=%1/upper,workdir=%1/work %2 || exit %3"_qs
            .arg(dir.path(), quoted(dir.path() + u"/mount"_qs), QString::number(CANNOT_MOUNT));
        // exec puts the test binary in the shell's place, so the exit code that comes back is the
        // one from runOverlayChild().
        const QString child = u"exec %1 %2 %3 %4"_qs.arg(quoted(QCoreApplication::applicationFilePath()), OVERLAY_CHILD_ARG
            , quoted(dir.path() + u"/mount"_qs), quoted(torrentFile));
        // Private propagation keeps the mount out of the parent's namespace, and it needs no
        // unmount: it ends with the last process in there.
        const FcoreTest::ChildResult result = FcoreTest::runProgram(u"unshare"_qs
            , {u"-m"_qs, u"--propagation"_qs, u"private"_qs, u"/bin/sh"_qs, u"-c"_qs, mount + u"; "_qs + child});
        if (result.finished && (result.exitCode == CANNOT_MOUNT))
            QSKIP("an overlay cannot be mounted here");
        QVERIFY2(result.finished && (result.exitCode == 0)
            , qPrintable(u"exit %1: %2"_qs.arg(result.exitCode).arg(QString::fromLocal8Bit(result.err))));
        // the mount went with the namespace; the drop stayed in the upper layer
        QVERIFY(QFile::exists(dir.path() + u"/upper/dropped.torrent"_qs));
    }

    // Recursive: polled, not watched. Back to plain: watched again and
    // scanned 2000 ms later.
    void switchingRecursiveMovesBetweenNoticesAndPolling()
    {
        const QString folder = newFolder(u"switch"_qs);
        TorrentFilesWatcher::Timings timings;
        // Only the poll interval is shortened; the delay before the first scan of a plain folder
        // keeps its default.
        timings.pollInterval = 300;
        Worker worker {timings};
        QSignalSpy foundSpy {&worker, &Worker::torrentFound};

        // the scan 2000 ms after adding is over before the switches
        QVERIFY(writeFile(folder + u"/first.torrent"_qs, m_torrent));
        worker.setWatchedFolder(Path(folder), Options());
        QCOMPARE(watchedDirectories(worker), QStringList {folder});
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 1, 5000);
        // The positive answer deletes the file, leaving the recursive scan below with just its own
        // file to find.
        worker.onFileProcessed(foundPath(foundSpy, 0), true);

        Options recursive;
        recursive.recursive = true;
        // Setting the same path again replaces its options, so the folder must leave the watcher
        // at once, before any event is handled.
        worker.setWatchedFolder(Path(folder), recursive);
        QVERIFY(watchedDirectories(worker).isEmpty());
        QVERIFY(writeFile(folder + u"/deep/polled.torrent"_qs, m_torrent));
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 2, 5000);
        QCOMPARE(foundPath(foundSpy, 1), Path(folder + u"/deep/polled.torrent"_qs));
        worker.onFileProcessed(foundPath(foundSpy, 1), true);
        QVERIFY(!QFile::exists(folder + u"/deep/polled.torrent"_qs));

        // No events run between this write and the switch below, so the recursive poll has no
        // chance to take the file first.
        QVERIFY(writeFile(folder + u"/noticed.torrent"_qs, m_torrent));
        QElapsedTimer sinceSwitch;
        sinceSwitch.start();
        worker.setWatchedFolder(Path(folder), Options());
        QCOMPARE(watchedDirectories(worker), QStringList {folder});
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 3, 5000);
        // Allows 100 ms of slack, as a coarse Qt timer may fire up to 5% early. A leftover 300 ms
        // poll would find the file far sooner and fail here.
        QVERIFY2(sinceSwitch.elapsed() >= 1900, qPrintable(QString::number(sinceSwitch.elapsed())));
        QCOMPARE(foundPath(foundSpy, 2), Path(folder + u"/noticed.torrent"_qs));
    }

    // A watched subfolder of a recursive folder is scanned with its own
    // options only; hidden files and folders and links to folders are not
    // entered.
    void recursiveScanSkipsWatchedHiddenAndLinks()
    {
        const QString folder = newFolder(u"tree"_qs);
        QVERIFY(writeFile(folder + u"/sub/own/inner.torrent"_qs, m_torrent));
        QVERIFY(writeFile(folder + u"/sub/outer.torrent"_qs, m_torrent));
        QVERIFY(writeFile(folder + u"/.hidden.torrent"_qs, m_torrent));
        QVERIFY(writeFile(folder + u"/.secret/hidden.torrent"_qs, m_torrent));
        // The link points back to the top folder: entering it would report outer.torrent again
        // under sub/loop/sub, and go round without end.
        QVERIFY(QFile::link(folder, folder + u"/sub/loop"_qs));

        TorrentFilesWatcher::Timings timings;
        timings.pollInterval = 200;
        Worker worker {timings};
        QSignalSpy foundSpy {&worker, &Worker::torrentFound};
        worker.setWatchedFolder(Path(folder), recursiveOptions(u"outer"_qs));
        // Added before events run again, so a timed scan of the outer folder already knows that
        // sub/own is watched by itself.
        worker.setWatchedFolder(Path(folder + u"/sub/own"_qs), recursiveOptions(u"inner"_qs));

        // both polled, each scan whole before the spy is looked at
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 2, 5000);
        QHash<Path, QString> categories;
        for (int i = 0; i < foundSpy.size(); ++i)
            categories.insert(foundPath(foundSpy, i), foundParams(foundSpy, i).category);
        // The subfolder path is appended to the folder's category: "outer" and sub give
        // "outer/sub". The inner file lies directly in its own watched folder and keeps plain
        // "inner"; the outer options would have given "outer/sub/own".
        QCOMPARE(categories.value(Path(folder + u"/sub/outer.torrent"_qs)), u"outer/sub"_qs);
        QCOMPARE(categories.value(Path(folder + u"/sub/own/inner.torrent"_qs)), u"inner"_qs);
        // The hash is keyed by path, so two entries prove two different files rather than one
        // reported twice.
        QCOMPARE(categories.size(), 2);
    }

    // A found file is left out of scans until answered; then it is deleted,
    // or set aside with the refusal line.
    void foundFilesWaitForTheAnswer()
    {
        const QString folder = newFolder(u"answers"_qs);
        TorrentFilesWatcher::Timings timings;
        // Shortens the wait between a change notice and its scan, as each file dropped below is
        // found through a notice.
        timings.scanDelay = 100;
        Worker worker {timings};
        QSignalSpy foundSpy {&worker, &Worker::torrentFound};
        QSignalSpy magnetSpy {&worker, &Worker::magnetFound};
        worker.setWatchedFolder(Path(folder), Options());

        const QString taken = folder + u"/taken.torrent"_qs;
        const QString refused = folder + u"/refused.torrent"_qs;
        QVERIFY(writeFile(taken, m_torrent));
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 1, 5000);
        // Written only after the first file is reported, which fixes the order: index 1 has to be
        // this one.
        QVERIFY(writeFile(refused, m_torrent));
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 2, 5000);
        QCOMPARE(foundPath(foundSpy, 1), Path(refused));

        // another notice: neither file is sent again
        const QString links = folder + u"/links.magnet"_qs;
        // The blank line between the links must not count as an entry, so two are expected.
        QVERIFY(writeFile(links, "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\n\n"
            "magnet:?xt=urn:btih:1123456789abcdef0123456789abcdef01234567\n"));
        QTRY_COMPARE_WITH_TIMEOUT(magnetSpy.size(), 1, 5000);
        QCOMPARE(magnetSpy.at(0).at(1).value<QList<BitTorrent::MagnetUri>>().size(), 2);
        // The scan that read the magnet file also passed over both torrents, still on disk and
        // unanswered, so an unchanged count shows they were held back.
        QCOMPARE(foundSpy.size(), 2);

        // Taken before the answers so that only lines logged after this point are counted.
        const int logId = LogProbe::lastId();
        // The answers are acted on within the call, so the checks below need no waiting.
        worker.onFileProcessed(Path(taken), true);
        worker.onFileProcessed(Path(refused), false);
        worker.onFileProcessed(Path(links), true);
        QVERIFY(!QFile::exists(taken));
        QVERIFY(!QFile::exists(links));
        QVERIFY(!QFile::exists(refused));
        // QFile::size() is 0 for a missing file, so this shows both that the renamed file exists
        // and that it kept its full length.
        QCOMPARE(QFile(refused + u".fwh_rejected"_qs).size(), m_torrent.size());
        QCOMPARE(LogProbe::count(u"Watched folder: the session refused %1, the file is set aside."_qs.arg(refused)
            , logId, Log::NORMAL), 1);
        // an answer for a file that was never sent changes nothing
        QVERIFY(writeFile(taken, m_torrent));
        // The first answer used up the entry for this path, and no scan has run since the file was
        // written again.
        worker.onFileProcessed(Path(taken), true);
        QVERIFY(QFile::exists(taken));
    }

    // A folder that goes away is polled until it is back, then watched again.
    void removedFolderIsPolledUntilBack()
    {
        const QString folder = newFolder(u"vanishing"_qs);
        TorrentFilesWatcher::Timings timings;
        timings.scanDelay = 100;
        timings.pollInterval = 200;
        Worker worker {timings};
        QSignalSpy foundSpy {&worker, &Worker::torrentFound};
        worker.setWatchedFolder(Path(folder), Options());
        const int logId = LogProbe::lastId();

        QVERIFY(QDir(folder).removeRecursively());
        const QString line = u"Watched folder is not available, polling it: \"%1\""_qs.arg(folder);
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(line, logId, Log::NORMAL), 1, 5000);
        QVERIFY(watchedDirectories(worker).isEmpty());

        // Also recreates the removed folder, through mkpath in writeFile().
        QVERIFY(writeFile(folder + u"/back.torrent"_qs, m_torrent));
        QTRY_COMPARE_WITH_TIMEOUT(foundSpy.size(), 1, 5000);
        // Retried because the folder may return to the watcher only after the file has been
        // reported.
        QTRY_COMPARE(watchedDirectories(worker), QStringList {folder});
    }

private:
    QString newFolder(const QString &name)
    {
        const QString path = m_work.path() + u"/watched-"_qs + name;
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir m_work;
    QByteArray m_torrent;
};

int main(int argc, char *argv[])
{
    // Needed in both modes: the worker's timers and the waits depend on its event loop.
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    if (args.value(1) == OVERLAY_CHILD_ARG)
        return runOverlayChild(args);

    TestWatchedFolderWorker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watchedfolderworker.moc"
