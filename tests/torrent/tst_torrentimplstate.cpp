// Torrent state that must stay true after the engine acts on its own:
// piece priorities, per-file progress, the exported trackers and the
// hand-over of metadata.

#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/torrentfixtures.h"
#include "support/torrentimpltestsession.h"
#include "torrent/torrentimpl.h"

using BitTorrent::TorrentImpl;
using BitTorrent::TorrentOperatingMode;
using BitTorrent::TorrentState;
using BitTorrent::TrackerEntry;
using TorrentFixtures::FileSpec;

namespace
{
    // Parses a bencoded torrent held in memory. from_span picks the constructor that takes a
    // buffer rather than a file name; with no error code passed, malformed data throws instead of
    // giving a null pointer.
    std::shared_ptr<lt::torrent_info> loadInfo(const QByteArray &data)
    {
        return std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), lt::from_span);
    }

    // Files on disk together with their metadata. seedFolder is the parent of "top", so it serves
    // directly as a save path: the torrent's own file paths already begin with "top/".
    struct Content
    {
        QString seedFolder;
        std::shared_ptr<lt::torrent_info> info;
    };

    // Writes the files first and then builds the torrent from them, since the piece hashes are
    // taken from what is on disk. Tests find a file {u"a.bin"_qs, ...} again as "top/a.bin".
    Content makeContent(const QString &root, const QList<FileSpec> &files)
    {
        const QString seedFolder = root + u"/seed"_qs;
        TorrentFixtures::writeFiles(seedFolder + u"/top"_qs, files);
        return {seedFolder, loadInfo(TorrentFixtures::createTorrent(seedFolder + u"/top"_qs))};
    }

    // A second engine session on the loopback interface that offers the content to the session
    // under test. The session lives as long as this object, so destroying the Seeder takes the
    // source of the data away.
    struct Seeder
    {
        std::unique_ptr<lt::session> session;

        explicit Seeder(const Content &content)
            : session {TorrentFixtures::startLoopbackSession()}
        {
            lt::add_torrent_params params;
            // The engine gets its own copy, so nothing it does to the metadata reaches
            // content.info, which the tests go on using.
            params.ti = std::make_shared<lt::torrent_info>(*content.info);
            params.save_path = content.seedFolder.toStdString();
            // Seed mode takes the files as complete without checking them first, so the seeder can
            // serve at once. This holds because makeContent has just written those files.
            params.flags = lt::torrent_flags::seed_mode;
            session->add_torrent(params);
        }

        // Asks the running session for its port, so no fixed port number has to be free on the
        // machine.
        PeerAddress address() const
        {
            return {QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(TorrentFixtures::listenPort(*session))};
        }
    };

    // Parameters for a torrent whose metadata is known from the start. The metadata is copied on
    // each call: two sessions, or a session and the test, do not then share one mutable
    // torrent_info.
    StoredTorrentParams paramsFor(const std::shared_ptr<lt::torrent_info> &info, const QString &savePath, const bool stopped)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(*info);
        params.savePath = Path(savePath);
        params.stopped = stopped;
        return params;
    }

    // Parameters with an info hash and no metadata, as from a magnet link. The torrent has to
    // fetch the metadata from a peer, which the hand-over tests bring about with waitConnected().
    StoredTorrentParams magnetParams(const lt::info_hash_t &infoHash, const QString &savePath)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes = infoHash;
        params.savePath = Path(savePath);
        return params;
    }

    // Waits for a condition while keeping the torrent connected to the seeder. The connection
    // attempt hangs on the polling of waitFor(), so no timer is needed. The caller's condition is
    // evaluated on every poll, whether or not a connection is tried.
    bool waitConnected(TorrentImplTestSession &session, TorrentImpl *torrent, const Seeder &seeder
            , const std::function<bool ()> &condition, const int timeoutMs = 30000)
    {
        int ticks = 0;
        return session.waitFor([&]()
        {
            // Tries on polls 0, 50, 100 and so on, and just while there is no peer. A first
            // attempt that fails or a connection that drops is thus repeated, but an existing one
            // is left alone. A paused torrent is not connected.
            if (((ticks++ % 50) == 0) && (torrent->peersCount() == 0) && !torrent->isPaused())
                torrent->connectPeer(seeder.address());
            return condition();
        }, timeoutMs);
    }

    // Reads the paused flag from the engine itself, not from the torrent object. A pause that the
    // object has noted but not passed on therefore shows up as a difference. The empty query flags
    // leave out the optional, costlier status fields.
    bool enginePaused(const TorrentImpl *torrent)
    {
        return static_cast<bool>(torrent->nativeHandle().status({}).flags & lt::torrent_flags::paused);
    }

    // Priorities as the engine holds them now, one entry per piece. The engine's priority type is
    // a strong typedef over an 8-bit number, hence the two casts before values can be compared
    // with plain integers.
    std::vector<int> enginePiecePriorities(const TorrentImpl *torrent)
    {
        std::vector<int> result;
        for (const lt::download_priority_t priority : torrent->nativeHandle().get_piece_priorities())
            result.push_back(static_cast<int>(static_cast<std::uint8_t>(priority)));
        return result;
    }

    // Priorities as they would be read back after a restart. A record without the key gives an
    // empty vector, which then fails the comparison with the expected thirty entries.
    std::vector<int> storedPiecePriorities(const StoredTorrentParams &params)
    {
        // the record as the engine writes it to disk
        const lt::entry record = lt::write_resume_data(params.ltAddTorrentParams);
        const lt::entry *found = record.find_key("piece_priority");
        std::vector<int> result;
        if (!found)
            return result;
        // The string holds one byte per piece with the number itself, not a digit character. Going
        // through an unsigned type keeps large bytes from turning negative where char is signed.
        for (const char priority : found->string())
            result.push_back(static_cast<std::uint8_t>(priority));
        return result;
    }

    // Three files of ten 16 KiB pieces each: 1 % of a file is one piece.
    std::vector<int> expectedPriorities(const std::vector<int> &filePriorities)
    {
        std::vector<int> result;
        for (const int priority : filePriorities)
        {
            // Pieces 0 and 9 of each file get 7, the eight between them the file's own priority.
            // {1, 6, 1} gives 30 entries: 7, eight 1s, 7, then 7, eight 6s, 7, then 7, eight 1s,
            // 7.
            for (int piece = 0; piece < 10; ++piece)
                result.push_back(((piece == 0) || (piece == 9)) ? 7 : priority);
        }
        return result;
    }

    // Builds tracker entries from URL and tier pairs, in the order given.
    QList<TrackerEntry> trackerList(const std::initializer_list<std::pair<QString, int>> entries)
    {
        QList<TrackerEntry> result;
        for (const auto &[url, tier] : entries)
        {
            TrackerEntry entry;
            entry.url = url;
            entry.tier = tier;
            result.append(entry);
        }
        return result;
    }

    // The port is what tells the test trackers apart. The loopback address keeps an announce,
    // should one be sent, on this machine.
    QString tracker(const int port)
    {
        return u"http://127.0.0.1:%1/announce"_qs.arg(port);
    }
}

