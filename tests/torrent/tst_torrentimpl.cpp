/*
 * Runs TorrentImpl against real libtorrent sessions and checks its state, its files, its edits and
 * the records it hands over for storage. Most tests write content into a temporary folder, add it
 * to a TorrentImplTestSession as full metadata or as a bare magnet, and then wait for the events
 * and resume data which that session records. Tests of computed values first hold back the
 * engine's status updates and pass crafted ones to handleStateUpdate(). Transfers and announces
 * stay on the loopback interface, served by Seeder and LocalTracker. Only the logger is shared
 * between tests.
 */
#include <cmath>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/torrentfixtures.h"
#include "support/torrentimpltestsession.h"
#include "torrent/nativetorrentsnapshot.h"
#include "torrent/torrentimpl.h"

using BitTorrent::TorrentImpl;
using BitTorrent::TorrentState;
using BitTorrent::TrackerEntry;
using TorrentFixtures::FileSpec;

namespace
{
    // The order matters: the position of a file is its index in the torrent and also the second
    // argument of contentBytes() that gives its expected bytes. The nested path lets tests see
    // folders being created and removed, and the differing sizes keep the two files from being
    // mixed up.
    const QList<FileSpec> TwoFiles {{u"a/b/c.bin"_qs, 65536}, {u"d.bin"_qs, 49152}};

    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails as it
    // would for wrong content.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // This constructor throws when the data is not a valid torrent, so broken input ends the test
    // here rather than returning a null pointer.
    std::shared_ptr<lt::torrent_info> loadInfo(const QByteArray &data)
    {
        return std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), lt::from_span);
    }

    // Content below <root>/seed/top and its metadata.
    struct Content
    {
        QString seedFolder;
        std::shared_ptr<lt::torrent_info> info;
    };

    // The files are written before the torrent is created, because the piece hashes are taken from
    // them. The returned folder is the parent of "top": the engine puts the torrent's own name
    // below the save path, so a torrent saved to seedFolder finds its data in place.
    Content makeContent(const QString &root, const QList<FileSpec> &files = TwoFiles
            , const TorrentFixtures::TorrentOptions &options = {})
    {
        const QString seedFolder = root + u"/seed"_qs;
        TorrentFixtures::writeFiles(seedFolder + u"/top"_qs, files);
        return {seedFolder, loadInfo(TorrentFixtures::createTorrent(seedFolder + u"/top"_qs, options))};
    }

    // A plain engine session that seeds the content.
    struct Seeder
    {
        std::unique_ptr<lt::session> session;
        lt::torrent_handle handle;

        Seeder(const Content &content)
            : session {TorrentFixtures::startLoopbackSession()}
        {
            lt::add_torrent_params params;
            // The metadata is copied so that the seeding engine and the tested one do not work on
            // the same object; renames, for instance, change the file list.
            params.ti = std::make_shared<lt::torrent_info>(*content.info);
            params.save_path = content.seedFolder.toStdString();
            // Assigning replaces the default flags, among them paused and auto-managed, so the
            // torrent runs at once. Seed mode takes the data as complete without checking it
            // first.
            params.flags = lt::torrent_flags::seed_mode;
            handle = session->add_torrent(params);
        }

        PeerAddress address() const
        {
            // The port is asked from the running session on each call, as it is not fixed in this
            // code.
            return {QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(TorrentFixtures::listenPort(*session))};
        }
    };

    // Makes a record as for a new torrent with known metadata. It carries no piece information, so
    // the engine has to check the files in savePath: complete when that is the seed folder,
    // missing when it is an empty one. The metadata is copied per call, which lets two sessions
    // use the same Content.
    StoredTorrentParams paramsFor(const std::shared_ptr<lt::torrent_info> &info, const QString &savePath, bool stopped)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(*info);
        params.savePath = Path(savePath);
        params.stopped = stopped;
        return params;
    }

    // Only the hash is given, so the torrent starts without name, file list or size and has to get
    // them from a peer. The stopped field keeps its default; callers that need another value set
    // it afterwards.
    StoredTorrentParams magnetParams(const lt::info_hash_t &infoHash, const QString &savePath)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes = infoHash;
        params.savePath = Path(savePath);
        return params;
    }

    // Keeps the torrent connected to the seeder until the condition holds;
    // a reload drops the connection, and there is no tracker or DHT.
    bool waitConnected(TorrentImplTestSession &session, TorrentImpl *&torrent, const Seeder &seeder
            , const std::function<bool ()> &condition, int timeoutMs = 30000)
    {
        // The condition is tested on every poll, but a connection is tried only on polls 0, 50,
        // 100 and so on, and only while no peer is there. A paused torrent is left alone, so a
        // test can wait for a stop without working against it.
        int ticks = 0;
        return session.waitFor([&]()
        {
            if (((ticks++ % 50) == 0) && (torrent->peersCount() == 0) && !torrent->isPaused())
                torrent->connectPeer(seeder.address());
            return condition();
        }, timeoutMs);
    }

    // A tracker that answers each announce with a fixed bencoded body.
    class LocalTracker
    {
    public:
        explicit LocalTracker(const bool failing)
        {
            // Port 0 lets the system choose a free port, so two trackers can run side by side;
            // url() reads the chosen one back.
            m_server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, failing]()
            {
                // One signal may stand for several waiting connections, so the queue is emptied
                // each time.
                while (QTcpSocket *socket = m_server.nextPendingConnection())
                {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, failing]()
                    {
                        // The request is read and dropped, as the answer does not depend on it.
                        socket->readAll();
                        // In bencoding each string carries its length, so a changed text needs a
                        // changed number: "nope" is written 4:nope. The good reply asks for an
                        // interval of 1800 seconds and has a peer list of zero bytes, which is
                        // what makes the peer count 0 in the test.
                        const QByteArray body = failing
                                ? QByteArray("d14:failure reason4:nopee")
                                : QByteArray("d8:intervali1800e5:peers0:e");
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                        // Closing waits until the written bytes are sent. The socket then deletes
                        // itself through the disconnected signal.
                        socket->disconnectFromHost();
                    });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
        }

        // the engine's SSRF guard wants loopback trackers at "/announce"
        QString url() const
        {
            return u"http://127.0.0.1:%1/announce"_qs.arg(QString::number(m_server.serverPort()));
        }

    private:
        QTcpServer m_server;
    };

    // Asks the engine for a newly built link, which serves as the expected value for the one that
    // the torrent keeps.
    QString engineMagnetLink(const TorrentImpl &torrent)
    {
        return QString::fromStdString(lt::make_magnet_uri(torrent.nativeHandle()));
    }

    QList<TrackerEntry> trackerList(const std::initializer_list<std::pair<QString, int>> entries)
    {
        QList<TrackerEntry> result;
        // Order, duplicates and empty URLs pass through unchanged, since the tests rely on the
        // torrent itself to sort them out.
        for (const auto &[url, tier] : entries)
        {
            TrackerEntry entry;
            entry.url = url;
            entry.tier = tier;
            result.append(entry);
        }
        return result;
    }

    // A torrent whose first check is over, with status updates held back so
    // that the test can feed its own.
    TorrentImpl *addHeld(TorrentImplTestSession &session, const StoredTorrentParams &params)
    {
        TorrentImpl *torrent = session.addTorrent(params);
        if (!torrent)
            return nullptr;
        // A magnet has no files to check and would never report this event, so the wait applies
        // only with metadata. Null is returned both for a refused torrent and for a check that
        // does not end in time.
        if (torrent->hasMetadata() && !session.waitFor([&]() { return session.eventCount(u"checked"_qs) > 0; }))
            return nullptr;
        // The hold begins only after the check: an engine report arriving later would overwrite
        // the status that a test feeds in.
        session.holdStatusUpdates(true);
        return torrent;
    }

    // The torrent's real status with the given state and flags.
    lt::torrent_status craftedStatus(const TorrentImpl *torrent, const lt::torrent_status::state_t state
            , const lt::torrent_flags_t flags)
    {
        // Starting from the real status keeps the handle and the unmentioned fields valid. The
        // rates are set to zero so that a state such as stalledDL depends only on what the caller
        // sets afterwards.
        lt::torrent_status status = torrent->nativeHandle().status();
        status.state = state;
        status.flags = flags;
        status.download_payload_rate = 0;
        status.upload_payload_rate = 0;
        return status;
    }
}

