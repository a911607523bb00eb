// The disk I/O wrapper: incomplete-file names repaired before checks and
// keep-existing moves, on the real engine for each disk I/O type, and the
// wrapper's own bookkeeping over a recording inner object.

#include <list>
#include <optional>
#include <tuple>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "session/customdiskiothread.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "session/sessionsettingsenums.h"
#include "support/logprobe.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"

// Plain files and their half-size suffixed twins are laid out on disk, a check or a move is
// triggered, and the contents left under each name show whether a repair took place. One group of
// tests runs a whole session once per disk I/O type and waits for the engine to finish its work.
// The other group calls the wrapper directly through Wrapped, where each job's handler is stored
// until the test invokes it with a chosen result, so nothing has to be waited for. The session and
// its settings are global, so every test row gets a fresh work folder and ends by destroying the
// session.
Q_DECLARE_METATYPE(lt::move_flags_t)

using namespace BitTorrent;
using DiskIOType = SessionSettingsEnums::DiskIOType;

namespace
{
    const qint64 FILE_SIZE = 100000;
    const QString SUFFIX = u".!fW"_qs;

    // Stands in for the engine's disk object: records what reaches it and
    // keeps the handlers, so that the test decides how each job ends.
    class RecordingDiskIO final : public lt::disk_interface
    {
    public:
        // No test changes this, so each new_torrent call hands out index 0. That is how
        // storageIndexReused gets the same index for two torrents, and why one Wrapped should hold
        // only one live storage at a time.
        int nextStorage = 0;
        std::string movedPath;
        lt::move_flags_t moveFlags = lt::move_flags_t::always_replace_files;
        // Handlers are kept uncalled. A test can therefore look at the disk between the moment a
        // job reaches the inner object and the moment it completes.
        std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> moveHandler;
        std::function<void (lt::status_t, const lt::storage_error &)> checkHandler;
        std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> renameHandler;
        std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> priorityHandler;
        std::size_t checkLinksCount = 0;
        bool writeQueueFull = false;
        int abortCalls = 0;
        // Starts as false, so a true seen after abort(true) must have been passed through by the
        // wrapper.
        bool abortWait = false;

        lt::storage_holder new_torrent(const lt::storage_params &, const std::shared_ptr<void> &) override
        {
            // The holder is bound to this object and calls remove_torrent on it when reset or
            // destroyed, so it must not outlive this object.
            return lt::storage_holder(lt::storage_index_t(nextStorage), *this);
        }
        void remove_torrent(lt::storage_index_t) override {}
        void async_read(lt::storage_index_t, const lt::peer_request &
                , std::function<void (lt::disk_buffer_holder, const lt::storage_error &)>, lt::disk_job_flags_t) override {}
        bool async_write(lt::storage_index_t, const lt::peer_request &, const char *, std::shared_ptr<lt::disk_observer>
                , std::function<void (const lt::storage_error &)>, lt::disk_job_flags_t) override
        {
            // The engine reads true as a signal that the write queue is over its limit and the
            // caller should hold back. The wrapper has to return it unchanged.
            return writeQueueFull;
        }
        void async_hash(lt::storage_index_t, lt::piece_index_t, lt::span<lt::sha256_hash>, lt::disk_job_flags_t
                , std::function<void (lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)>) override {}
        void async_hash2(lt::storage_index_t, lt::piece_index_t, int, lt::disk_job_flags_t
                , std::function<void (lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)>) override {}
        void async_move_storage(lt::storage_index_t, std::string path, lt::move_flags_t flags
                , std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> handler) override
        {
            movedPath = path;
            moveFlags = flags;
            moveHandler = std::move(handler);
        }
        void async_release_files(lt::storage_index_t, std::function<void ()>) override {}
        void async_check_files(lt::storage_index_t, const lt::add_torrent_params *, lt::aux::vector<std::string, lt::file_index_t> links
                , std::function<void (lt::status_t, const lt::storage_error &)> handler) override
        {
            checkLinksCount = links.size();
            checkHandler = std::move(handler);
        }
        void async_stop_torrent(lt::storage_index_t, std::function<void ()>) override {}
        void async_rename_file(lt::storage_index_t, lt::file_index_t, std::string
                , std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> handler) override
        {
            renameHandler = std::move(handler);
        }
        void async_delete_files(lt::storage_index_t, lt::remove_flags_t, std::function<void (const lt::storage_error &)>) override {}
        void async_set_file_priority(lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t>
                , std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler) override
        {
            priorityHandler = std::move(handler);
        }
        void async_clear_piece(lt::storage_index_t, lt::piece_index_t, std::function<void (lt::piece_index_t)>) override {}
        void update_stats_counters(lt::counters &) const override {}
        std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override
        {
            // Index 3 differs from a default index of 0, so an entry made up by the wrapper could
            // not pass for this one.
            return {lt::open_file_state {lt::file_index_t(3), {}, {}}};
        }
        void abort(const bool wait) override
        {
            ++abortCalls;
            abortWait = wait;
        }
        void submit_jobs() override {}
        void settings_updated() override {}
    };