// Qt Test runs the private slots in the order of declaration. Each test makes its own temporary
// folder and its own sessions, so the logger is the one thing they share.
class tst_TorrentImplState final : public QObject
{
    Q_OBJECT

private slots:
    // Called once before the first test, so the logger exists before any session or torrent is
    // made.
    void initTestCase()
    {
        Logger::createInstance();
    }

    // Called once after the last test, when the sessions, which are local to the tests, are
    // already gone.
    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void firstLastPiecesKeepPriority();
    void fileProgressAfterEngineCheck();
    void exportHasCurrentTrackersAndSeeds();
    void handOverWithoutMetadataReleasesEngine();
    void handOverAfterFailedSave();
    void savePathBeforeMetadata();
};

// Follows the priorities through a change of file priorities, a saved record and a restart. First
// and last pieces must stay at 7 throughout, although applying file priorities makes the engine
// compute piece priorities anew.
void tst_TorrentImplState::firstLastPiecesKeepPriority()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), {{u"a.bin"_qs, 163840}, {u"b.bin"_qs, 163840}, {u"c.bin"_qs, 163840}});
    // Declared outside the block so that the record outlives the first session, which is gone by
    // the time the second one starts.
    StoredTorrentParams stored;
    const std::vector<int> expected = expectedPriorities({1, 6, 1});
    {
        TorrentImplTestSession session;
        int filePriorityAlerts = 0;
        // Counts the engine's reports that file priorities were applied. Returning false lets the
        // alert go on to the torrent as usual.
        session.alertObserver = [&](lt::alert *alert)
        {
            if (alert->type() == lt::file_prio_alert::alert_type)
                ++filePriorityAlerts;
            return false;
        };
        // Added stopped and without a seeder, so no transfer changes the state while priorities
        // are compared.
        TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, dir.path() + u"/leech"_qs, true));
        QVERIFY(torrent);
        QVERIFY(session.waitFor([&]() { return session.eventCount(u"checked"_qs) == 1; }));

        torrent->setFirstLastPiecePriority(true);
        QCOMPARE(enginePiecePriorities(torrent), expectedPriorities({1, 1, 1}));

        // Read before the call, so alerts counted earlier cannot end the wait below.
        const int alertsBefore = filePriorityAlerts;
        QVERIFY(torrent->prioritizeFiles({DownloadPriority::Normal, DownloadPriority::High, DownloadPriority::Normal}));
        // the engine recomputes the piece priorities once it has applied the files'
        QVERIFY(session.waitFor([&]() { return filePriorityAlerts > alertsBefore; }));
        QCOMPARE(enginePiecePriorities(torrent), expected);
        // The setting itself must survive too, not just the priorities that it led to.
        QVERIFY(torrent->hasFirstLastPiecePriority());

        // The test asks for no save here: a record has to come because the torrent requests one
        // after the change. Waiting also for zero outstanding requests makes last() the newest
        // record, not one from before the priorities settled.
        const int saves = session.resumeData.size();
        QVERIFY(session.waitFor([&]() { return (session.resumeData.size() > saves) && (session.outstandingResumeRequests == 0); }));
        stored = session.resumeData.last();
        QCOMPARE(storedPiecePriorities(stored), expected);
        QVERIFY(stored.firstLastPiecePriority);
    }

    // a restart from the record, through the engine's writer and reader
    stored.ltAddTorrentParams = lt::read_resume_data(lt::write_resume_data_buf(stored.ltAddTorrentParams));
    // The reader's result has replaced the whole set of engine parameters, so the metadata is put
    // back, again as a fresh copy.
    stored.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(*content.info);
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(stored);
    QVERIFY(torrent);
    QVERIFY(session.waitFor([&]() { return session.eventCount(u"checked"_qs) == 1; }));
    // File priorities are checked apart from piece priorities: the 7s at the ends of a file must
    // not have leaked into the file's own value, which stays Normal or High.
    QCOMPARE(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::Normal, DownloadPriority::High, DownloadPriority::Normal}));
    QCOMPARE(enginePiecePriorities(torrent), expected);
    // Nothing has changed since the restart, so this time the test requests the save. Its record
    // must match the first one, or the priorities would be lost at the next restart.
    session.requestResumeDataSave(torrent);
    const int saves = session.resumeData.size();
    QVERIFY(session.waitFor([&]() { return (session.resumeData.size() > saves) && (session.outstandingResumeRequests == 0); }));
    QCOMPARE(storedPiecePriorities(session.resumeData.last()), expected);
}