class tst_TorrentImpl final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The logger must exist before any torrent is used, and progressAndActivity() reads its
        // messages back to count a warning.
        Logger::createInstance();
    }

    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void stateComputation_data();
    void stateComputation();
    void statusGetters_data();
    void statusGetters();
    void progressAndActivity();
    void magnetMetadataFromPeer();
    void magnetStopsWhenMetadataReceived();
    void pauseResumeRecheck();
    void stopAndStartShowAtOnce_data();
    void stopAndStartShowAtOnce();
    void recheckFindsMissingData();
    void startAfterMissingFiles_data();
    void startAfterMissingFiles();
    void filePrioritiesLeaveFileUndownloaded();
    void renameConfirmedByEngine();
    void storageMoveRefused();
    void legacyUnwantedFolder();
    void incompleteSuffix();
    void exportRoundTrip();
    void trackersEdited();
    void trackerStatusFromLocalTracker();
    void urlSeeds();
    void magnetLinkFollowsChanges_data();
    void magnetLinkFollowsChanges();
    void limitsCategoriesAndTags();
    void resumeRecord();
};

// Each row is one engine state with the flags, rates and user choices that go with it. The enums
// and flags travel as plain integers because the test's columns do, and stateComputation() turns
// them back. The rows also fix which rule wins when several apply.
void tst_TorrentImpl::stateComputation_data()
{
    QTest::addColumn<bool>("metadata");
    QTest::addColumn<int>("engineState");
    QTest::addColumn<int>("flags");  // 1 paused, 2 auto-managed, 4 upload-only
    QTest::addColumn<int>("downloadRate");
    QTest::addColumn<int>("uploadRate");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("queueing");
    QTest::addColumn<int>("expected");

    using S = lt::torrent_status;
    // The row also has upload-only set and the torrent stopped, and still neither error nor a
    // paused state is expected: checking resume data comes before both.
    QTest::newRow("checking resume data wins") << true << int(S::checking_resume_data) << 4 << 0 << 0 << true << false << false << int(TorrentState::checkingResumeData);
    QTest::newRow("upload-only is an error") << true << int(S::downloading) << 4 << 0 << 0 << false << false << false << int(TorrentState::error);
    QTest::newRow("magnet stopped") << false << int(S::downloading_metadata) << 1 << 0 << 0 << true << false << false << int(TorrentState::pausedDL);
    QTest::newRow("magnet queued") << false << int(S::downloading_metadata) << 3 << 0 << 0 << false << false << true << int(TorrentState::queuedDL);
    // Flags 3 mean paused and auto-managed, the same as in the row above. They count as queued
    // only when the session has queueing enabled; without it the torrent shows its working state.
    QTest::newRow("magnet engine-paused, no queueing") << false << int(S::downloading_metadata) << 3 << 0 << 0 << false << false << false << int(TorrentState::metaDL);
    QTest::newRow("magnet forced") << false << int(S::downloading_metadata) << 0 << 0 << 0 << false << true << false << int(TorrentState::forcedMetaDL);
    QTest::newRow("checking files") << true << int(S::checking_files) << 0 << 0 << 0 << false << false << false << int(TorrentState::checkingDL);
    // The user's stop wins over a file check, unlike over the check of resume data in the first
    // row.
    QTest::newRow("checking files while stopped") << true << int(S::checking_files) << 1 << 0 << 0 << true << false << false << int(TorrentState::pausedDL);
    QTest::newRow("seeding stopped") << true << int(S::seeding) << 1 << 0 << 0 << true << false << false << int(TorrentState::pausedUP);
    QTest::newRow("seeding queued") << true << int(S::seeding) << 3 << 0 << 0 << false << false << true << int(TorrentState::queuedUP);
    QTest::newRow("seeding engine-paused, no queueing") << true << int(S::seeding) << 3 << 0 << 0 << false << false << false << int(TorrentState::stalledUP);
    QTest::newRow("finished forced") << true << int(S::finished) << 0 << 0 << 0 << false << true << false << int(TorrentState::forcedUP);
    QTest::newRow("seeding uploading") << true << int(S::seeding) << 0 << 0 << 10 << false << false << false << int(TorrentState::uploading);
    // Only the rate in the direction that matters counts: a seeding torrent that receives 10 and
    // sends nothing is stalled. The last row mirrors this for a downloading torrent that only
    // sends.
    QTest::newRow("seeding stalled") << true << int(S::seeding) << 0 << 10 << 0 << false << false << false << int(TorrentState::stalledUP);
    QTest::newRow("downloading stopped") << true << int(S::downloading) << 1 << 0 << 0 << true << false << false << int(TorrentState::pausedDL);
    QTest::newRow("downloading queued") << true << int(S::downloading) << 3 << 0 << 0 << false << false << true << int(TorrentState::queuedDL);
    QTest::newRow("downloading forced") << true << int(S::downloading) << 0 << 0 << 0 << false << true << false << int(TorrentState::forcedDL);
    QTest::newRow("downloading") << true << int(S::downloading) << 0 << 5 << 0 << false << false << false << int(TorrentState::downloading);
    QTest::newRow("downloading stalled") << true << int(S::downloading) << 0 << 0 << 5 << false << false << false << int(TorrentState::stalledDL);
}

void tst_TorrentImpl::stateComputation()
{
    QFETCH(bool, metadata);
    QFETCH(int, engineState);
    QFETCH(int, flags);
    QFETCH(int, downloadRate);
    QFETCH(int, uploadRate);
    QFETCH(bool, stopped);
    QFETCH(bool, forced);
    QFETCH(bool, queueing);
    QFETCH(int, expected);

    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    // Queueing belongs to the session, so it is set before the torrent is added and is not part of
    // the crafted status.
    session.queueingSystemEnabled = queueing;
    // With metadata the torrent is added stopped and pointed at an empty folder, so no data is
    // found; a magnet row carries only the hash.
    TorrentImpl *torrent = addHeld(session, metadata
            ? paramsFor(content.info, dir.path() + u"/leech"_qs, true)
            : magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs));
    QVERIFY(torrent);
    QCOMPARE(torrent->hasMetadata(), metadata);

    // Forced mode and the user's stop are held by the torrent, not by the engine's status, so they
    // are set through its own calls. This comes before the crafted status, which then meets them
    // in place. The paused bit of the flags column is the engine's pause and may differ from the
    // user's stop.
    torrent->resume(forced ? BitTorrent::TorrentOperatingMode::Forced : BitTorrent::TorrentOperatingMode::AutoManaged);
    if (stopped)
        torrent->pause();

    lt::torrent_flags_t nativeFlags {};
    if (flags & 1)
        nativeFlags |= lt::torrent_flags::paused;
    if (flags & 2)
        nativeFlags |= lt::torrent_flags::auto_managed;
    if (flags & 4)
        nativeFlags |= lt::torrent_flags::upload_mode;
    lt::torrent_status status = craftedStatus(torrent, static_cast<lt::torrent_status::state_t>(engineState), nativeFlags);
    status.download_payload_rate = downloadRate;
    status.upload_payload_rate = uploadRate;
    torrent->handleStateUpdate(status);

    QCOMPARE(int(torrent->state()), expected);
}

// The seed and peer columns give what the tracker announced, with -1 for unknown, and the expected
// counts show when the torrent falls back to the engine's own list of 3 seeds and 10 peers.
void tst_TorrentImpl::statusGetters_data()
{
    QTest::addColumn<qint64>("allTimeUpload");
    QTest::addColumn<qint64>("allTimeDownload");
    QTest::addColumn<qint64>("totalDone");
    QTest::addColumn<int>("numComplete");
    QTest::addColumn<int>("numIncomplete");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("totalSeeds");
    QTest::addColumn<int>("totalPeers");
    QTest::addColumn<int>("totalLeechers");

    const qint64 MiB = 1024 * 1024;
    // list_seeds is 3 and list_peers 10 in every row
    QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(0) << 2 << 7 << 0.0 << 2 << 9 << 7;
    // Both announced counts are unknown, so the list is used: 3 seeds, 10 peers and 10 - 3 = 7
    // leechers. Upload with nothing downloaded would divide by zero and gives the cap of 9999.
    QTest::newRow("upload without download") << qint64(5) << qint64(0) << qint64(0) << -1 << -1 << 9999.0 << 3 << 10 << 7;
    // 20000 / 1 is above the cap. One announced count is enough for the total: 5 seeds and an
    // unknown number of leechers make 5 peers, while the leechers come from the list as 10 - 3 =
    // 7.
    QTest::newRow("huge ratio is capped") << qint64(20000) << qint64(1) << qint64(0) << 5 << -1 << 9999.0 << 5 << 5 << 7;
    // Half a MiB was downloaded but 100 MiB are on disk, mostly found by a check. The ratio then
    // uses the amount on disk, 50 / 100 = 0.5; using the download would give 100.
    QTest::newRow("done counts when mostly checked") << 50 * MiB << MiB / 2 << 100 * MiB << -1 << 4 << 0.5 << 3 << 4 << 4;
    // With 2 MiB downloaded the download is the divisor again, 50 / 2 = 25. An announced 0 is a
    // known value and must not fall back to the list.
    QTest::newRow("download counts when enough") << 50 * MiB << 2 * MiB << 100 * MiB << 0 << 0 << 25.0 << 0 << 0 << 0;
}

