/*
 * Runs real libtorrent sessions on the loopback interface to check NativeSessionExtension and
 * NativeTorrentSnapshot. A torrent must end up stopped when it finishes a file check, receives its
 * metadata or has its resume data rejected, and must keep running otherwise. Each test makes its
 * content and metadata with makeFixture(), starts a session with or without the extension, and
 * pumps alerts with waitFor(). The engine works on its own thread, so most outcomes are awaited
 * and not read right after a call. The last test pins how libtorrent itself treats metadata handed
 * to it.
 */
#include <chrono>
#include <functional>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/global.h"
#include "support/torrentfixtures.h"
#include "torrent/nativesessionextension.h"
#include "torrent/nativetorrentsnapshot.h"

using namespace std::chrono_literals;

namespace
{
    // The limit for each single wait. A wait ends as soon as its condition holds, so a long limit
    // costs time only when a test fails.
    const int timeoutMs = 30000;
    const QString trackerUrl = u"http://127.0.0.1:1/announce"_qs;

    // Owns the temporary folder, which is deleted with it. The tests declare it before their
    // session, so the session is destroyed first, while the folder still exists.
    struct Fixture
    {
        QTemporaryDir dir;
        std::shared_ptr<lt::torrent_info> info;

        // This is the save path, not the content itself: the torrent's top folder "data" lies
        // below it.
        QString contentParent() const { return dir.path() + u"/content"_qs; }
        QString emptySavePath() const { return dir.path() + u"/empty"_qs; }
    };

    // A two-file torrent; complete content under contentParent().
    void makeFixture(Fixture &fixture)
    {
        // A failing check returns from this function only, not from the test. Callers therefore
        // have to ask currentTestFailed() right after the call.
        QVERIFY(fixture.dir.isValid());
        const QString root = fixture.contentParent() + u"/data"_qs;
        TorrentFixtures::writeFiles(root, {{u"a.bin"_qs, 300000}, {u"b.bin"_qs, 200000}});
        QVERIFY(QDir().mkpath(fixture.emptySavePath()));

        TorrentFixtures::TorrentOptions options;
        options.trackers = QStringList {trackerUrl};
        const QByteArray data = TorrentFixtures::createTorrent(root, options);
        lt::error_code ec;
        // With the error code argument, bad data is reported in ec instead of being thrown.
        fixture.info = std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), ec, lt::from_span);
        QVERIFY2(!ec, ec.message().c_str());
    }

    std::unique_ptr<lt::session> startSession(const bool withExtension)
    {
        std::vector<std::shared_ptr<lt::plugin>> plugins;
        if (withExtension)
            plugins.push_back(std::make_shared<NativeSessionExtension>());
        return TorrentFixtures::startLoopbackSession(std::move(plugins));
    }

    // Pumps alerts until the predicate holds; every alert is offered to onAlert.
    bool waitFor(lt::session &session, const std::function<bool()> &done
        , const std::function<void(lt::alert *)> &onAlert = {})
    {
        // The time limit covers the whole wait, not one round of the loop.
        const QDeadlineTimer deadline {timeoutMs};
        while (!deadline.hasExpired())
        {
            // The short wait makes done() run at least every 50 ms or so even when no alert comes,
            // which conditions that read the torrent's status depend on.
            session.wait_for_alert(50ms);
            std::vector<lt::alert *> alerts;
            // The pointers are valid only until the next call of pop_alerts(), so a handler must
            // copy what it wants to keep. Alerts taken here are gone for later waits. The whole
            // batch is offered before done() is asked, so a flag set by a handler counts in the
            // same round.
            session.pop_alerts(&alerts);
            if (onAlert)
            {
                for (lt::alert *alert : alerts)
                    onAlert(alert);
            }
            if (done())
                return true;
        }
        return false;
    }

    bool isStopped(const lt::torrent_status &status)
    {
        // Paused alone is not enough: a paused torrent that is still auto-managed is only queued,
        // and the engine may start it again.
        return (status.flags & lt::torrent_flags::paused) && !(status.flags & lt::torrent_flags::auto_managed);
    }

    bool isRunning(const lt::torrent_status &status)
    {
        // Not the opposite of isStopped(): a torrent that is paused and auto-managed is neither.
        return !(status.flags & lt::torrent_flags::paused);
    }

    bool isCheckingOrUnknown(const lt::torrent_status::state_t state)
    {
        return (state == lt::torrent_status::checking_files) || (state == lt::torrent_status::checking_resume_data);
    }

    // Records the states a torrent went through.
    struct StateLog
    {
        // Holds the states that were left, not those entered, so left() turns true only once the
        // torrent has moved on. Torrents are not told apart, which suits sessions that hold a
        // single one.
        QList<int> previous;
        void operator()(lt::alert *alert)
        {
            if (const auto *changed = lt::alert_cast<lt::state_changed_alert>(alert))
                previous.append(static_cast<int>(changed->prev_state));
        }
        bool left(const lt::torrent_status::state_t state) const { return previous.contains(static_cast<int>(state)); }
    };
}