// A finished torrent moved onto a folder with a stale, partial copy: the
// engine checks the files on its own, and the file view must follow.
void tst_TorrentImplState::fileProgressAfterEngineCheck()
{
    QTemporaryDir dir;
    // 65536 bytes are four pieces of 16 KiB and 49152 are three. Both files end on a piece
    // boundary, so no piece belongs to both and each file's progress can be told exactly.
    const Content content = makeContent(dir.path(), {{u"a/c.bin"_qs, 65536}, {u"d.bin"_qs, 49152}});
    auto seeder = std::make_unique<Seeder>(content);
    TorrentImplTestSession session;
    session.addExtensionToIncompleteFiles = true;
    session.runStorageMoves = true;
    TorrentImpl *torrent = session.addTorrent(paramsFor(content.info, dir.path() + u"/leech"_qs, false));
    QVERIFY(torrent);
    QVERIFY(waitConnected(session, torrent, *seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    // The rename that drops the suffix can complete after the finished event. Waiting for it lets
    // the move start from final names.
    QVERIFY(session.waitFor([&]() { return torrent->currentFilePath(1) == Path(u"top/d.bin"_qs); }));
    QCOMPARE(torrent->filesProgress(), (QList<qreal> {1.0, 1.0}));
    // With the seeder gone the torrent cannot download the missing pieces again. Otherwise the
    // progress could be back at 1 before it is looked at.
    seeder.reset();

    const QString stale = dir.path() + u"/stale"_qs;
    // Same path and size as the seeded file. The expected progress of 1.0 relies on writeFiles()
    // producing the same bytes for it.
    TorrentFixtures::writeFiles(stale + u"/top"_qs, {{u"a/c.bin"_qs, 65536}});
    {
        // Six bytes where 49152 are expected, so none of the three pieces of this file can pass
        // the check. The block closes the file before the engine gets to it.
        QFile partial {stale + u"/top/d.bin"_qs};
        QVERIFY(partial.open(QIODevice::WriteOnly));
        QCOMPARE(partial.write("stale!"), 6);
    }

    // The check at start has been counted already, so the wait compares with this number instead
    // of with 1.
    const int checks = session.eventCount(u"checked"_qs);
    torrent->setSavePath(Path(stale));
    QVERIFY(session.waitFor([&]() { return (session.eventCount(u"checked"_qs) > checks) && !torrent->isMoving(); }));
    // Waited for separately, since the torrent's progress need not have followed by the time the
    // check is reported.
    QVERIFY(session.waitFor([&]() { return torrent->progress() < 1; }));
    QCOMPARE(torrent->currentStorageFolder(), Path(stale));

    const QList<qreal> progress = torrent->filesProgress();
    QCOMPARE(progress, (QList<qreal> {1.0, 0.0}));
    // Ties the two views together: (1.0 * 65536 + 0.0 * 49152) / 114688 is 4/7, about 0.571, and
    // the torrent must report the same. QCOMPARE allows for rounding in floating-point values.
    const qreal weighted = ((progress[0] * torrent->fileSize(0)) + (progress[1] * torrent->fileSize(1))) / torrent->totalSize();
    QCOMPARE(weighted, torrent->progress());

    // the partial file carries the suffix again, the complete one does not
    QVERIFY(session.waitFor([&]() { return torrent->currentFilePath(1) == Path(u"top/d.bin.!fW"_qs); }));
    // Looks at the disk as well, because currentFilePath() alone tells just what the torrent
    // believes.
    QVERIFY(QFile::exists(stale + u"/top/d.bin.!fW"_qs));
    QCOMPARE(torrent->currentFilePath(0), Path(u"top/a/c.bin"_qs));
    QVERIFY(QFile::exists(stale + u"/top/a/c.bin"_qs));
    // filePaths() keeps the plain names of the metadata while currentFilePath() follows the
    // suffix. The two differ here for file 1.
    QCOMPARE(torrent->filePaths(), (PathList {Path(u"top/a/c.bin"_qs), Path(u"top/d.bin"_qs)}));
}

// Changes trackers and web seeds of a running torrent and exports it. The result is read twice:
// raw, for the exact order in the file, and through the engine, for what another client would
// load.
void tst_TorrentImplState::exportHasCurrentTrackersAndSeeds()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), {{u"a.bin"_qs, 65536}, {u"b.bin"_qs, 49152}});
    // A copy of its own, because trackers and a seed are added to it. content.info stays as
    // created and serves for the comparison of hashes below.
    auto info = std::make_shared<lt::torrent_info>(*content.info);
    info->add_tracker(tracker(9).toStdString(), 0);
    info->add_tracker(tracker(8).toStdString(), 1);
    info->add_url_seed("http://127.0.0.1:9/seed/");
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(paramsFor(info, content.seedFolder, true));
    QVERIFY(torrent);
    QCOMPARE(torrent->trackers().size(), 2);
    QCOMPARE(torrent->urlSeeds().size(), 1);

    // Port 9 leaves tier 0 and port 10 takes its place. After the edit, tier 0 holds port 13, tier
    // 1 port 8, and tier 2 ports 11 and 12.
    torrent->removeTrackers({tracker(9)});
    torrent->addTrackers(trackerList({{tracker(10), 0}, {tracker(11), 2}, {tracker(12), 2}}));
    // an edit: one URL replaced, the rest kept in their tiers
    QList<TrackerEntry> edited = torrent->trackers();
    for (TrackerEntry &entry : edited)
    {
        if (entry.url == tracker(10))
            entry.url = tracker(13);
    }
    torrent->replaceTrackers(edited);
    torrent->removeUrlSeeds({QUrl(u"http://127.0.0.1:9/seed/"_qs)});
    torrent->addUrlSeeds({QUrl(u"http://127.0.0.1:10/b/"_qs), QUrl(u"http://127.0.0.1:10/a/"_qs)});

    const QList<TrackerEntry> current = torrent->trackers();
    QStringList currentUrls;
    for (const TrackerEntry &entry : current)
        currentUrls.append(entry.url);
    // Order matters here: by tier, and within tier 2 in the order of adding. The export is
    // measured against this list.
    QCOMPARE(currentUrls, (QStringList {tracker(13), tracker(8), tracker(11), tracker(12)}));

    const auto buffer = torrent->exportToBuffer();
    QVERIFY(buffer);
    // the file as written: one list per tier, in the torrent's order
    lt::error_code ec;
    // The decoded nodes point into the buffer instead of copying from it, so buffer has to stay
    // alive and unchanged while root is in use.
    const lt::bdecode_node root = lt::bdecode(lt::span<const char>(buffer.value().constData(), buffer.value().size()), ec);
    QVERIFY(!ec);
    // The single "announce" key carries the first tracker of the first tier, for readers that do
    // not know tiers.
    QCOMPARE(QString::fromStdString(std::string(root.dict_find_string_value("announce"))), tracker(13));
    // The file has no tier numbers: a tier is the position of its inner list. Comparing nested
    // lists checks the grouping and the order at once.
    QList<QStringList> tiers;
    const lt::bdecode_node announceList = root.dict_find_list("announce-list");
    for (int i = 0; i < announceList.list_size(); ++i)
    {
        QStringList tier;
        for (int j = 0; j < announceList.list_at(i).list_size(); ++j)
            tier.append(QString::fromStdString(std::string(announceList.list_at(i).list_string_value_at(j))));
        tiers.append(tier);
    }
    QCOMPARE(tiers, (QList<QStringList> {{tracker(13)}, {tracker(8)}, {tracker(11), tracker(12)}}));
    // the v2 hashes of the files stay in the file
    QVERIFY(root.dict_find_dict("piece layers"));

    // and as the engine reads it back (it shuffles within a tier)
    const auto exported = loadInfo(buffer.value());
    // Trackers and seeds lie outside the info section, so editing them must leave the torrent's
    // identity unchanged.
    QCOMPARE(exported->info_hashes(), content.info->info_hashes());
    QMap<int, QStringList> exportedTrackers;
    for (const lt::announce_entry &entry : exported->trackers())
        exportedTrackers[entry.tier].append(QString::fromStdString(entry.url));
    QMap<int, QStringList> currentTrackers;
    // Renumbers the tiers by position, as reading the file back does. Tiers 0, 5, 5 would become
    // 0, 1, 1. This works because the list is grouped by tier: a change from one entry to the next
    // means a new tier.
    for (int i = 0, tier = 0; i < current.size(); ++i)
    {
        if ((i > 0) && (current[i].tier != current[i - 1].tier))
            ++tier;
        currentTrackers[tier].append(current[i].url);
    }
    for (QStringList &urls : exportedTrackers)
        urls.sort();
    for (QStringList &urls : currentTrackers)
        urls.sort();
    QCOMPARE(exportedTrackers, currentTrackers);

    QList<QUrl> exportedSeeds;
    for (const lt::web_seed_entry &seed : exported->web_seeds())
        exportedSeeds.append(QUrl(QString::fromStdString(seed.url)));
    // Compared as lists, so the seeds must also be exported in the order in which the torrent
    // lists them.
    QCOMPARE(exportedSeeds, torrent->urlSeeds());
}