void tst_TorrentImpl::statusGetters()
{
    QFETCH(qint64, allTimeUpload);
    QFETCH(qint64, allTimeDownload);
    QFETCH(qint64, totalDone);
    QFETCH(int, numComplete);
    QFETCH(int, numIncomplete);

    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = addHeld(session, paramsFor(content.info, dir.path() + u"/leech"_qs, true));
    QVERIFY(torrent);

    lt::torrent_status status = craftedStatus(torrent, lt::torrent_status::downloading, lt::torrent_flags::paused);
    status.all_time_upload = allTimeUpload;
    status.all_time_download = allTimeDownload;
    status.total_done = totalDone;
    status.num_complete = numComplete;
    status.num_incomplete = numIncomplete;
    status.list_seeds = 3;
    status.list_peers = 10;
    // The time is cut to whole seconds, not rounded, so 2999 ms give 2.
    status.next_announce = std::chrono::milliseconds(2999);
    // Zero is a valid time for the added date and gives the start of 1970. For the completion date
    // the same zero means that it has not happened, so that date is null.
    status.added_time = 0;
    status.completed_time = 0;
    torrent->handleStateUpdate(status);

    // QTEST compares with the column named in its second argument, which is why these expected
    // values are not fetched above.
    QTEST(torrent->shareRatio(), "ratio");
    QTEST(torrent->totalSeedsCount(), "totalSeeds");
    QTEST(torrent->totalPeersCount(), "totalPeers");
    QTEST(torrent->totalLeechersCount(), "totalLeechers");
    QCOMPARE(torrent->nextAnnounce(), 2);
    QCOMPARE(torrent->addedTime().toUTC(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    QVERIFY(torrent->completedTime().isNull());
    QVERIFY(torrent->lastSeenComplete().isNull());
}

void tst_TorrentImpl::progressAndActivity()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = addHeld(session, paramsFor(content.info, dir.path() + u"/leech"_qs, false));
    QVERIFY(torrent);

    lt::torrent_status status = craftedStatus(torrent, lt::torrent_status::downloading, {});
    // With nothing wanted the progress would be 0 / 0; the expected answer is 0.
    status.total_wanted = 0;
    status.total_wanted_done = 0;
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->progress(), 0.0);

    // During a check the engine's own progress counts. The byte counters would say 0 / 100 here,
    // so a result of 0.25 can only come from that field.
    status.state = lt::torrent_status::checking_files;
    status.progress = 0.25f;
    status.total_wanted = 100;
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->progress(), 0.25);

    // a done count above the wanted one is reported raw and warned about once
    status.state = lt::torrent_status::downloading;
    status.total_wanted_done = 150;
    torrent->handleStateUpdate(status);
    // Counts by the start of the message, as the rest of the text can vary with the torrent and
    // its figures.
    const auto warningCount = [&]()
    {
        int count = 0;
        for (const Log::Msg &msg : Logger::instance()->messagesAfter())
            count += msg.message.startsWith(u"Unexpected data detected"_qs) ? 1 : 0;
        return count;
    };
    // 150 of 100 wanted bytes give 1.5. It is read twice on purpose: the second call must return
    // the same value without logging a second warning.
    QCOMPARE(torrent->progress(), 1.5);
    QCOMPARE(torrent->progress(), 1.5);
    QCOMPARE(warningCount(), 1);

    // activity and rates
    const lt::time_point now = lt::clock_type::now();
    // The torrent sends 7 and receives nothing. Its state is stalledDL, since that looks at the
    // download rate, but it still counts as active, as traffic in either direction is enough.
    status.total_wanted_done = 50;
    status.download_payload_rate = 0;
    status.upload_payload_rate = 7;
    // A default time point means that it never happened, which is reported as -1. The activity
    // then rests on the download alone, 30 seconds ago.
    status.last_upload = {};
    status.last_download = now - std::chrono::seconds(30);
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->state(), TorrentState::stalledDL);
    QVERIFY(torrent->isActive());
    QCOMPARE(torrent->timeSinceUpload(), -1);
    QCOMPARE(torrent->timeSinceActivity(), 30);
    // With both times known the more recent one counts: 10 seconds, not 30.
    status.last_upload = now - std::chrono::seconds(10);
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->timeSinceActivity(), 10);
    status.last_upload = {};
    status.last_download = {};
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->timeSinceActivity(), -1);

    // a stopped torrent reports no rates and no estimate
    torrent->pause();
    // The last status still carries an upload rate of 7, so the zero comes from the user's stop
    // and not from the engine.
    QCOMPARE(torrent->uploadPayloadRate(), 0);
    QCOMPARE(torrent->eta(), TorrentImpl::MaxETA);

    // seeding for 30 of 60 minutes, no ratio limit: 30 minutes left
    torrent->resume();
    torrent->setRatioLimit(BitTorrent::Torrent::NoRatioLimit);
    // The limit is in minutes while the engine's duration is in seconds: 60 * 60 - 1800 leaves
    // 1800. The ratio limit is switched off first so that it cannot shorten the estimate.
    torrent->setSeedingTimeLimit(60);
    status.state = lt::torrent_status::seeding;
    status.finished_duration = std::chrono::seconds(1800);
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->eta(), 1800);
    // far past the ratio limit: never a negative estimate
    torrent->setRatioLimit(1);
    // Only the ratio limit is left. At ratio 1 the torrent may send 1000 bytes and has sent
    // 1000000, so the remainder is negative and the estimate must stop at 0.
    torrent->setSeedingTimeLimit(BitTorrent::Torrent::NoSeedingTimeLimit);
    status.all_time_download = 1000;
    status.all_time_upload = 1000000;
    torrent->handleStateUpdate(status);
    QCOMPARE(torrent->eta(), 0);
}

// Follows a magnet through its whole life: without metadata, with metadata from a peer, and
// complete. The first checks fix what the getters answer while nothing but the hash is known.
void tst_TorrentImpl::magnetMetadataFromPeer()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    Seeder seeder {content};
    TorrentImplTestSession session;

    TorrentImpl *torrent = session.addTorrent(magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs));
    QVERIFY(torrent);
    QVERIFY(!torrent->hasMetadata());
    // An unknown file count is -1 rather than 0, so it cannot be taken for a torrent without
    // files. The name falls back to the id, which has 40 hexadecimal digits.
    QCOMPARE(torrent->filesCount(), -1);
    QVERIFY(torrent->filePaths().isEmpty());
    QCOMPARE(torrent->name(), torrent->id().toString());
    QCOMPARE(torrent->name().size(), 40);
    QCOMPARE(torrent->createMagnetURI(), engineMagnetLink(*torrent));
    const auto exported = torrent->exportToBuffer();
    QVERIFY(!exported);
    QCOMPARE(exported.error(), u"Missing metadata"_qs);
    const QString exportPath = dir.path() + u"/magnet.torrent"_qs;
    // A refused export must not leave an empty or partial file behind.
    QVERIFY(!torrent->exportToFile(Path(exportPath)));
    QVERIFY(!QFile::exists(exportPath));

    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"metadataReceived"_qs) == 1; }));
    QVERIFY(torrent->hasMetadata());
    QCOMPARE(torrent->filesCount(), 2);
    QCOMPARE(torrent->filePaths(), (PathList {Path(u"top/a/b/c.bin"_qs), Path(u"top/d.bin"_qs)}));
    QCOMPARE(torrent->name(), u"top"_qs);
    QCOMPARE(torrent->infoHash(), InfoHash(content.info->info_hashes()));
    // the name arrives with the metadata; a kept link must not lag behind
    QVERIFY(session.waitFor([&]() { return torrent->createMagnetURI().contains(u"&dn=top"_qs); }));
    QCOMPARE(torrent->createMagnetURI(), engineMagnetLink(*torrent));
    // The metadata must reach a stored record at this point; a record with the hash alone would
    // make a restart fetch it from peers again.
    QVERIFY(!session.resumeData.isEmpty());
    QVERIFY(session.resumeData.last().ltAddTorrentParams.ti);

    // This wait also has to connect again, as the connection that brought the metadata can be gone
    // by now.
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    QCOMPARE(torrent->progress(), 1.0);
    QCOMPARE(readFile(dir.path() + u"/leech/top/a/b/c.bin"_qs), TorrentFixtures::contentBytes(65536, 0));
    QCOMPARE(readFile(dir.path() + u"/leech/top/d.bin"_qs), TorrentFixtures::contentBytes(49152, 1));
    // The finished event may come before the status that shows seeding, so the state is waited for
    // on its own.
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));
    QVERIFY(torrent->isCompleted());
}