class tst_NativeExtensions : public QObject
{
    Q_OBJECT

private slots:
    void pausedAfterChecking_data();
    void pausedAfterChecking();
    void resumedTorrentNotPausedUntilRecheck();
    void pausedAfterMetadata();
    void rejectedResumeDataStopsTorrent();
    void onAlertStopsOnlyForRejectedResumeData();
    void engineRenamesInItsOwnMetadata();
};

void tst_NativeExtensions::pausedAfterChecking_data()
{
    QTest::addColumn<bool>("withExtension");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("clientData");

    QTest::newRow("complete files: check ends in seeding") << true << true << u"snapshot"_qs;
    QTest::newRow("partial files: check ends in downloading") << true << false << u"snapshot"_qs;
    // Torrents without client data have to be stopped as well, so the extension must not depend on
    // a snapshot being there.
    QTest::newRow("no record") << true << true << u"none"_qs;
    // The client data remembers the type of its pointer, so the extension can tell that this is no
    // snapshot and must leave it alone.
    QTest::newRow("client data of another type") << true << true << u"other"_qs;
    // The control row: it shows that the stop in the other rows comes from the extension and not
    // from the engine.
    QTest::newRow("without the extension nothing stops it") << false << true << u"none"_qs;
}

void tst_NativeExtensions::pausedAfterChecking()
{
    QFETCH(bool, withExtension);
    QFETCH(bool, complete);
    QFETCH(QString, clientData);

    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;
    if (!complete)
    {
        // the second file goes missing: the check finds half the pieces
        QVERIFY(QFile::remove(fixture.contentParent() + u"/data/b.bin"_qs));
    }

    const std::unique_ptr<lt::session> session = startSession(withExtension);

    lt::add_torrent_params params;
    params.ti = fixture.info;
    params.save_path = fixture.contentParent().toStdString();
    // Assigning replaces libtorrent's default flags, which include paused. To end up stopped, the
    // torrent must both be paused and lose auto_managed.
    params.flags = lt::torrent_flags::auto_managed;  // running, queue-managed
    auto *snapshot = new NativeTorrentSnapshot;
    int otherData = 0;
    if (clientData == u"snapshot")
        params.userdata = lt::client_data_t(snapshot);
    else if (clientData == u"other")
        params.userdata = lt::client_data_t(&otherData);
    // Decides who frees the snapshot. It is deleted here unless it goes to a session with the
    // extension, and the pointer is used further down only under this same condition.
    const bool snapshotOwnedByPlugin = withExtension && (clientData == u"snapshot");
    if (!snapshotOwnedByPlugin)
        delete snapshot;

    // The call returns after the engine has created the torrent, which is why the snapshot can be
    // read next without waiting.
    const lt::torrent_handle handle = session->add_torrent(params);
    if (snapshotOwnedByPlugin)
    {
        // filled on the engine's thread while it created the torrent
        QVERIFY(snapshot->contents);
        QVERIFY(snapshot->contents->status.info_hashes == fixture.info->info_hashes());
        QVERIFY(snapshot->contents->status.handle == handle);
        QCOMPARE(snapshot->contents->trackers.size(), std::size_t {1});
        QCOMPARE(QString::fromStdString(snapshot->contents->trackers.front().url), trackerUrl);
        // The status refers to the metadata only weakly, so locking it shows that the metadata is
        // really alive.
        QVERIFY(snapshot->contents->status.torrent_file.lock());
    }

    StateLog log;
    // std::function copies its target. Without std::ref the alerts would go to a copy, and the log
    // read by the condition would stay empty.
    QVERIFY(waitFor(*session, [&]()
    {
        // Empty flags leave out the optional fields that cost more to gather; state and flags are
        // filled in regardless.
        const lt::torrent_status status = handle.status({});
        return log.left(lt::torrent_status::checking_files) && !isCheckingOrUnknown(status.state);
    }, std::ref(log)));

    const lt::torrent_status status = handle.status({});
    // Being stopped is a matter of flags and not of state, so the result of the check can be
    // compared whether or not the stop has already happened.
    QCOMPARE(status.state, complete ? lt::torrent_status::seeding : lt::torrent_status::downloading);
    if (withExtension)
    {
        // A second wait, because the stop may come a little after the change of state.
        QVERIFY(waitFor(*session, [&]() { return isStopped(handle.status({})); }));
    }
    else
    {
        QVERIFY(isRunning(status));
        QVERIFY(status.flags & lt::torrent_flags::auto_managed);
    }
}