    // Owns a wrapper around a recording inner object, along with everything a storage needs to
    // stay alive. It lets a test add storages and start checks without an engine or a session.
    struct Wrapped
    {
        // Not owned: the wrapper owns the object, so this pointer is valid only as long as the
        // wrapper is.
        RecordingDiskIO *inner = nullptr;
        std::unique_ptr<CustomDiskIOThread> wrapper;
        std::vector<lt::storage_holder> holders;
        // the engine's file lists outlive their storage; so do these
        std::list<lt::file_storage> fileLists;

        Wrapped()
        {
            auto recording = std::make_unique<RecordingDiskIO>();
            // The raw pointer has to be taken before the move in the next statement, which leaves
            // the unique_ptr empty.
            inner = recording.get();
            wrapper = std::make_unique<CustomDiskIOThread>(std::move(recording));
        }

        // Members are destroyed in reverse order, so the file lists would go before the holders.
        // Resetting the holders here releases each storage while both its file list and the inner
        // object still exist.
        ~Wrapped()
        {
            // the holders tell the inner object, which goes with the wrapper
            for (lt::storage_holder &holder : holders)
                holder.reset();
        }

        lt::storage_index_t addStorage(const lt::file_storage &files, const QString &savePath
                , const lt::aux::vector<lt::download_priority_t, lt::file_index_t> &priorities = {})
        {
            const std::string path = savePath.toStdString();
            // A std::list never relocates its elements, so earlier storages keep valid references
            // as more lists are added. A vector could move them when it grows.
            const lt::file_storage &kept = fileLists.emplace_back(files);
            // The parameters refer to the path and the priorities instead of copying them. Both
            // are sure to live only until this method returns, so the wrapper must copy whatever
            // it needs for later checks.
            const lt::storage_params params {kept, nullptr, path, lt::storage_mode_sparse, priorities, lt::sha1_hash()};
            holders.push_back(wrapper->new_torrent(params, {}));
            return holders.back();
        }

        // The inner object stores the check handler and does not run it. Callers inspect the files
        // as soon as this returns, so they rely on the repair being done within the call, before
        // any completion.
        void check(const lt::storage_index_t storage)
        {
            wrapper->async_check_files(storage, nullptr, {}, [](lt::status_t, const lt::storage_error &) {});
        }
    };

    // Builds a one-file list with the file inside folder t, matching the t/ paths that the tests
    // write below the save path.
    lt::file_storage fileList(const QString &name, const bool isPad = false)
    {
        lt::file_storage files;
        files.set_piece_length(16384);
        files.add_file(QString(u"t/"_qs + name).toStdString(), FILE_SIZE, (isPad ? lt::file_storage::flag_pad_file : lt::file_flags_t {}));
        // The division rounds up: (100000 + 16383) / 16384 gives 7. Six full pieces cover 98304
        // bytes and the seventh holds the remaining 1696.
        files.set_num_pieces(static_cast<int>((FILE_SIZE + 16383) / 16384));
        return files;
    }

    // An empty input gives an empty list. The fixUp rows without priorities expect a repair, so a
    // file with no entry counts as wanted.
    lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities(const QList<int> &values)
    {
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> list;
        for (const int value : values)
            list.push_back(lt::download_priority_t(static_cast<std::uint8_t>(value)));
        return list;
    }

    const QByteArray COMPLETE = TorrentFixtures::contentBytes(FILE_SIZE, 7);
    // Must stay below COMPLETE, because objects in one source file are initialised from top to
    // bottom. It holds the first 50000 bytes, so length alone tells it apart from the complete
    // content.
    const QByteArray PARTIAL = COMPLETE.left(FILE_SIZE / 2);