// The stop condition works once: it stops the torrent when the metadata arrives, falls back to
// None and sends a single paused event, so a later start is not stopped again. The stop must also
// be in the stored record, or a restart would begin the download.
void tst_TorrentImpl::magnetStopsWhenMetadataReceived()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    Seeder seeder {content};
    TorrentImplTestSession session;

    StoredTorrentParams params = magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs);
    params.stopCondition = BitTorrent::Torrent::StopCondition::MetadataReceived;
    TorrentImpl *torrent = session.addTorrent(params);
    QVERIFY(torrent);
    QCOMPARE(torrent->stopCondition(), BitTorrent::Torrent::StopCondition::MetadataReceived);

    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"metadataReceived"_qs) == 1; }));
    QVERIFY(torrent->isPaused());
    QCOMPARE(torrent->stopCondition(), BitTorrent::Torrent::StopCondition::None);
    QCOMPARE(session.eventCount(u"paused"_qs), 1);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::pausedDL; }));
    QVERIFY(session.resumeData.last().stopped);
}

void tst_TorrentImpl::pauseResumeRecheck()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, false));
    QVERIFY(torrent);

    // The event and the new state can arrive at different times, so both are waited for. The data
    // is complete in the seed folder, which is why the check ends in seeding.
    QVERIFY(session.waitFor([&]() { return (session.eventCount(u"checked"_qs) == 1) && (torrent->state() == TorrentState::stalledUP); }));
    QVERIFY(torrent->isFinished());
    QCOMPARE(torrent->progress(), 1.0);

    // The second call finds the torrent already stopped and must send no second event.
    torrent->pause();
    torrent->pause();
    QCOMPARE(session.eventCount(u"paused"_qs), 1);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::pausedUP; }));
    // Besides the torrent's own state the engine itself has to be paused. The empty argument asks
    // for no optional fields; the flags are filled in all the same.
    QVERIFY(torrent->nativeHandle().status({}).flags & lt::torrent_flags::paused);

    torrent->resume();
    QCOMPARE(session.eventCount(u"resumed"_qs), 1);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));

    // The state must change within the call, before the engine has reported anything; there is no
    // wait between the two lines.
    torrent->forceRecheck();
    QCOMPARE(torrent->state(), TorrentState::checkingResumeData);
    QVERIFY(session.waitFor([&]() { return (session.eventCount(u"checked"_qs) == 2) && (torrent->state() == TorrentState::stalledUP); }));

    // a stopped torrent runs the check and stops again
    torrent->pause();
    // The engine has to run to check files, so the stop is lifted for a while and FilesChecked is
    // set to bring it back. After the check the condition is None again and the torrent is stopped
    // as before.
    torrent->forceRecheck();
    QVERIFY(!torrent->isPaused());
    QCOMPARE(torrent->stopCondition(), BitTorrent::Torrent::StopCondition::FilesChecked);
    QVERIFY(session.waitFor([&]() { return (session.eventCount(u"checked"_qs) == 3) && (torrent->state() == TorrentState::pausedUP); }));
    QVERIFY(torrent->isPaused());
    QCOMPARE(torrent->stopCondition(), BitTorrent::Torrent::StopCondition::None);
    // complete at the first check, and reported finished only then
    QCOMPARE(session.eventCount(u"finished"_qs), 1);

    // Any 20 bytes do as a hash, since no peer is asked for it. Without metadata there is nothing
    // to check, and the recheck must leave the torrent waiting for metadata.
    TorrentImpl *magnet = session.addTorrent(magnetParams(lt::info_hash_t(lt::sha1_hash("01234567890123456789")), dir.path()));
    QVERIFY(magnet);
    magnet->forceRecheck();
    QVERIFY(session.waitFor([&]() { return magnet->state() == TorrentState::metaDL; }));
}

// Each row brings a torrent into the state before, applies one action and names the state and
// event that must follow. The stored and pauseFirst columns only choose how the starting state is
// reached.
void tst_TorrentImpl::stopAndStartShowAtOnce_data()
{
    QTest::addColumn<bool>("storedStopped");
    QTest::addColumn<bool>("storedForced");
    QTest::addColumn<bool>("pauseFirst");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("event");

    // stored stopped: its files are checked only once it runs
    QTest::newRow("resume before the first check") << true << false << false << int(TorrentState::pausedDL)
        << u"resume"_qs << int(TorrentState::checkingDL) << u"resumed"_qs;
    QTest::newRow("force start before the first check") << true << false << false << int(TorrentState::pausedDL)
        << u"force"_qs << int(TorrentState::checkingDL) << u"resumed"_qs;
    QTest::newRow("resume seeding") << false << false << true << int(TorrentState::pausedUP)
        << u"resume"_qs << int(TorrentState::stalledUP) << u"resumed"_qs;
    QTest::newRow("force start stopped seeding") << false << false << true << int(TorrentState::pausedUP)
        << u"force"_qs << int(TorrentState::forcedUP) << u"resumed"_qs;
    // The torrent was already running, so changing its mode is an update and not a resume. The
    // next row is the same in the other direction.
    QTest::newRow("force start running") << false << false << false << int(TorrentState::stalledUP)
        << u"force"_qs << int(TorrentState::forcedUP) << u"updated"_qs;
    QTest::newRow("forced back to the queue") << false << true << false << int(TorrentState::forcedUP)
        << u"resume"_qs << int(TorrentState::stalledUP) << u"updated"_qs;
    QTest::newRow("pause") << false << false << false << int(TorrentState::stalledUP)
        << u"pause"_qs << int(TorrentState::pausedUP) << u"paused"_qs;
}

// The engine's next report may be a refresh interval away, and the web API
// keeps a torrent's record until it hears of a change: the state and the
// event must come with the call.
void tst_TorrentImpl::stopAndStartShowAtOnce()
{
    QFETCH(bool, storedStopped);
    QFETCH(bool, storedForced);
    QFETCH(bool, pauseFirst);
    QFETCH(int, before);
    QFETCH(QString, action);
    QFETCH(int, after);
    QFETCH(QString, event);

    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    StoredTorrentParams params = paramsFor(content.info, content.seedFolder, storedStopped);
    if (storedForced)
        params.operatingMode = BitTorrent::TorrentOperatingMode::Forced;
    TorrentImpl *torrent = session.addTorrent(params);
    QVERIFY(torrent);
    if (pauseFirst)
    {
        // The torrent has to be seeding before it is stopped, as the starting state is pausedUP; a
        // stop during the check would leave it in another state.
        QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));
        torrent->pause();
    }
    QVERIFY(session.waitFor([&]() { return int(torrent->state()) == before; }));

    // From here on no engine report reaches the torrent, so the state and event tested at the end
    // can only come from the call itself. The count is taken now because the setup may already
    // have sent the same event.
    session.holdStatusUpdates(true);
    const int events = session.eventCount(event);
    if (action == u"resume")
        torrent->resume(BitTorrent::TorrentOperatingMode::AutoManaged);
    else if (action == u"force")
        torrent->resume(BitTorrent::TorrentOperatingMode::Forced);
    else
        torrent->pause();

    QCOMPARE(int(torrent->state()), after);
    QCOMPARE(session.eventCount(event), events + 1);
}