void tst_NativeExtensions::resumedTorrentNotPausedUntilRecheck()
{
    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;

    // resume data from a first run of the torrent (seed mode: no check)
    lt::add_torrent_params resume;
    {
        // The inner block ends this session before the second one opens the same files.
        const std::unique_ptr<lt::session> first = startSession(false);
        lt::add_torrent_params params;
        params.ti = fixture.info;
        params.save_path = fixture.contentParent().toStdString();
        // Seed mode takes the files as complete without checking them, which gives full resume
        // data quickly.
        params.flags = lt::torrent_flags::seed_mode;
        const lt::torrent_handle handle = first->add_torrent(params);
        QVERIFY(waitFor(*first, [&]() { return handle.status({}).state == lt::torrent_status::seeding; }));
        // The metadata is saved along with the rest, so the resume data alone is enough to add the
        // torrent again. The result comes later, in an alert.
        handle.save_resume_data(lt::torrent_handle::save_info_dict);
        bool saved = false;
        QVERIFY(waitFor(*first, [&]() { return saved; }, [&](lt::alert *alert)
        {
            if (const auto *data = lt::alert_cast<lt::save_resume_data_alert>(alert))
            {
                // A copy is needed because the alert does not outlive the next round of the wait.
                resume = data->params;
                saved = true;
            }
        }));
    }
    // Without seed mode the engine has to go by the saved pieces. The other two flags make the
    // torrent start running and queue-managed, so a wrong stop would show.
    resume.flags &= ~lt::torrent_flags::seed_mode;
    resume.flags |= lt::torrent_flags::auto_managed;
    resume.flags &= ~lt::torrent_flags::paused;

    const std::unique_ptr<lt::session> session = startSession(true);
    const lt::torrent_handle handle = session->add_torrent(resume);
    StateLog log;
    QVERIFY(waitFor(*session, [&]() { return handle.status({}).state == lt::torrent_status::seeding; }, std::ref(log)));
    // Accepted resume data makes a file check unnecessary. An entry here would mean that the rest
    // of the test proves nothing.
    QVERIFY(!log.left(lt::torrent_status::checking_files));

    // a little later it still runs: nothing made it leave a check
    QTest::qWait(300);
    QVERIFY(isRunning(handle.status({})));

    handle.force_recheck();
    // The same log goes on. It was shown above to have no finished file check, so one found now
    // must come from the recheck.
    QVERIFY(waitFor(*session, [&]()
    {
        return log.left(lt::torrent_status::checking_files) && isStopped(handle.status({}));
    }, std::ref(log)));
}