    // A complete file under its plain name and a partial one with the suffix.
    void placeBoth(const QString &folder, const QString &plainName, const QString &suffixedName, const QByteArray &complete = COMPLETE)
    {
        // A failing QVERIFY returns only from this helper. The test is marked as failed, but its
        // caller carries on with the next statement.
        QVERIFY(SessionLoopback::writeFile(folder + u'/' + plainName, complete));
        QVERIFY(SessionLoopback::writeFile(folder + u'/' + suffixedName, complete.left(complete.size() / 2)));
    }

    QByteArray contentOf(const QString &path)
    {
        // The marker makes a missing file differ from an empty one and gives a readable text when
        // a comparison fails.
        return QFile::exists(path) ? SessionLoopback::readFile(path) : QByteArray("<absent>");
    }
}

// Holds the test slots and the folders they share. The torrents are built once for the whole run,
// while m_work is replaced around every row.
class TestDiskIO final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_singleFileTorrent;
    QByteArray m_twoFileTorrent;

    // Creates the folder if needed and returns its path. Calling it again with the same name in
    // one row gives the same folder.
    QString work(const QString &name) const
    {
        const QString path = m_work->path() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // Works only in tests whose data function supplies the diskIOType column, since it fetches
    // that column itself. Both settings are stored before the session starts, and the last
    // comparison proves that the session took over the type of this row.
    void startSession()
    {
        QFETCH(DiskIOType, diskIOType);
        SessionLoopback::applySettings(work(u"default"_qs));
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/DiskIOType"_qs, diskIOType);
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/AddExtensionToIncompleteFiles"_qs, true);
        QVERIFY(SessionLoopback::startSession());
        QCOMPARE(SessionLoopback::session()->diskIOType(), diskIOType);
    }

    // Added with no data: the engine's file list names its file with the suffix.
    TorrentImpl *addWithoutData(const QByteArray &torrentData, const QString &savePath, const QList<DownloadPriority> &filePriorities = {})
    {
        AddTorrentParams params;
        params.savePath = Path(savePath);
        // With automatic management the session would choose the folder itself, and the save path
        // given here would not count.
        params.useAutoTMM = false;
        params.filePriorities = filePriorities;
        // Callers get a null pointer in three cases: the torrent was not added, some file lacks
        // the suffix, or the engine did not reach the downloading state within 10 seconds. They
        // must verify the result before using it.
        TorrentImpl *torrent = SessionLoopback::addTorrent(torrentData, params);
        if (!torrent)
            return nullptr;
        for (int i = 0; i < torrent->filesCount(); ++i)
        {
            if (!torrent->currentFilePath(i).toString().endsWith(SUFFIX))
                return nullptr;
        }
        // the first check, which found nothing, is over before files appear
        const bool checked = QTest::qWaitFor([torrent]()
        {
            return torrent->nativeHandle().status().state == lt::torrent_status::downloading;
        }, 10000);
        return checked ? torrent : nullptr;
    }

    // Finished means that all wanted pieces are present, so a torrent with an ignored file can
    // qualify too. The zero payload counter proves that the data came from disk and not from a
    // peer.
    static bool isCompleteFromCheck(const TorrentImpl *torrent)
    {
        const lt::torrent_status status = torrent->nativeHandle().status();
        return status.is_finished && (status.total_payload_download == 0);
    }

    // Complete from the check alone, its file under the plain name again.
    static void verifyCompletedAt(const TorrentImpl *torrent, const QString &filePath, const QByteArray &content)
    {
        QTRY_VERIFY_WITH_TIMEOUT(isCompleteFromCheck(torrent), 20000);
        // After the repair the complete data sits under the suffixed name, and the session renames
        // it back once the torrent is finished. For example, f.bin becomes f.bin.!fW and then
        // f.bin again. Reading the plain file before the suffixed one is gone could find it
        // absent.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(filePath + SUFFIX), 10000);
        QCOMPARE(contentOf(filePath), content);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());

        // The folder is deleted at the end of this slot. Only the torrent data is kept, so no test
        // can find the content by accident and each has to place its own files.
        QTemporaryDir content;
        const QString single = content.path() + u"/f.bin"_qs;
        QVERIFY(SessionLoopback::writeFile(single, COMPLETE));
        m_singleFileTorrent = TorrentFixtures::createTorrent(single);
        TorrentFixtures::writeFiles(content.path() + u"/t"_qs, {{u"a.bin"_qs, FILE_SIZE}, {u"b.bin"_qs, FILE_SIZE}});
        m_twoFileTorrent = TorrentFixtures::createTorrent(content.path() + u"/t"_qs);
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        // Qt Test calls this before each data row, so rows can use the same folder names without
        // seeing each other's files.
        m_work = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The session goes first, since it may still be using files in the work folder, which is
        // deleted last. This slot also runs after the tests that never started a session.
        Session::destroyInstance();
        SessionLoopback::forgetTorrents();
        m_work.reset();
    }

    // Shared by the tests that run a real session. Qt Test does not run slots ending in _data as
    // tests, so this one is only called by the other data functions.
    void engineTypes_data()
    {
        QTest::addColumn<DiskIOType>("diskIOType");
        QTest::newRow("Default") << DiskIOType::Default;
        QTest::newRow("MMap") << DiskIOType::MMap;
        QTest::newRow("Posix") << DiskIOType::Posix;
    }

    void repairBeforeCheck_data() { engineTypes_data(); }
    void repairBeforeCheck()
    {
        startSession();
        const QString savePath = work(u"save"_qs);
        TorrentImpl *torrent = addWithoutData(m_singleFileTorrent, savePath);
        QVERIFY(torrent);
        QCOMPARE(torrent->currentFilePath(0), Path(u"f.bin.!fW"_qs));

        placeBoth(savePath, u"f.bin"_qs, u"f.bin.!fW"_qs);
        // The first check ended before the files were placed, so only this recheck can discover
        // them. Without a repair it would read the half-size file and the torrent would stay
        // incomplete.
        torrent->forceRecheck();

        verifyCompletedAt(torrent, savePath + u"/f.bin"_qs, COMPLETE);
        QCOMPARE(torrent->currentFilePath(0), Path(u"f.bin"_qs));
    }

    // A file not wanted keeps both its files; the wanted one beside it is
    // repaired. The pad file between them is never renamed.
    void unwantedFileUntouched_data() { engineTypes_data(); }
    void unwantedFileUntouched()
    {
        startSession();
        const QString savePath = work(u"save"_qs);
        // The priorities follow the order of the files in the torrent: a.bin is ignored and b.bin
        // is wanted. Being finished therefore depends on b.bin alone.
        TorrentImpl *torrent = addWithoutData(m_twoFileTorrent, savePath, {DownloadPriority::Ignored, DownloadPriority::Normal});
        QVERIFY(torrent);

        const QByteArray completeA = TorrentFixtures::contentBytes(FILE_SIZE, 0);
        // These bytes must equal what the fixture wrote for b.bin when the torrent was created,
        // otherwise the piece hashes would not match and the recheck could not complete.
        const QByteArray completeB = TorrentFixtures::contentBytes(FILE_SIZE, 1);
        placeBoth(savePath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs, completeA);
        placeBoth(savePath, u"t/b.bin"_qs, u"t/b.bin.!fW"_qs, completeB);
        torrent->forceRecheck();
        verifyCompletedAt(torrent, savePath + u"/t/b.bin"_qs, completeB);
        // A failure inside the helper returns only from the helper, so the test has to stop here
        // itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(contentOf(savePath + u"/t/a.bin"_qs), completeA);
        // Both names are compared because a repair would change both: the suffixed file would grow
        // from 50000 to 100000 bytes and the plain one would disappear.
        QCOMPARE(contentOf(savePath + u"/t/a.bin.!fW"_qs), completeA.left(FILE_SIZE / 2));
    }

    // A new save path keeps the files found there: those are repaired, the
    // old folder is not.
    void keepExistingMoveRepairsDestination_data() { engineTypes_data(); }
    void keepExistingMoveRepairsDestination()
    {
        startSession();
        const QString sourcePath = work(u"source"_qs);
        const QString destinationPath = work(u"destination"_qs);
        TorrentImpl *torrent = addWithoutData(m_singleFileTorrent, sourcePath);
        QVERIFY(torrent);

        // The old folder gets a complete plain file as bait. If the move repaired the source as
        // well, this file would turn into f.bin.!fW, which the two checks after the move would
        // notice.
        QVERIFY(SessionLoopback::writeFile(sourcePath + u"/f.bin"_qs, COMPLETE));
        placeBoth(destinationPath, u"f.bin"_qs, u"f.bin.!fW"_qs);
        // Taken before the move starts, so that only messages logged from here on are searched.
        const int logStart = LogProbe::lastId();
        torrent->setSavePath(Path(destinationPath));

        QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::messagesAfter(logStart).contains(
                u"Moved torrent successfully. Torrent: \"f.bin\". Destination: \"%1\""_qs.arg(destinationPath)), 20000);
        QCOMPARE(contentOf(sourcePath + u"/f.bin"_qs), COMPLETE);
        QVERIFY(!QFile::exists(sourcePath + u"/f.bin.!fW"_qs));

        // the engine checks the kept files and finds them complete
        verifyCompletedAt(torrent, destinationPath + u"/f.bin"_qs, COMPLETE);
        // The files are complete at the new place, and the torrent must also report that folder as
        // its current one.
        QCOMPARE(torrent->currentStorageFolder(), Path(destinationPath));
    }

    // A move refused because the file exists at the destination leaves the
    // recorded path: the next check repairs the old folder.
    void failedMoveKeepsCheckPath_data() { engineTypes_data(); }
    void failedMoveKeepsCheckPath()
    {
        startSession();
        const QString savePath = work(u"save"_qs);
        const QString destinationPath = work(u"taken"_qs);
        TorrentImpl *torrent = addWithoutData(m_singleFileTorrent, savePath);
        QVERIFY(torrent);

        // No partial file is placed here, so the later repair also covers the case where the
        // suffixed name does not exist yet.
        QVERIFY(SessionLoopback::writeFile(savePath + u"/f.bin"_qs, COMPLETE));
        // This is the file that blocks the move, as the engine's list names the torrent's file
        // with the suffix. The plain file beside it is there to show whether this folder gets
        // repaired by mistake.
        QVERIFY(SessionLoopback::writeFile(destinationPath + u"/f.bin.!fW"_qs, "in the way"));
        QVERIFY(SessionLoopback::writeFile(destinationPath + u"/f.bin"_qs, COMPLETE));
        const int logStart = LogProbe::lastId();
        // The move is queued directly because the test needs to pick the mode that refuses to
        // touch existing files.
        QVERIFY(SessionLoopback::session()->enqueueStorageMove(torrent, Path(destinationPath)
                , static_cast<int>(MoveStorageMode::FailIfExist)));
        QTRY_VERIFY_WITH_TIMEOUT(!SessionLoopback::messagesAfter(logStart, Log::WARNING).isEmpty(), 20000);
        // The comparison ends at the reason, whose wording comes from the failed job and is not
        // fixed by this test.
        QVERIFY(SessionLoopback::messagesAfter(logStart, Log::WARNING).constFirst().startsWith(
                u"Failed to move torrent. Torrent: \"f.bin\". Source: \"%1\". Destination: \"%2\". Reason: "_qs.arg(savePath, destinationPath)));

        torrent->forceRecheck();
        verifyCompletedAt(torrent, savePath + u"/f.bin"_qs, COMPLETE);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(torrent->currentStorageFolder(), Path(savePath));
        // Had the wrapper recorded the refused destination, the recheck would have replaced this
        // text with the complete data.
        QCOMPARE(contentOf(destinationPath + u"/f.bin.!fW"_qs), QByteArray("in the way"));
        QCOMPARE(contentOf(destinationPath + u"/f.bin"_qs), COMPLETE);
    }

    // The fix-up itself, file by file.
    void fixUp_data()
    {
        QTest::addColumn<QString>("listedName");
        QTest::addColumn<bool>("isPad");
        QTest::addColumn<QList<int>>("priorityList");
        QTest::addColumn<bool>("completeOnDisk");
        QTest::addColumn<bool>("repaired");

        QTest::newRow("complete beside partial") << u"a.bin.!fW"_qs << false << QList<int> {} << true << true;
        QTest::newRow("wanted at priority 1") << u"a.bin.!fW"_qs << false << QList<int> {1} << true << true;
        // The suffix must be recognised regardless of case, and the complete data must end up
        // under the name as listed, a.bin.!FW, not under a normalised spelling.
        QTest::newRow("suffix in other case") << u"a.bin.!FW"_qs << false << QList<int> {} << true << true;
        QTest::newRow("no complete file") << u"a.bin.!fW"_qs << false << QList<int> {} << false << false;
        QTest::newRow("priority 0") << u"a.bin.!fW"_qs << false << QList<int> {0} << true << false;
        QTest::newRow("pad file") << u"a.bin.!fW"_qs << true << QList<int> {} << true << false;
        // Listed and plain name are the same here, so there is nothing to rename and the complete
        // file must survive the check.
        QTest::newRow("no suffix") << u"a.bin"_qs << false << QList<int> {} << true << false;
    }

    void fixUp()
    {
        QFETCH(QString, listedName);
        QFETCH(bool, isPad);
        QFETCH(QList<int>, priorityList);
        QFETCH(bool, completeOnDisk);
        QFETCH(bool, repaired);

        const QString savePath = work(u"save"_qs);
        const QString listedPath = savePath + u"/t/"_qs + listedName;
        const QString plainPath = savePath + u"/t/a.bin"_qs;
        if (completeOnDisk)
            QVERIFY(SessionLoopback::writeFile(plainPath, COMPLETE));
        // In the row without a suffix both paths are equal, and writing the partial content would
        // overwrite the complete file.
        if (listedPath != plainPath)
            QVERIFY(SessionLoopback::writeFile(listedPath, PARTIAL));
        const QByteArray listedBefore = contentOf(listedPath);

        Wrapped wrapped;
        const lt::storage_index_t storage = wrapped.addStorage(fileList(listedName, isPad), savePath, priorities(priorityList));
        wrapped.check(storage);
        // Whatever the repair did, the check itself has to reach the inner object.
        QVERIFY(wrapped.inner->checkHandler);

        if (repaired)
        {
            // The file is moved, not copied: the listed name now holds all 100000 bytes and the
            // plain name is gone.
            QCOMPARE(contentOf(listedPath), COMPLETE);
            QVERIFY(!QFile::exists(plainPath));
        }
        else
        {
            QCOMPARE(contentOf(listedPath), listedBefore);
            QCOMPARE(contentOf(plainPath), (completeOnDisk ? COMPLETE : QByteArray("<absent>")));
        }
    }

    // Which moves repair the destination first, and which outcomes the next
    // check follows to the new folder.
    void move_data()
    {
        // A column of this type needs the metatype declaration at the top of the file.
        QTest::addColumn<lt::move_flags_t>("flags");
        // Kept as a plain int so that a row can combine an outcome with a flag bit.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("destinationRepairedFirst");
        QTest::addColumn<bool>("checkFollows");

        const auto noError = static_cast<int>(lt::status_t::no_error);
        QTest::newRow("keep existing") << lt::move_flags_t::dont_replace << noError << true << true;
        QTest::newRow("replace") << lt::move_flags_t::always_replace_files << noError << false << true;
        QTest::newRow("fail if exist") << lt::move_flags_t::fail_if_exist << noError << false << true;
        // A request for a full check still means that the files are in the new folder, so the
        // recorded path has to change just as it does on success.
        QTest::newRow("full check needed") << lt::move_flags_t::dont_replace << static_cast<int>(lt::status_t::need_full_check) << true << true;
        // The destination is repaired before the outcome is known, so this row expects the repair
        // although the move then fails and the old path stays recorded.
        QTest::newRow("fatal disk error") << lt::move_flags_t::dont_replace << static_cast<int>(lt::status_t::fatal_disk_error) << true << false;
        QTest::newRow("file exists") << lt::move_flags_t::fail_if_exist << static_cast<int>(lt::status_t::file_exist) << false << false;
        // The oversized flag is added on top of the outcome. Comparing the whole value with
        // file_exist would miss this case and wrongly follow the move.
        QTest::newRow("file exists, oversized flag") << lt::move_flags_t::fail_if_exist
                << (static_cast<int>(lt::status_t::file_exist) | static_cast<int>(lt::status_t::oversized_file)) << false << false;
    }

    void move()
    {
        QFETCH(lt::move_flags_t, flags);
        QFETCH(int, status);
        QFETCH(bool, destinationRepairedFirst);
        QFETCH(bool, checkFollows);

        const QString oldPath = work(u"old"_qs);
        const QString newPath = work(u"new"_qs);
        placeBoth(oldPath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);
        placeBoth(newPath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);

        Wrapped wrapped;
        const lt::storage_index_t storage = wrapped.addStorage(fileList(u"a.bin.!fW"_qs), oldPath);
        // Stays empty until the wrapper calls the handler, which separates a call that never came
        // from one with wrong values.
        std::optional<std::tuple<lt::status_t, std::string, lt::error_code>> received;
        wrapped.wrapper->async_move_storage(storage, newPath.toStdString(), flags
                , [&received](const lt::status_t st, const std::string &path, const lt::storage_error &error)
        {
            received = std::make_tuple(st, path, error.ec);
        });
        QCOMPARE(wrapped.inner->movedPath, newPath.toStdString());
        QVERIFY(wrapped.inner->moveFlags == flags);
        // The inner move handler has not run yet, so a repair seen here was done before the job
        // was handed on. Only the keep-existing flag asks for it; in the other rows the partial
        // file is still in place.
        QCOMPARE(contentOf(newPath + u"/t/a.bin.!fW"_qs), (destinationRepairedFirst ? COMPLETE : PARTIAL));
        QCOMPARE(contentOf(oldPath + u"/t/a.bin.!fW"_qs), PARTIAL);

        lt::storage_error error;
        // The same error code is set in every row, including the successful ones. It shows that
        // the error is passed through, and that the recorded path depends on the status and not on
        // this code.
        error.ec = lt::errors::make_error_code(lt::errors::file_collision);
        // The reported path is deliberately not the requested one. The caller must receive it as
        // it is, yet the next check in the successful rows works on newPath, so the record follows
        // the path that was requested.
        wrapped.inner->moveHandler(static_cast<lt::status_t>(status), "engine path", error);
        QVERIFY(received);
        QCOMPARE(static_cast<int>(std::get<0>(*received)), status);
        QCOMPARE(std::get<1>(*received), std::string("engine path"));
        QCOMPARE(std::get<2>(*received), error.ec);

        // the next check repairs the folder it thinks the files are in
        placeBoth(newPath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);
        wrapped.check(storage);
        QCOMPARE(contentOf(newPath + u"/t/a.bin.!fW"_qs), (checkFollows ? COMPLETE : PARTIAL));
        QCOMPARE(contentOf(oldPath + u"/t/a.bin.!fW"_qs), (checkFollows ? PARTIAL : COMPLETE));
    }

    // Completed renames and priority changes update the record; a failed
    // rename does not.
    void renameAndPriorities()
    {
        const QString savePath = work(u"save"_qs);
        Wrapped wrapped;
        const lt::storage_index_t storage = wrapped.addStorage(fileList(u"a.bin.!fW"_qs), savePath);

        std::optional<std::tuple<std::string, lt::file_index_t, lt::error_code>> renamed;
        const auto renameHandler = [&renamed](const std::string &name, const lt::file_index_t index, const lt::storage_error &error)
        {
            renamed = std::make_tuple(name, index, error.ec);
        };

        // a failed rename: the check still looks for the suffixed name
        wrapped.wrapper->async_rename_file(storage, lt::file_index_t(0), "t/a.bin", renameHandler);
        lt::storage_error failure;
        failure.ec = lt::errors::make_error_code(lt::errors::file_collision);
        // The handler names the new file but carries an error. The caller still gets both, while
        // the record must keep the suffixed name, as the repair below shows.
        wrapped.inner->renameHandler("t/a.bin", lt::file_index_t(0), failure);
        QVERIFY(renamed);
        QCOMPARE(std::get<0>(*renamed), std::string("t/a.bin"));
        QCOMPARE(std::get<2>(*renamed), failure.ec);
        placeBoth(savePath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);
        wrapped.check(storage);
        QCOMPARE(contentOf(savePath + u"/t/a.bin.!fW"_qs), COMPLETE);

        // a priority change to 0, reported by the completion, stops repairs
        const auto prioritiesSent = priorities({4});
        std::optional<lt::aux::vector<lt::download_priority_t, lt::file_index_t>> reported;
        wrapped.wrapper->async_set_file_priority(storage, prioritiesSent
                , [&reported](const lt::storage_error &, const lt::aux::vector<lt::download_priority_t, lt::file_index_t> &list)
        {
            reported = list;
        });
        // The completion reports 0 although 4 was sent, and it carries an error too. The record
        // must take the reported list, so the file now counts as unwanted and the next check
        // leaves it alone.
        wrapped.inner->priorityHandler(failure, priorities({0}));
        QVERIFY(reported && (*reported == priorities({0})));
        // The first repair moved the plain file away, so the pair is needed again to show that no
        // repair happens now.
        placeBoth(savePath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);
        wrapped.check(storage);
        QCOMPARE(contentOf(savePath + u"/t/a.bin.!fW"_qs), PARTIAL);

        // a successful rename to the plain name: nothing carries the suffix
        wrapped.wrapper->async_set_file_priority(storage, prioritiesSent, [](const lt::storage_error &, const auto &) {});
        // Priority 4 makes the file wanted again. Otherwise the last check would skip it because
        // of the 0 above and prove nothing about the rename.
        wrapped.inner->priorityHandler({}, priorities({4}));
        wrapped.wrapper->async_rename_file(storage, lt::file_index_t(0), "t/a.bin", renameHandler);
        wrapped.inner->renameHandler("t/a.bin", lt::file_index_t(0), {});
        wrapped.check(storage);
        // The pair from the previous step is still untouched. With a.bin recorded as the file's
        // name there is no suffix to strip, so both files keep their content.
        QCOMPARE(contentOf(savePath + u"/t/a.bin.!fW"_qs), PARTIAL);
        QCOMPARE(contentOf(savePath + u"/t/a.bin"_qs), COMPLETE);
    }

    // A storage index given out again carries only the new torrent's record.
    void storageIndexReused()
    {
        const QString firstPath = work(u"first"_qs);
        const QString secondPath = work(u"second"_qs);
        placeBoth(firstPath, u"t/a.bin"_qs, u"t/a.bin.!fW"_qs);
        placeBoth(secondPath, u"t/b.bin"_qs, u"t/b.bin.!fW"_qs);

        Wrapped wrapped;
        wrapped.addStorage(fileList(u"a.bin.!fW"_qs), firstPath);
        // Releases the first storage before the second is added. Both get index 0, so anything
        // left from the first record would show up as a repair in the first folder or a missing
        // one in the second.
        wrapped.holders.back().reset();
        const lt::storage_index_t storage = wrapped.addStorage(fileList(u"b.bin.!fW"_qs), secondPath);
        wrapped.check(storage);
        QCOMPARE(contentOf(secondPath + u"/t/b.bin.!fW"_qs), COMPLETE);
        QCOMPARE(contentOf(firstPath + u"/t/a.bin.!fW"_qs), PARTIAL);
    }

    void forwardsResults()
    {
        Wrapped wrapped;
        // The listed name has no suffix, so no repair interferes and only the forwarding is
        // tested.
        const lt::storage_index_t storage = wrapped.addStorage(fileList(u"a.bin"_qs), work(u"save"_qs));

        // Both values are tried, since a wrapper that returned a constant would pass with just one
        // of them.
        for (const bool full : {false, true})
        {
            wrapped.inner->writeQueueFull = full;
            QCOMPARE(wrapped.wrapper->async_write(storage, {}, nullptr, {}, [](const lt::storage_error &) {}, {}), full);
        }

        const std::vector<lt::open_file_state> status = wrapped.wrapper->get_status(storage);
        QCOMPARE(status.size(), std::size_t(1));
        QCOMPARE(status.front().file_index, lt::file_index_t(3));

        lt::aux::vector<std::string, lt::file_index_t> links;
        links.push_back("x");
        links.push_back("y");
        bool checked = false;
        wrapped.wrapper->async_check_files(storage, nullptr, links, [&checked](const lt::status_t st, const lt::storage_error &)
        {
            checked = (st == lt::status_t::need_full_check);
        });
        // The list of links must arrive with both entries, even though the wrapper does its own
        // work before passing the check on.
        QCOMPARE(wrapped.inner->checkLinksCount, std::size_t(2));
        // The status is one that a handler could not mistake for plain success, so the flag is set
        // only if the real value came through.
        wrapped.inner->checkHandler(lt::status_t::need_full_check, {});
        QVERIFY(checked);

        wrapped.wrapper->abort(true);
        // Exactly one call is expected: the abort must be neither swallowed nor sent twice.
        QCOMPARE(wrapped.inner->abortCalls, 1);
        QVERIFY(wrapped.inner->abortWait);
    }
};

// Runs without a GUI but still provides an application object, whose event loop the timed waits in
// the session tests depend on.
QTEST_GUILESS_MAIN(TestDiskIO)
#include "tst_diskio.moc"