void tst_TorrentImpl::recheckFindsMissingData()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    StoredTorrentParams params = paramsFor(content.info, content.seedFolder, false);
    // The record claims that the torrent was a seed, and the recheck has to take that claim back.
    params.hasSeedStatus = true;
    TorrentImpl *torrent = session.addTorrent(params);
    QVERIFY(torrent);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));

    // Bytes 100 to 199 are overwritten in place. The size stays 49152, so only hashing the content
    // can find the damage.
    QFile file {content.seedFolder + u"/top/d.bin"_qs};
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write(QByteArray(100, 'x'));
    file.close();

    torrent->forceRecheck();
    // The first check came with adding the torrent, so the recheck is the second one.
    QVERIFY(session.waitFor([&]() { return (session.eventCount(u"checked"_qs) == 2) && (torrent->state() == TorrentState::stalledDL); }));
    QVERIFY(torrent->progress() < 1);
    // The corrected record is written after the check, so it is waited for; otherwise the next
    // start would again take the torrent for a complete seed.
    QVERIFY(session.waitFor([&]() { return !session.resumeData.isEmpty() && !session.resumeData.last().hasSeedStatus; }));
}

// Only a torrent that the user had stopped is resumed in the eyes of the session. One stored as
// running never counted as paused, so starting it sends no resumed event.
void tst_TorrentImpl::startAfterMissingFiles_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("resumedEvents");

    QTest::newRow("stored stopped") << true << 1;
    QTest::newRow("stored running") << false << 0;
}

// A torrent whose files were gone at restore is started again through a
// reload of its engine torrent: the start must reach the session and the
// stored record like any other, or the next restore stops it again.
void tst_TorrentImpl::startAfterMissingFiles()
{
    QFETCH(bool, stopped);
    QFETCH(int, resumedEvents);

    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    StoredTorrentParams stored;
    {
        // The first session lives only within this block, so it has let go of the files before
        // they are renamed and a second session opens them. The record outlives it as a copy.
        TorrentImplTestSession first;
        TorrentImpl *torrent = first.addTorrent(paramsFor(content.info, content.seedFolder, false));
        QVERIFY(torrent);
        QVERIFY(first.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));
        // Stopping already leads to a save, while a torrent that just goes on seeding has to be
        // asked for one. Waiting for zero outstanding requests makes sure that last() is the final
        // record.
        if (stopped)
            torrent->pause();
        else
            first.requestResumeDataSave(torrent);
        QVERIFY(first.waitFor([&]() { return !first.resumeData.isEmpty() && (first.outstandingResumeRequests == 0); }));
        stored = first.resumeData.last();
        QCOMPARE(stored.stopped, stopped);
        // through the engine's writer and reader, as the stores keep it, and
        // with the metadata, which they keep beside the record
        const std::vector<char> buffer = lt::write_resume_data_buf(stored.ltAddTorrentParams);
        stored.ltAddTorrentParams = lt::read_resume_data(buffer);
        stored.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(*content.info);
    }

    const QString top = content.seedFolder + u"/top"_qs;
    // Moving the folder away makes the files missing at restore without losing them. It is moved
    // back before the start, so the reload can find complete data.
    QVERIFY(QDir().rename(top, top + u".away"_qs));
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(stored);
    QVERIFY(torrent);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::missingFiles; }));
    QVERIFY(QDir().rename(top + u".away"_qs, top));

    // Saves made before the start are not to be counted, so only a longer list proves that the
    // start itself was stored.
    const int saves = session.resumeData.size();
    torrent->resume();
    QCOMPARE(session.eventCount(u"resumed"_qs), resumedEvents);
    QVERIFY(!torrent->isPaused());
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));
    if (stopped)
    {
        const auto lastHasAllPieces = [&]() { return session.resumeData.last().ltAddTorrentParams.have_pieces.all_set(); };
        QVERIFY(session.waitFor([&]()
        {
            // The size test comes first because last() needs a list that is not empty. The wait
            // ends when the newest record has all pieces, or when the torrent says that it still
            // has something to save, which the step below then does.
            return (session.resumeData.size() > saves) && (session.outstandingResumeRequests == 0)
                && (lastHasAllPieces() || torrent->hasUnsavedResumeData());
        }));
        QVERIFY(!session.resumeData.last().stopped);
        // a save taken while the files were checked has no pieces yet: the
        // session's next round of saves stores what the check found
        if (!lastHasAllPieces())
        {
            torrent->saveResumeData();
            QVERIFY(session.waitFor([&]() { return session.outstandingResumeRequests == 0; }));
        }
        QVERIFY(lastHasAllPieces());
        QVERIFY(!session.resumeData.last().stopped);
    }
}

void tst_TorrentImpl::filePrioritiesLeaveFileUndownloaded()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    Seeder seeder {content};
    TorrentImplTestSession session;
    const QString leech = dir.path() + u"/leech"_qs;
    // Added stopped, so the priorities are in place before any data can arrive.
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, leech, true));
    QVERIFY(torrent);
    const QList<DownloadPriority> normal {DownloadPriority::Normal, DownloadPriority::Normal};
    QCOMPARE(torrent->filePriorities(), normal);

    // bad lists change nothing
    QVERIFY(!torrent->prioritizeFiles({DownloadPriority::Ignored}));
    // One bad entry refuses the whole list, including its valid part; the list before it is too
    // short for two files.
    QVERIFY(!torrent->prioritizeFiles({DownloadPriority::Normal, static_cast<DownloadPriority>(2)}));
    QCOMPARE(torrent->filePriorities(), normal);

    QVERIFY(torrent->prioritizeFiles({DownloadPriority::Normal, DownloadPriority::Ignored}));
    QCOMPARE(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::Normal, DownloadPriority::Ignored}));
    // "mixed" keeps what each file has
    QVERIFY(torrent->prioritizeFiles({DownloadPriority::Mixed, DownloadPriority::Mixed}));
    QCOMPARE(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::Normal, DownloadPriority::Ignored}));
    torrent->resume();

    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    // Only the first file counts as wanted, so the torrent is finished with 65536 of its 114688
    // bytes.
    QCOMPARE(torrent->wantedSize(), 65536);
    QCOMPARE(readFile(leech + u"/top/a/b/c.bin"_qs), TorrentFixtures::contentBytes(65536, 0));
    // The ignored file must not even be created. The first file ends at 65536, so with pieces of
    // that size or a smaller power of two no wanted piece reaches into the second file, whose
    // progress stays at exactly 0.
    QVERIFY(!QFile::exists(leech + u"/top/d.bin"_qs));
    const QList<qreal> progress = torrent->filesProgress();
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress[0], 1.0);
    QCOMPARE(progress[1], 0.0);

    // wanting the ignored file again means the torrent is no longer finished
    QVERIFY(torrent->prioritizeFiles(normal));
    // The counter runs on from the first completion, so a second finished event proves that the
    // torrent had gone back to downloading.
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 2; }));
    QCOMPARE(readFile(leech + u"/top/d.bin"_qs), TorrentFixtures::contentBytes(49152, 1));
    QCOMPARE(torrent->filesProgress(), (QList<qreal> {1.0, 1.0}));
}

void tst_TorrentImpl::renameConfirmedByEngine()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, false));
    QVERIFY(torrent);
    // The rename starts only after the first check, so the files are known to be in place.
    QVERIFY(session.waitFor([&]() { return session.eventCount(u"checked"_qs) == 1; }));

    torrent->renameFile(Path(u"top/a/b/c.bin"_qs), Path(u"top/x.bin"_qs));
    QCOMPARE(torrent->filePath(0), Path(u"top/a/b/c.bin"_qs));  // until the engine confirms
    QVERIFY(session.waitFor([&]() { return torrent->filePath(0) == Path(u"top/x.bin"_qs); }));
    QCOMPARE(readFile(content.seedFolder + u"/top/x.bin"_qs), TorrentFixtures::contentBytes(65536, 0));
    // Both folders of the old path, a and a/b, were left empty by the rename and must be gone.
    QVERIFY(!QFileInfo::exists(content.seedFolder + u"/top/a"_qs));
    QCOMPARE(torrent->currentFilePath(0), Path(u"top/x.bin"_qs));

    // targets outside the torrent's folder are refused
    bool refused = false;
    try
    {
        // From "top" the target leads out of the save folder. The call that takes paths reports
        // this with an exception, while the calls by index below ignore a bad target without one.
        torrent->renameFile(Path(u"top/x.bin"_qs), Path(u"../evil.bin"_qs));
    }
    catch (const RuntimeError &)
    {
        refused = true;
    }
    QVERIFY(refused);
    // This path begins inside "top" and climbs out again: below the seed folder it ends at
    // evil.bin in the temporary root, which is one of the two places searched at the end.
    torrent->renameFile(0, Path(u"top/../../evil.bin"_qs));
    torrent->renameFile(0, Path(u"/tmp/evil.bin"_qs));
    // Valid indexes are 0 and 1, so -1 and 2 are the nearest wrong ones on each side.
    torrent->renameFile(-1, Path(u"top/y.bin"_qs));
    torrent->renameFile(2, Path(u"top/y.bin"_qs));
    // A valid rename after the refused ones gives the test something to wait for before it looks
    // for traces they might have left.
    torrent->renameFile(1, Path(u"top/renamed.bin"_qs));
    QVERIFY(session.waitFor([&]() { return torrent->filePath(1) == Path(u"top/renamed.bin"_qs); }));
    QCOMPARE(torrent->filePath(0), Path(u"top/x.bin"_qs));
    QVERIFY(!QFile::exists(dir.path() + u"/evil.bin"_qs));
    QVERIFY(!QFile::exists(content.seedFolder + u"/evil.bin"_qs));
}