void tst_NativeExtensions::pausedAfterMetadata()
{
    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;

    // Two sessions: this one serves the content and has no extension, so it is not stopped while
    // the other still needs it.
    const std::unique_ptr<lt::session> seeder = startSession(false);
    lt::add_torrent_params seedParams;
    seedParams.ti = fixture.info;
    seedParams.save_path = fixture.contentParent().toStdString();
    seedParams.flags = lt::torrent_flags::seed_mode;
    const lt::torrent_handle seed = seeder->add_torrent(seedParams);
    // The port is 0 until the session listens, and the other session needs the real one to
    // connect.
    QVERIFY(waitFor(*seeder, [&]() { return (seeder->listen_port() != 0) && (seed.status({}).state == lt::torrent_status::seeding); }));

    const std::unique_ptr<lt::session> leecher = startSession(true);
    // Turning the metadata into a magnet link and back leaves the hash but not the file list, so
    // the torrent has to fetch its metadata from the peer.
    lt::add_torrent_params params = lt::parse_magnet_uri(lt::make_magnet_uri(*fixture.info));
    params.save_path = fixture.emptySavePath().toStdString();
    // Without trackers, the explicit connection below is the intended way to find the seeder.
    params.trackers.clear();
    params.flags = lt::torrent_flags::auto_managed;  // metadata download: no record
    const lt::torrent_handle handle = leecher->add_torrent(params);
    QCOMPARE(handle.status({}).state, lt::torrent_status::downloading_metadata);
    handle.connect_peer(lt::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), seeder->listen_port()));

    bool gotMetadata = false;
    // Both conditions are needed: being stopped counts only once the metadata has arrived.
    QVERIFY(waitFor(*leecher, [&]() { return gotMetadata && isStopped(handle.status({})); }, [&](lt::alert *alert)
    {
        if (lt::alert_cast<lt::metadata_received_alert>(alert))
            gotMetadata = true;
    }));
    QVERIFY(handle.torrent_file());
}

void tst_NativeExtensions::rejectedResumeDataStopsTorrent()
{
    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;

    const std::unique_ptr<lt::session> session = startSession(true);

    // resume data that claims every piece for a folder without the files
    lt::add_torrent_params params;
    params.ti = fixture.info;
    params.save_path = fixture.emptySavePath().toStdString();
    // Every piece is claimed, while the save folder is empty. The engine notices the missing files
    // and rejects the claim.
    params.have_pieces.resize(fixture.info->num_pieces(), true);
    // Not being auto-managed, this torrent lacks only the paused flag to count as stopped. It also
    // shows that the stop does not depend on queue management.
    params.flags = {};  // running and not queue-managed
    const lt::torrent_handle handle = session->add_torrent(params);

    bool rejected = false;
    QVERIFY(waitFor(*session, [&]() { return rejected && isStopped(handle.status({})); }, [&](lt::alert *alert)
    {
        if (lt::alert_cast<lt::fastresume_rejected_alert>(alert))
            rejected = true;
    }));
}