// The engine reports metadata that it cannot hand over: the torrent must go
// on as it was, with pause and start reaching the engine.
void tst_TorrentImplState::handOverWithoutMetadataReleasesEngine()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), {{u"a.bin"_qs, 65536}});
    Seeder seeder {content};
    TorrentImplTestSession session;
    // Twenty characters, the exact size of a SHA-1 hash, which is how many bytes the constructor
    // reads. The seeder does not have this torrent, so its metadata cannot arrive.
    TorrentImpl *stranded = session.addTorrent(magnetParams(lt::info_hash_t(lt::sha1_hash("01234567890123456789")), dir.path() + u"/x"_qs));
    QVERIFY(stranded);
    TorrentImpl *torrent = session.addTorrent(magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs));
    QVERIFY(torrent);

    // the other torrent's metadata alert, as if it were this one's
    bool forwarded = false;
    // Hands the alert to the wrong torrent once and then returns false, so the right torrent
    // handles it as well. Pausing at this very point tests that a pause requested during the
    // hand-over is applied once it ends.
    session.alertObserver = [&](lt::alert *alert)
    {
        if (!forwarded && (alert->type() == lt::metadata_received_alert::alert_type))
        {
            forwarded = true;
            stranded->handleAlert(alert);
            stranded->pause();  // while the hand-over runs
        }
        return false;
    };
    // The one event comes from the torrent that did get its metadata. Waiting for it also gives
    // the stranded one time to find that it has none.
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"metadataReceived"_qs) == 1; }));
    QVERIFY(forwarded);
    QVERIFY(!stranded->hasMetadata());
    // Asks the engine first: a torrent stuck in the hand-over could still report a paused state of
    // its own.
    QVERIFY(session.waitFor([&]() { return enginePaused(stranded); }));
    QCOMPARE(stranded->state(), TorrentState::pausedDL);

    stranded->resume(TorrentOperatingMode::Forced);
    QVERIFY(session.waitFor([&]() { return !enginePaused(stranded); }));
    // A second round, to show that the torrent keeps passing commands on and did not just deliver
    // the one held back.
    stranded->pause();
    QVERIFY(session.waitFor([&]() { return enginePaused(stranded); }));
}