void tst_TorrentImpl::storageMoveRefused()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    session.defaultSavePathValue = Path(dir.path() + u"/default"_qs);
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, false));
    QVERIFY(torrent);
    QVERIFY(session.waitFor([&]() { return torrent->state() == TorrentState::stalledUP; }));
    QCOMPARE(torrent->currentStorageFolder(), Path(content.seedFolder));
    QCOMPARE(torrent->contentPath(), Path(content.seedFolder + u"/top"_qs));

    // the session refuses the move: the torrent does not claim to move and
    // its files stay where they are
    const QString target = dir.path() + u"/moved"_qs;
    torrent->setSavePath(Path(target));
    QCOMPARE(session.eventCount(u"moveRequested"_qs), 1);
    // The wish and the place are kept apart: savePath() takes the new folder at once, while the
    // storage folder, content path and root path follow the files, which have not moved.
    QCOMPARE(torrent->savePath(), Path(target));
    QVERIFY(!torrent->isMoving());
    QCOMPARE(torrent->state(), TorrentState::stalledUP);
    QCOMPARE(torrent->currentStorageFolder(), Path(content.seedFolder));
    QCOMPARE(torrent->contentPath(), Path(content.seedFolder + u"/top"_qs));
    QCOMPARE(torrent->rootPath(), Path(content.seedFolder + u"/top"_qs));
    QCOMPARE(readFile(content.seedFolder + u"/top/d.bin"_qs), TorrentFixtures::contentBytes(49152, 1));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(session.eventCount(u"savePathChanged"_qs), 0);

    // a relative path is taken under the default save path
    torrent->setSavePath(Path(u"rel"_qs));
    QCOMPARE(torrent->savePath(), Path(dir.path() + u"/default/rel"_qs));
    QCOMPARE(session.eventCount(u"moveRequested"_qs), 2);
    QVERIFY(!torrent->isMoving());
    QVERIFY(QFile::exists(content.seedFolder + u"/top/a/b/c.bin"_qs));
    QVERIFY(!QFileInfo::exists(dir.path() + u"/default/rel"_qs));

    // the same path again asks for nothing
    torrent->setSavePath(torrent->savePath());
    QCOMPARE(session.eventCount(u"moveRequested"_qs), 2);
}

void tst_TorrentImpl::legacyUnwantedFolder()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path()
            , {{u"a.bin"_qs, 16384}, {u".unwanted/b.bin"_qs, 16384}, {u".Unwanted/c.bin"_qs, 16384}});
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, false));
    QVERIFY(torrent);

    // A file in a folder named exactly ".unwanted" is moved one level up, so top/.unwanted/b.bin
    // becomes top/b.bin. It keeps index 1, which is why its bytes are compared with those made for
    // 1.
    QVERIFY(session.waitFor([&]() { return torrent->filePaths().contains(Path(u"top/b.bin"_qs)); }));
    // The folder is removed on disk, which need not happen at the moment the path changes, so it
    // has a wait of its own.
    QVERIFY(session.waitFor([&]() { return !QFileInfo::exists(content.seedFolder + u"/top/.unwanted"_qs); }));
    QCOMPARE(readFile(content.seedFolder + u"/top/b.bin"_qs), TorrentFixtures::contentBytes(16384, 1));
    // only the exact name counts
    QVERIFY(torrent->filePaths().contains(Path(u"top/.Unwanted/c.bin"_qs)));
    QVERIFY(QFile::exists(content.seedFolder + u"/top/.Unwanted/c.bin"_qs));
}

void tst_TorrentImpl::incompleteSuffix()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    Seeder seeder {content};
    TorrentImplTestSession session;
    session.addExtensionToIncompleteFiles = true;
    const QString leech = dir.path() + u"/leech"_qs;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, leech, true));
    QVERIFY(torrent);

    // the check renames the incomplete files in the engine
    QVERIFY(session.waitFor([&]()
    {
        return torrent->currentFilePath(0) == Path(u"top/a/b/c.bin.!fW"_qs)
                && torrent->currentFilePath(1) == Path(u"top/d.bin.!fW"_qs);
    }));
    // filePath() always names the final file, while currentFilePath() names what is on disk; only
    // the second one shows the suffix.
    QCOMPARE(torrent->filePath(0), Path(u"top/a/b/c.bin"_qs));

    // files arrive under the suffixed name while downloading
    torrent->prioritizeFiles({DownloadPriority::Normal, DownloadPriority::Ignored}).value();
    torrent->resume();
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    // The engine takes the suffix away by a rename after the file is complete, so the finished
    // event alone does not prove that the new name is there.
    QVERIFY(session.waitFor([&]() { return torrent->currentFilePath(0) == Path(u"top/a/b/c.bin"_qs); }));
    QCOMPARE(readFile(leech + u"/top/a/b/c.bin"_qs), TorrentFixtures::contentBytes(65536, 0));
    QVERIFY(!QFile::exists(leech + u"/top/a/b/c.bin.!fW"_qs));
    // The ignored file was never completed and keeps its suffix, which gives the next step
    // something to remove.
    QCOMPARE(torrent->currentFilePath(1), Path(u"top/d.bin.!fW"_qs));

    // switching the option off takes the suffix away from the incomplete file
    session.addExtensionToIncompleteFiles = false;
    // Changing the session's value does not tell the torrent by itself; this call makes it look at
    // its files again.
    torrent->handleIncompleteSuffixChanged();
    QVERIFY(session.waitFor([&]() { return torrent->currentFilePath(1) == Path(u"top/d.bin"_qs); }));
    QCOMPARE(torrent->filePaths(), (PathList {Path(u"top/a/b/c.bin"_qs), Path(u"top/d.bin"_qs)}));
}

void tst_TorrentImpl::exportRoundTrip()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, true));
    QVERIFY(torrent);
    // The tiers 0 and 3 leave a gap on purpose. The exported file keeps only the order of the
    // tiers, so the test below compares them with each other and not with the numbers.
    torrent->addTrackers(trackerList({{u"http://127.0.0.1:1/announce"_qs, 0}, {u"http://127.0.0.1:2/announce"_qs, 3}}));

    const auto buffer = torrent->exportToBuffer();
    QVERIFY(buffer);
    const auto loaded = BitTorrent::TorrentInfo::load(buffer.value());
    QVERIFY(loaded);
    QCOMPARE(loaded.value().infoHash(), torrent->infoHash());
    // The same bytes are read by the engine directly as well, so a mistake shared by our own
    // writer and reader would be noticed.
    const auto nativeLoaded = loadInfo(buffer.value());
    QCOMPARE(nativeLoaded->trackers().size(), std::size_t(2));
    QCOMPARE(nativeLoaded->trackers()[1].url, std::string("http://127.0.0.1:2/announce"));
    // the file keeps tiers as positions in its tier list
    QVERIFY(nativeLoaded->trackers()[1].tier > nativeLoaded->trackers()[0].tier);

    const Path path {dir.path() + u"/out.torrent"_qs};
    const auto written = torrent->exportToFile(path);
    // The error exists only when the export failed, so the message asks for it only then.
    QVERIFY2(written, qPrintable(written ? QString() : written.error()));
    const auto fromFile = BitTorrent::TorrentInfo::loadFromFile(path);
    QVERIFY(fromFile);
    QCOMPARE(fromFile.value().infoHash(), torrent->infoHash());

    // the re-exported torrent adds again under the same hash
    TorrentImplTestSession other;
    StoredTorrentParams params;
    params.ltAddTorrentParams.ti = fromFile.value().nativeInfo();
    params.savePath = Path(content.seedFolder);
    params.stopped = true;
    // A second session is needed because the first one still holds a torrent with this hash.
    TorrentImpl *readded = other.addTorrent(params);
    QVERIFY(readded);
    QCOMPARE(readded->infoHash(), torrent->infoHash());
}