void tst_NativeExtensions::onAlertStopsOnlyForRejectedResumeData()
{
    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;

    // an engine without the extension, whose alerts are handed to one by hand
    const std::unique_ptr<lt::session> session = startSession(false);
    // This object is not registered with the session, so it sees only what the test passes to
    // on_alert().
    NativeSessionExtension extension;
    // The engine calls on_alert() only for plugins that announce this feature. Equality also pins
    // that no other feature is asked for.
    QCOMPARE(extension.implemented_features(), lt::plugin::alert_feature);

    lt::add_torrent_params params;
    params.ti = fixture.info;
    params.save_path = fixture.emptySavePath().toStdString();
    params.have_pieces.resize(fixture.info->num_pieces(), true);
    params.flags = {};
    const lt::torrent_handle handle = session->add_torrent(params);

    bool rejected = false;
    bool runningBeforeRejection = false;
    QVERIFY(waitFor(*session, [&]() { return rejected; }, [&](lt::alert *alert)
    {
        // Alerts that follow the rejection in the same batch are held back, so the stop can only
        // stem from what was passed on up to and including the rejection.
        if (rejected)
            return;
        extension.on_alert(alert);
        if (lt::alert_cast<lt::fastresume_rejected_alert>(alert))
            rejected = true;
        else
            runningBeforeRejection = isRunning(handle.status({})) || runningBeforeRejection;
    }));
    // Seen running at least once after an earlier alert had been passed on, the torrent was not
    // stopped by just any alert.
    QVERIFY(runningBeforeRejection);
    // No handler this time: the extension gets nothing more and the stop must already be on its
    // way.
    QVERIFY(waitFor(*session, [&]() { return isStopped(handle.status({})); }));
}

void tst_NativeExtensions::engineRenamesInItsOwnMetadata()
{
    // Torrent objects share the metadata they were added with, which holds
    // only while the engine copies it on every add and renames in its copy.
    Fixture fixture;
    makeFixture(fixture);
    if (QTest::currentTestFailed())
        return;

    const std::unique_ptr<lt::session> session = startSession(false);
    const std::string originalName = fixture.info->files().file_path(lt::file_index_t {0});

    lt::add_torrent_params params;
    params.ti = fixture.info;
    params.save_path = fixture.contentParent().toStdString();
    const lt::torrent_handle handle = session->add_torrent(params);
    // Different pointers show that the engine made its own copy when the torrent was added
    // synchronously.
    QVERIFY(handle.torrent_file().get() != fixture.info.get());

    lt::add_torrent_params asyncParams;
    // A separate copy for the asynchronous add, so that the later comparison of names concerns
    // just the object handed over here.
    asyncParams.ti = std::make_shared<lt::torrent_info>(*fixture.info);
    asyncParams.save_path = fixture.emptySavePath().toStdString();
    const std::shared_ptr<lt::torrent_info> asyncInfo = asyncParams.ti;
    // Both torrents have the same info-hash and cannot be in the session together. Removal is
    // asynchronous, so the second add waits for its alert in the handler below.
    session->remove_torrent(handle);
    lt::torrent_handle asyncHandle;
    // The add alert of the first torrent may still be in the queue. It is told apart by its save
    // path, so the handle taken is that of the second torrent.
    QVERIFY(waitFor(*session, [&]() { return asyncHandle.is_valid(); }, [&](lt::alert *alert)
    {
        if (lt::alert_cast<lt::torrent_removed_alert>(alert))
            session->async_add_torrent(asyncParams);
        else if (const auto *added = lt::alert_cast<lt::add_torrent_alert>(alert);
                added && !added->error && (added->params.save_path == asyncParams.save_path))
            asyncHandle = added->handle;
    }));
    QVERIFY(asyncHandle.torrent_file().get() != asyncInfo.get());

    bool renamed = false;
    // The rename is only requested here; the names may be compared once its alert has arrived.
    asyncHandle.rename_file(lt::file_index_t {0}, "renamed.bin");
    QVERIFY(waitFor(*session, [&]() { return renamed; }, [&](lt::alert *alert)
    {
        if (lt::alert_cast<lt::file_renamed_alert>(alert))
            renamed = true;
    }));
    // The new name appears in the engine's copy, while the object handed over keeps the old one.
    // Together the two lines show that sharing the added metadata is sound.
    QCOMPARE(asyncHandle.torrent_file()->files().file_path(lt::file_index_t {0}), std::string("renamed.bin"));
    QCOMPARE(asyncInfo->files().file_path(lt::file_index_t {0}), originalName);
}

QTEST_GUILESS_MAIN(tst_NativeExtensions)
#include "tst_nativeextensions.moc"