// The engine fails the save that the hand-over waits for: the hand-over
// goes on without it.
void tst_TorrentImplState::handOverAfterFailedSave()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), {{u"a.bin"_qs, 65536}, {u"b.bin"_qs, 0}});
    Seeder seeder {content};
    TorrentImplTestSession session;
    TorrentImpl *torrent = session.addTorrent(magnetParams(content.info->info_hashes(), dir.path() + u"/leech"_qs));
    QVERIFY(torrent);

    // The torrent's first save after the metadata is kept from it, and the
    // next one asks only for changes since: the engine answers with a
    // failure, and that is all the torrent sees.
    int state = 0;
    // state goes from 0 (no metadata yet) to 1 (metadata seen, waiting for the failure) to 2
    // (failure delivered). retries bounds the middle step: after 20 replaced saves the next is let
    // through, and the test fails on state instead of looping.
    int retries = 0;
    session.alertObserver = [&](lt::alert *alert)
    {
        // Not every alert belongs to a torrent, so the cast can give null. Those, and alerts of
        // other torrents, pass untouched.
        const auto *torrentAlert = dynamic_cast<const lt::torrent_alert *>(alert);
        if (!torrentAlert || (torrentAlert->handle != torrent->nativeHandle()))
            return false;
        if ((state == 0) && (alert->type() == lt::metadata_received_alert::alert_type))
        {
            state = 1;
        }
        else if ((state == 1) && (alert->type() == lt::save_resume_data_alert::alert_type))
        {
            if (retries++ < 20)
            {
                // The save just finished leaves nothing modified, so this request normally fails.
                // If something did change in between, it succeeds, and its alert comes back here
                // for another try. Returning true keeps the successful save from the torrent.
                torrent->nativeHandle().save_resume_data(lt::torrent_handle::only_if_modified);
                return true;
            }
        }
        else if ((state == 1) && (alert->type() == lt::save_resume_data_failed_alert::alert_type))
        {
            state = 2;
        }
        return false;
    };
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"metadataReceived"_qs) == 1; }));
    // Proves that the failure really occurred. Without this the test could pass by way of an
    // ordinary save.
    QCOMPARE(state, 2);
    QVERIFY(torrent->hasMetadata());
    QCOMPARE(torrent->filesCount(), 2);
    // The hand-over is complete only if the torrent can go on to download, so the transfer is
    // followed to its end.
    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    QCOMPARE(torrent->progress(), 1.0);
    // Pause and resume must reach the engine again, as after a hand-over without trouble.
    torrent->pause();
    QVERIFY(session.waitFor([&]() { return enginePaused(torrent); }));
    torrent->resume(TorrentOperatingMode::Forced);
    QVERIFY(session.waitFor([&]() { return !enginePaused(torrent); }));
}