void tst_TorrentImpl::trackersEdited()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), TwoFiles, {{}, 16384, {u"http://127.0.0.1:9/b"_qs}, {}, {}, false});
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, true));
    QVERIFY(torrent);
    const QString a = u"http://127.0.0.1:9/a"_qs;
    const QString b = u"http://127.0.0.1:9/b"_qs;
    const QString c = u"http://127.0.0.1:9/c"_qs;
    QCOMPARE(torrent->trackers().size(), 1);
    QCOMPARE(torrent->trackers()[0].url, b);

    // Of four entries one is left: the second "a" repeats the first, whose tier 0 stays, "b" came
    // with the torrent and the last has no URL. The session must hear only of the one that was
    // really added.
    torrent->addTrackers(trackerList({{a, 0}, {a, 3}, {b, 0}, {QString(), 0}}));
    QCOMPARE(session.addedTrackers.size(), 1);
    QCOMPARE(session.addedTrackers[0].size(), 1);
    QCOMPARE(session.addedTrackers[0][0].url, a);
    QCOMPARE(session.addedTrackers[0][0].tier, 0);
    QCOMPARE(torrent->trackers().size(), 2);
    QCOMPARE(torrent->nativeHandle().trackers().size(), std::size_t(2));

    // known and empty URLs only: nothing happens
    torrent->addTrackers(trackerList({{b, 0}, {QString(), 1}}));
    QCOMPARE(session.addedTrackers.size(), 1);

    // the caller's order stays within a tier; tiers sort ascending
    torrent->addTrackers(trackerList({{c, 300}, {u"http://127.0.0.1:9/z"_qs, 0}, {u"http://127.0.0.1:9/y"_qs, 0}}));
    QStringList urls;
    for (const TrackerEntry &entry : torrent->trackers())
        urls.append(entry.url);
    QCOMPARE(urls, (QStringList {b, a, u"http://127.0.0.1:9/z"_qs, u"http://127.0.0.1:9/y"_qs, c}));
    bool found = false;
    for (const lt::announce_entry &entry : torrent->nativeHandle().trackers())
    {
        if (entry.url == c.toStdString())
        {
            // The engine holds a tier in eight bits, so 300 becomes 300 - 256 = 44.
            QCOMPARE(int(entry.tier), 44);  // 300 in 8 bits
            found = true;
        }
    }
    QVERIFY(found);

    // Only the URL that was really there is reported. A call with nothing but unknown URLs sends
    // no report at all, and four of the five trackers are left.
    torrent->removeTrackers({a, u"http://unknown/x"_qs});
    QCOMPARE(session.removedTrackers, (QList<QStringList> {{a}}));
    torrent->removeTrackers({u"http://unknown/x"_qs});
    QCOMPARE(session.removedTrackers.size(), 1);
    QCOMPARE(torrent->nativeHandle().trackers().size(), std::size_t(4));

    // Replacing sorts by tier and drops the empty URL too, so a in tier 1 comes before c in tier
    // 2. The session gets one change event for the whole list, not one per tracker.
    torrent->replaceTrackers(trackerList({{c, 2}, {QString(), 0}, {a, 1}}));
    QCOMPARE(session.eventCount(u"trackersChanged"_qs), 1);
    urls.clear();
    for (const TrackerEntry &entry : torrent->trackers())
        urls.append(entry.url);
    QCOMPARE(urls, (QStringList {a, c}));
    QCOMPARE(torrent->nativeHandle().trackers().size(), std::size_t(2));
    QCOMPARE(torrent->nativeHandle().trackers()[0].url, a.toStdString());
}

void tst_TorrentImpl::trackerStatusFromLocalTracker()
{
    LocalTracker tracker {false};
    LocalTracker failingTracker {true};
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    lt::settings_pack pack;
    // By default the engine may stop at the first tracker that answers. The failing one is in tier
    // 1 behind a working one, so without these settings it might never be asked.
    pack.set_bool(lt::settings_pack::announce_to_all_trackers, true);
    pack.set_bool(lt::settings_pack::announce_to_all_tiers, true);
    session.nativeSession()->apply_settings(pack);
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, false));
    QVERIFY(torrent);
    const QString good = tracker.url();
    const QString bad = failingTracker.url();
    torrent->addTrackers(trackerList({{good, 0}, {bad, 1}}));
    torrent->forceReannounce();

    // Gives a copy, because trackers() is read anew on each call. An unknown URL gives an empty
    // entry, so a wait simply goes on until the tracker shows up.
    const auto entryFor = [torrent](const QString &url)
    {
        for (const TrackerEntry &entry : torrent->trackers())
        {
            if (entry.url == url)
                return entry;
        }
        return TrackerEntry {};
    };
    // the status may show before the reply's peer count is merged
    QVERIFY(session.waitFor([&]() { return (entryFor(good).status == TrackerEntry::Working) && (entryFor(good).numPeers == 0); }));
    const TrackerEntry working = entryFor(good);
    QCOMPARE(working.numPeers, 0);
    QVERIFY(!working.stats.isEmpty());

    QVERIFY(session.waitFor([&]() { return entryFor(bad).status == TrackerEntry::NotWorking; }));
    // The text comes from the failure reason in the tracker's reply and must reach the user
    // unchanged.
    QCOMPARE(entryFor(bad).message, u"nope"_qs);
}

void tst_TorrentImpl::urlSeeds()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, true));
    QVERIFY(torrent);

    const QUrl first {u"http://127.0.0.1:9/b/"_qs};
    const QUrl second {u"http://127.0.0.1:9/a/"_qs};
    torrent->addUrlSeeds({first, second});
    QCOMPARE(session.addedUrlSeeds.size(), 1);
    QCOMPARE(torrent->urlSeeds(), (QList<QUrl> {second, first}));  // engine order
    // A seed that is already known adds nothing and must not be reported again; removing an
    // unknown one below is just as silent.
    torrent->addUrlSeeds({first});
    QCOMPARE(session.addedUrlSeeds.size(), 1);

    torrent->removeUrlSeeds({QUrl(u"http://127.0.0.1:9/unknown/"_qs)});
    QVERIFY(session.removedUrlSeeds.isEmpty());
    torrent->removeUrlSeeds({first});
    QCOMPARE(session.removedUrlSeeds, (QList<QList<QUrl>> {{first}}));
    QCOMPARE(torrent->urlSeeds(), (QList<QUrl> {second}));
}

void tst_TorrentImpl::limitsCategoriesAndTags()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    session.categoryNames = QStringList {u"a"_qs, u"a/b"_qs};
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, content.seedFolder, true));
    QVERIFY(torrent);

    // Each pair is a given limit and the value expected to be kept. -2 and -1 are special values
    // and stay apart: -2 is kept, while another negative such as -5 becomes -1. Values above the
    // cap become 9999.
    const QList<std::pair<qreal, qreal>> ratios {{-5, -1}, {-2, -2}, {12000, 9999}, {1.5, 1.5}};
    for (const auto &[given, stored] : ratios)
    {
        torrent->setRatioLimit(given);
        QCOMPARE(torrent->ratioLimit(), stored);
    }
    const int limitEvents = session.eventCount(u"limitsChanged"_qs);
    // NaN and infinity are ignored rather than corrected, so the last valid limit stays and no
    // event is sent.
    torrent->setRatioLimit(std::nan(""));
    torrent->setRatioLimit(std::numeric_limits<qreal>::infinity());
    QCOMPARE(torrent->ratioLimit(), 1.5);
    QCOMPARE(session.eventCount(u"limitsChanged"_qs), limitEvents);

    // The cap is one year in minutes, 365 * 24 * 60 = 525600.
    torrent->setSeedingTimeLimit(600000);
    QCOMPARE(torrent->seedingTimeLimit(), 525600);
    torrent->setSeedingTimeLimit(-3);
    QCOMPARE(torrent->seedingTimeLimit(), -1);
    // No upload limit has one stored form, 0: a negative value and the largest int both end there.
    torrent->setUploadLimit(-1);
    QCOMPARE(torrent->uploadLimit(), 0);
    torrent->setUploadLimit(2147483647);
    QCOMPARE(torrent->uploadLimit(), 0);
    torrent->setDownloadLimit(5000);
    QCOMPARE(torrent->downloadLimit(), 5000);
    QCOMPARE(torrent->nativeHandle().download_limit(), 5000);

    QVERIFY(torrent->isInCategory(QString()));
    QVERIFY(!torrent->setCategory(u"unknown"_qs));
    QVERIFY(torrent->setCategory(u"a/b"_qs));
    // Setting the category it already has succeeds but changes nothing, so only one event is
    // counted.
    QVERIFY(torrent->setCategory(u"a/b"_qs));
    QCOMPARE(session.eventCount(u"categoryChanged"_qs), 1);
    QVERIFY(!torrent->isInCategory(u"a"_qs));
    session.subcategoriesEnabled = true;
    // A torrent in "a/b" belongs to "a" only while subcategories are enabled. Neither a trailing
    // slash nor the empty name counts as a parent, or every torrent would be in the empty
    // category.
    QVERIFY(torrent->isInCategory(u"a"_qs));
    QVERIFY(!torrent->isInCategory(u"a/"_qs));
    QVERIFY(!torrent->isInCategory(QString()));

    // A blank tag and one with a comma are refused. Case matters, so "Tag" and "tag" are two tags,
    // and removing them all gives two events.
    QVERIFY(!torrent->addTag(u" "_qs));
    QVERIFY(!torrent->addTag(u"x,y"_qs));
    QVERIFY(torrent->addTag(u"Tag"_qs));
    QVERIFY(torrent->addTag(u"tag"_qs));
    QVERIFY(!torrent->addTag(u"tag"_qs));
    QVERIFY(session.knownTags.contains(u"Tag"_qs));
    torrent->removeAllTags();
    QVERIFY(torrent->tags().isEmpty());
    QCOMPARE(session.eventCount(u"tagRemoved"_qs), 2);
    QVERIFY(!torrent->removeTag(u"tag"_qs));

    // stop conditions are taken only while they can still be met
    torrent->setStopCondition(BitTorrent::Torrent::StopCondition::MetadataReceived);
    QCOMPARE(torrent->stopCondition(), BitTorrent::Torrent::StopCondition::None);

    // super seeding: an unchanged value asks for no save
    const int saves = session.resumeSaveRequests;
    torrent->setSuperSeeding(false);
    QCOMPARE(session.resumeSaveRequests, saves);
    torrent->setSequentialDownload(true);
    QVERIFY(torrent->isSequentialDownload());
    QCOMPARE(session.resumeSaveRequests, saves + 1);
}

void tst_TorrentImpl::resumeRecord()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path());
    TorrentImplTestSession session;
    StoredTorrentParams params = paramsFor(content.info, content.seedFolder, true);
    params.name = u"Custom"_qs;
    // Values from an older record pass through the same rules as values set later: -1 is read back
    // as 0.
    params.ltAddTorrentParams.upload_limit = -1;
    // The list covers only the first of two files. The expected result shows that a file without
    // an entry is taken as ignored, not as normal.
    params.ltAddTorrentParams.file_priorities = {lt::download_priority_t {1}};  // shorter than the file list
    TorrentImpl *torrent = session.addTorrent(params);
    QVERIFY(torrent);
    QCOMPARE(torrent->name(), u"Custom"_qs);
    QCOMPARE(torrent->uploadLimit(), 0);
    QCOMPARE(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::Normal, DownloadPriority::Ignored}));

    torrent->setName(u"Other"_qs);
    QVERIFY(session.waitFor([&]() { return !session.resumeData.isEmpty() && (session.outstandingResumeRequests == 0); }));
    const StoredTorrentParams manual = session.resumeData.last();
    QCOMPARE(manual.name, u"Other"_qs);
    QCOMPARE(manual.savePath, Path(content.seedFolder));
    QVERIFY(manual.stopped);
    // A snapshot attached to the engine's parameters must not travel along with the stored record.
    QVERIFY(!manual.ltAddTorrentParams.userdata.get<NativeTorrentSnapshot>());

    // with automatic management the paths follow the category
    session.defaultSavePathValue = Path(content.seedFolder);
    torrent->setAutoTMMEnabled(true);
    QCOMPARE(session.eventCount(u"savingModeChanged"_qs), 1);
    QCOMPARE(session.eventCount(u"moveRequested"_qs), 0);
    QVERIFY(session.waitFor([&]() { return session.resumeData.last().useAutoTMM && (session.outstandingResumeRequests == 0); }));
    // Automatic mode works the paths out from the category, so storing them would freeze values
    // that are meant to change with it.
    QVERIFY(session.resumeData.last().savePath.isEmpty());
    QVERIFY(session.resumeData.last().downloadPath.isEmpty());
}

// The tests need an event loop but no GUI. The two functions that follow are declared in the class
// above, and their place after this macro makes no difference.
QTEST_GUILESS_MAIN(tst_TorrentImpl)
#include "tst_torrentimpl.moc"

void tst_TorrentImpl::magnetLinkFollowsChanges_data()
{
    QTest::addColumn<int>("createFlags");
    QTest::addColumn<bool>("magnetOnly");
    // The engine's flag type converts only explicitly and the column holds an int. With neither
    // flag set, the 0 in the last two rows, the torrent gets both v1 and v2 hashes.
    const int v1 = static_cast<int>(static_cast<std::uint32_t>(lt::create_torrent::v1_only));
    const int v2 = static_cast<int>(static_cast<std::uint32_t>(lt::create_torrent::v2_only));
    QTest::newRow("v1") << v1 << false;
    QTest::newRow("v2") << v2 << false;
    QTest::newRow("hybrid") << 0 << false;
    QTest::newRow("hybrid magnet") << 0 << true;
}

// The link is kept between calls; every edit must show in the next one
// exactly as the engine writes it.
void tst_TorrentImpl::magnetLinkFollowsChanges()
{
    QFETCH(int, createFlags);
    QFETCH(bool, magnetOnly);
    QTemporaryDir dir;
    TorrentFixtures::TorrentOptions options;
    options.flags = lt::create_flags_t(static_cast<std::uint32_t>(createFlags));
    // The tracker URL itself contains "&", "=" and an escaped space, so the link is right only if
    // these are escaped once more.
    options.trackers = QStringList {u"http://127.0.0.1:9/announce?x=1&y=%20"_qs};
    const Content content = makeContent(dir.path(), TwoFiles, options);
    TorrentImplTestSession session;
    StoredTorrentParams params = paramsFor(content.info, content.seedFolder, true);
    if (magnetOnly)
    {
        // This replaces the whole record, so stopped has to be set again below.
        params = magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs);
        // The bytes C3 A4 are the UTF-8 form of one letter. Together with the spaces and "&" they
        // test the escaping of the name.
        params.ltAddTorrentParams.name = "n\xC3\xA4me with spaces & more";
        params.ltAddTorrentParams.trackers = {"udp://127.0.0.1:9"};
        params.ltAddTorrentParams.url_seeds = {"http://127.0.0.1:9/ws/"};
        params.stopped = true;
    }
    TorrentImpl *torrent = session.addTorrent(params);
    QVERIFY(torrent);

    const auto check = [&](const char *step)
    {
        // Asking for the link also stores it, so each check prepares the next one: an edit that
        // forgot to drop the stored link would show up in the check right after it. A failure
        // leaves only this lambda, and the steps after it still run.
        const QString kept = torrent->createMagnetURI();
        if (kept != engineMagnetLink(*torrent))
            QFAIL(qPrintable(u"after %1: %2 vs %3"_qs.arg(QLatin1String(step), kept, engineMagnetLink(*torrent))));
    };
    check("add");
    QVERIFY(torrent->createMagnetURI().startsWith(u"magnet:?xt=urn:"_qs));

    // The second URL has a space in it, so an added tracker is tested for escaping too.
    torrent->addTrackers(trackerList({{u"http://127.0.0.1:9/b"_qs, 0}, {u"http://127.0.0.1:9/c d"_qs, 2}}));
    check("addTrackers");
    torrent->addUrlSeeds({QUrl(u"http://127.0.0.1:9/seed/"_qs), QUrl(u"http://127.0.0.1:9/a/"_qs)});
    check("addUrlSeeds");
    torrent->setName(u"user name"_qs);
    check("setName");
    torrent->removeTrackers({u"http://127.0.0.1:9/b"_qs});
    check("removeTrackers");
    torrent->removeUrlSeeds({QUrl(u"http://127.0.0.1:9/a/"_qs)});
    check("removeUrlSeeds");
    torrent->replaceTrackers(trackerList({{u"http://127.0.0.1:9/z"_qs, 1}, {u"http://127.0.0.1:9/y"_qs, 0}}));
    check("replaceTrackers");
    // An empty list must remove the trackers from the link altogether, including those set one
    // step before.
    torrent->replaceTrackers({});
    check("no trackers");
    QVERIFY(!torrent->createMagnetURI().contains(u"&tr="_qs));
}