// Changes the folder while there is just an info hash. All files, including empty ones that no
// piece covers, must then appear in the new folder.
void tst_TorrentImplState::savePathBeforeMetadata()
{
    QTemporaryDir dir;
    const Content content = makeContent(dir.path(), {{u"a.bin"_qs, 65536}, {u"empty.bin"_qs, 0}, {u"sub/e.bin"_qs, 0}});
    Seeder seeder {content};
    TorrentImplTestSession session;
    session.runStorageMoves = true;
    const QString oldFolder = dir.path() + u"/old"_qs;
    const QString newFolder = dir.path() + u"/new"_qs;
    // Listing a missing folder also gives an empty list, so the folder is created to make the last
    // check look at a real one.
    QVERIFY(QDir().mkpath(oldFolder));
    TorrentImpl *torrent = session.addTorrent(magnetParams(content.info->info_hashes(), oldFolder));
    QVERIFY(torrent);

    torrent->setSavePath(Path(newFolder));
    // There are no files to move without metadata, so the change is expected at once, without
    // waiting and without a move request.
    QCOMPARE(session.eventCount(u"savePathChanged"_qs), 1);
    QCOMPARE(session.eventCount(u"moveRequested"_qs), 0);

    QVERIFY(waitConnected(session, torrent, seeder, [&]() { return session.eventCount(u"finished"_qs) == 1; }));
    QCOMPARE(torrent->currentStorageFolder(), Path(newFolder));
    QVERIFY(QFile::exists(newFolder + u"/top/a.bin"_qs));
    QVERIFY(QFile::exists(newFolder + u"/top/empty.bin"_qs));
    QVERIFY(QFile::exists(newFolder + u"/top/sub/e.bin"_qs));
    // Hidden entries are included, so a leftover dot file would count as well.
    QCOMPARE(QDir(oldFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TorrentImplState)
#include "tst_torrentimplstate.moc"
