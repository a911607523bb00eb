// The SQLite resume store, read back with Debian's sqlite3.

#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "resumestore/dbresumedatastorage.h"
#include "support/fcorechild.h"
#include "support/resumestoretestutils.h"
#include "support/torrentfixtures.h"
#include "torrent/infohash.h"

using BitTorrent::DBResumeDataStorage;
using BitTorrent::ResumeDataEntry;
using BitTorrent::StoredTorrentParams;
using BitTorrent::TorrentContentLayout;
using BitTorrent::TorrentID;
using BitTorrent::TorrentOperatingMode;
using StopCondition = BitTorrent::Torrent::StopCondition;
using namespace ResumeStoreTest;

namespace
{
    // One line a column, as columnsOf() prints it: name, type, NOT NULL flag, default, primary key
    // flag. So "queue_position|INTEGER|1|-1|0" is a NOT NULL integer that defaults to -1 and is
    // not the key. The order of the lines counts too: it is the column order of a newly created
    // table, which an upgraded one does not share.
    const QString COLUMNS_V3 = u"id|INTEGER|0||1\n"
        "torrent_id|BLOB|1||0\n"
        "queue_position|INTEGER|1|-1|0\n"
        "name|TEXT|0||0\n"
        "category|TEXT|0||0\n"
        "tags|TEXT|0||0\n"
        "target_save_path|TEXT|0||0\n"
        "download_path|TEXT|0||0\n"
        "content_layout|TEXT|1||0\n"
        "ratio_limit|INTEGER|1||0\n"
        "seeding_time_limit|INTEGER|1||0\n"
        "has_outer_pieces_priority|INTEGER|1||0\n"
        "has_seed_status|INTEGER|1||0\n"
        "operating_mode|TEXT|1||0\n"
        "stopped|INTEGER|1||0\n"
        "stop_condition|TEXT|1|`None`|0\n"
        "libtorrent_resume_data|BLOB|1||0\n"
        "metadata|BLOB|0||0"_qs;

    QString columnsOf(const QString &db)
    {
        // The column name notnull is quoted because NOTNULL is also an SQLite operator. The shell
        // joins the five values with "|", and rows come in the order of the table's columns.
        return sqlite(db, u"SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('torrents');"_qs);
    }

    // An unreadable file and an empty one both give an empty array, so a comparison of two reads
    // proves something only if the first is known to hold bytes.
    QByteArray readAll(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool writeAll(const QString &path, const QByteArray &data)
    {
        // Opening with WriteOnly creates the file or truncates it. Empty data writes 0 bytes,
        // which equals its size, so the call succeeds and leaves a file of zero length.
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        QByteArray out;
        lt::bencode(std::back_inserter(out), entry);
        return out;
    }

    // Makes a distinct, repeatable hash from a small number: n is written in hexadecimal and
    // padded with zeros to 40 digits, so 5 ends in "05" and 300 ends in "12c".
    lt::sha1_hash sha1Of(const int n)
    {
        return TorrentID::fromString(QString::number(n, 16).rightJustified(40, u'0')).toNative();
    }

    // A record as a magnet link would give it: a v1 hash and a name, but no metadata. The same n
    // gives the same hash and name, so the tests call this again wherever they need the record or
    // its identifier instead of keeping a copy.
    StoredTorrentParams magnetRecord(const int n)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes.v1 = sha1Of(n);
        params.name = u"record %1"_qs.arg(n);
        return params;
    }

    // When the record has metadata its hashes decide the identifier, and info_hashes is looked at
    // only without it. A test that sets metadata therefore copies the hashes into info_hashes as
    // well, so that both ways name the same torrent.
    TorrentID idOf(const StoredTorrentParams &params)
    {
        const lt::add_torrent_params &p = params.ltAddTorrentParams;
        return TorrentID::fromInfoHash(BitTorrent::InfoHash(p.ti ? p.ti->info_hashes() : p.info_hashes));
    }

    // Writes two small files below root and builds a real torrent from them. The creator and the
    // comment are set so that a round trip can show they survive, the comment with a non-ASCII
    // letter.
    std::shared_ptr<lt::torrent_info> makeMetadata(const QString &root, const lt::create_flags_t flags)
    {
        const QString content = root + u"/content"_qs;
        TorrentFixtures::writeFiles(content, {{u"a/b.bin"_qs, 40000}, {u"c.txt"_qs, 1000}});
        TorrentFixtures::TorrentOptions options;
        options.flags = flags;
        options.creator = u"maker 1.0"_qs;
        options.comment = u"a comment ü"_qs;
        const QByteArray bytes = TorrentFixtures::createTorrent(content, options);
        lt::error_code ec;
        auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()), ec, lt::from_span);
        // The check macros of QtTest return without a value, which a function with a result cannot
        // do, so a broken fixture ends the whole program here.
        if (ec)
            qFatal("fixture torrent: %s", ec.message().c_str());
        return info;
    }

    // Waits for every write queued so far; whether all of them succeeded.
    bool drain(const BitTorrent::ResumeDataStorage &storage)
    {
        // The callback writes to locals of this function by reference, so the function must not
        // return before the callback has run. The result is set before the release, which makes it
        // visible once acquire() returns.
        QSemaphore done;
        bool allWritten = false;
        storage.afterQueuedWrites([&](const bool ok)
        {
            allWritten = ok;
            done.release();
        });
        done.acquire();
        return allWritten;
    }

    // The older layouts, as sqlite3 statements; version 1 lacks the
    // download path and the stop condition, version 2 the stop condition.
    QString oldSchema(const int version, const QByteArray &resumeBlob)
    {
        // The three fragments are either all present or all empty, and each brings its own
        // trailing comma, so the SQL stays well formed in both cases. With version 1 the table has
        // 16 columns, with version 2 it has 17.
        const QString downloadPath = (version >= 2) ? u"download_path TEXT, "_qs : QString();
        const QString downloadValue = (version >= 2) ? u"'/incomplete', "_qs : QString();
        const QString downloadColumn = (version >= 2) ? u"download_path, "_qs : QString();
        // The arguments go in with one arg() call, which replaces all the markers in a single
        // pass, so text that came from an argument is not searched for markers again. The row's
        // torrent_id is made from sha1Of(5), hence the blob must be made for 5 too. The ratio
        // limit 1500 stands for 1.5.
        return u"CREATE TABLE meta (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, value BLOB);"
            "INSERT INTO meta (name, value) VALUES ('version', %1);"
            "CREATE TABLE torrents (id INTEGER PRIMARY KEY, torrent_id BLOB NOT NULL UNIQUE,"
            " queue_position INTEGER NOT NULL DEFAULT -1, name TEXT, category TEXT, tags TEXT, target_save_path TEXT, %2"
            " content_layout TEXT NOT NULL, ratio_limit INTEGER NOT NULL, seeding_time_limit INTEGER NOT NULL,"
            " has_outer_pieces_priority INTEGER NOT NULL, has_seed_status INTEGER NOT NULL, operating_mode TEXT NOT NULL,"
            " stopped INTEGER NOT NULL, libtorrent_resume_data BLOB NOT NULL, metadata BLOB);"
            "INSERT INTO torrents (torrent_id, queue_position, name, category, tags, target_save_path, %3content_layout,"
            " ratio_limit, seeding_time_limit, has_outer_pieces_priority, has_seed_status, operating_mode, stopped,"
            " libtorrent_resume_data) VALUES ('%4', 0, 'old row', 'films', 'a,b', '/save', %5'Subfolder', 1500, 60, 1, 1,"
            " 'Forced', 0, X'%6');"_qs
            .arg(QString::number(version), downloadPath, downloadColumn, TorrentID::fromSHA1Digest(SHA1Digest(sha1Of(5))).toString()
                , downloadValue, QString::fromLatin1(resumeBlob.toHex()));
    }

    // The engine's own part of a row for a torrent without metadata. The number has to match the
    // torrent_id of the row that will hold the blob.
    QByteArray magnetResumeBlob(const int n)
    {
        lt::add_torrent_params p;
        p.info_hashes.v1 = sha1Of(n);
        p.save_path = "/engine";
        return bencoded(lt::write_resume_data(p));
    }
}

// Fails the calling test unless the expression throws RuntimeError; an exception of another type
// passes through. The check comes after the try block, and since QVERIFY2 returns on failure, the
// macro belongs in functions that return nothing. A comma outside parentheses would split the
// argument.
#define QVERIFY_THROWS_RUNTIME_ERROR(expression) \
    do { \
        bool thrown = false; \
        try { expression; } catch (const RuntimeError &) { thrown = true; } \
        QVERIFY2(thrown, #expression " did not throw"); \
    } while (false)

// Every test works on a database in a temporary folder of its own, so the tests do not depend on
// each other's files. Only one store may exist at a time in the process, which is why a store that
// has to be reopened sits in a block of its own: the closing brace destroys it and so commits its
// writes, before the file is read or opened again.
class TestDBResumeDataStorage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The logger is created once for all tests, before the first store; the tests of failing
        // writes and loads look for their messages in it.
        Logger::createInstance();
        // A failure in initTestCase() keeps the tests from running, so a machine without the
        // sqlite3 program gives one clear message instead of a failure in each test.
        QVERIFY2(FcoreTest::runProgram(u"sqlite3"_qs, {u"-version"_qs}).finished, "Debian's sqlite3 is needed");
    }

    // Two torrents, one under automatic management: schema 3, the columns,
    // NULL paths for the managed row, the tags joined, and every field back.
    void schemaRowsAndRoundTrip()
    {
        // Declared before any store, the folder is destroyed after it, so the database file is not
        // deleted under an open store. The other tests keep the same order.
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;

        // Most fields get a value unlike the one a fresh record has, so a field that is lost on
        // the way shows up as a difference instead of matching by its default.
        StoredTorrentParams manual;
        manual.ltAddTorrentParams.ti = makeMetadata(tmp.path(), {});
        // The round trip compares info_hashes directly. Without this copy the original's would be
        // empty while the loaded record has the torrent's hashes.
        manual.ltAddTorrentParams.info_hashes = manual.ltAddTorrentParams.ti->info_hashes();
        manual.ltAddTorrentParams.save_path = QString(tmp.path() + u"/engine ü").toStdString();
        manual.ltAddTorrentParams.trackers = {"http://tracker.invalid/announce"};
        manual.ltAddTorrentParams.tracker_tiers = {0};
        manual.ltAddTorrentParams.flags = lt::torrent_flags::sequential_download;
        manual.ltAddTorrentParams.total_uploaded = 123456789;
        manual.name = u"Display name ü"_qs;
        manual.category = u"films/new"_qs;
        manual.savePath = Path(tmp.path() + u"/manual save"_qs);
        manual.downloadPath = Path(tmp.path() + u"/incomplete"_qs);
        manual.contentLayout = TorrentContentLayout::Subfolder;
        manual.operatingMode = TorrentOperatingMode::Forced;
        manual.firstLastPiecePriority = true;
        manual.hasSeedStatus = true;
        manual.stopCondition = StopCondition::MetadataReceived;
        // The column holds thousandths as an integer: 1.5 is expected there as 1500. The second
        // record leaves the limit alone and its row reads -2000, that is -2.
        manual.ratioLimit = 1.5;
        manual.seedingTimeLimit = 1440;

        StoredTorrentParams managed = magnetRecord(2);
        managed.useAutoTMM = true;
        // Given out of order on purpose of the check below: the row must read "t1,t2", so the
        // joined text follows the sorted order and not the order of insertion.
        managed.tags = {u"t2"_qs, u"t1"_qs};
        managed.stopped = true;
        // A torrent under automatic management does not keep its own paths. This one must turn up
        // neither in the row, where the column is NULL, nor in the loaded record.
        managed.savePath = Path(u"/ignored"_qs);

        const TorrentID manualId = idOf(manual);
        const TorrentID managedId = idOf(managed);
        {
            // No drain() is needed here, because leaving the block runs the destructor, which
            // waits for both queued writes.
            DBResumeDataStorage storage {Path(db)};
            storage.store(manualId, manual);
            storage.store(managedId, managed);
        }

        QCOMPARE(sqlite(db, u"SELECT name, value FROM meta;"_qs), u"version|3"_qs);
        QCOMPARE(columnsOf(db), COLUMNS_V3);
        // typeof() gives "text" although the column is declared BLOB: SQLite does not convert
        // values for such a column, and the identifier is stored as its hexadecimal string.
        // Conditions such as IS NULL print as 1 or 0. The position is -1 since no queue was saved.
        QCOMPARE(sqlite(db, u"SELECT typeof(torrent_id), torrent_id, queue_position, tags, target_save_path IS NULL, download_path IS NULL,"
                " stopped, operating_mode, content_layout, ratio_limit, stop_condition, metadata IS NULL FROM torrents WHERE torrent_id = '%1';"_qs
                .arg(managedId.toString()))
            , u"text|%1|-1|t1,t2|1|1|1|AutoManaged|Original|-2000|None|1"_qs.arg(managedId.toString()));
        // A record without tags has NULL in the column, not an empty string. The remaining values
        // are those set on the first record, with flags as 1 and enumerations by name.
        QCOMPARE(sqlite(db, u"SELECT target_save_path, download_path, tags IS NULL, has_outer_pieces_priority, has_seed_status,"
                " operating_mode, content_layout, ratio_limit, seeding_time_limit, stop_condition, metadata IS NOT NULL FROM torrents WHERE torrent_id = '%1';"_qs
                .arg(manualId.toString()))
            , u"%1/manual save|%1/incomplete|1|1|1|Forced|Subfolder|1500|1440|MetadataReceived|1"_qs.arg(tmp.path()));
        // the metadata is kept apart from the engine's record
        QCOMPARE(sqlite(db, u"SELECT instr(libtorrent_resume_data, '4:info'), instr(metadata, '4:info') > 0 FROM torrents WHERE torrent_id = '%1';"_qs
                .arg(manualId.toString())), u"0|1"_qs);

        DBResumeDataStorage storage {Path(db)};
        QCOMPARE(storage.storedTorrents().size(), 2);
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(entries.size(), 2);
        for (const ResumeDataEntry &entry : entries)
        {
            // The message may be evaluated even if the check passes, and error() is meaningful
            // only for a failed result, hence the condition inside the argument.
            QVERIFY2(entry.result, qPrintable(entry.result ? QString() : entry.result.error()));
            const StoredTorrentParams &loaded = entry.result.value();
            // Both rows have position -1, so their order is not relied on; the identifier tells
            // which original an entry belongs to.
            const StoredTorrentParams &original = (entry.torrentID == manualId) ? manual : managed;
            QCOMPARE(loaded.name, original.name);
            QCOMPARE(loaded.category, original.category);
            QVERIFY(loaded.tags == original.tags);
            QCOMPARE(loaded.useAutoTMM, original.useAutoTMM);
            QCOMPARE(loaded.savePath, (original.useAutoTMM ? Path() : original.savePath));
            QCOMPARE(loaded.downloadPath, (original.useAutoTMM ? Path() : original.downloadPath));
            QCOMPARE(loaded.contentLayout, original.contentLayout);
            QCOMPARE(loaded.operatingMode, original.operatingMode);
            QCOMPARE(loaded.firstLastPiecePriority, original.firstLastPiecePriority);
            QCOMPARE(loaded.hasSeedStatus, original.hasSeedStatus);
            QCOMPARE(loaded.stopped, original.stopped);
            QCOMPARE(loaded.stopCondition, original.stopCondition);
            QCOMPARE(loaded.ratioLimit, original.ratioLimit);
            QCOMPARE(loaded.seedingTimeLimit, original.seedingTimeLimit);

            const lt::add_torrent_params &o = original.ltAddTorrentParams;
            const lt::add_torrent_params &l = loaded.ltAddTorrentParams;
            QVERIFY(l.info_hashes == o.info_hashes);
            QCOMPARE(l.save_path, o.save_path);
            QVERIFY(l.trackers == o.trackers);
            QCOMPARE(l.total_uploaded, o.total_uploaded);
            // Compares only whether metadata is present. The loaded object is another one than the
            // original, so the pointers differ, and the contents are compared below.
            QCOMPARE(static_cast<bool>(l.ti), static_cast<bool>(o.ti));
            if (o.ti)
            {
                QVERIFY(l.ti->info_hashes() == o.ti->info_hashes());
                QCOMPARE(l.ti->comment(), o.ti->comment());
                QCOMPARE(l.ti->creator(), o.ti->creator());
            }
            // the engine flags follow the record's state
            QCOMPARE(static_cast<bool>(l.flags & lt::torrent_flags::paused), original.stopped);
            // Worked through for the two records: the first runs but is Forced, so it is neither
            // paused nor auto-managed; the second is AutoManaged but stopped, so it is paused and
            // not auto-managed either.
            QCOMPARE(static_cast<bool>(l.flags & lt::torrent_flags::auto_managed)
                , (!original.stopped && (original.operatingMode == TorrentOperatingMode::AutoManaged)));
        }
        // Loading one torrent by its identifier is a separate call from loading everything, and
        // has to find the same row.
        const auto single = storage.load(manualId);
        QVERIFY(single);
        QCOMPARE(single.value().name, manual.name);
    }

    // A second store of one torrent rewrites its row; a record without
    // metadata keeps the stored metadata; the queue position stays.
    void upsertKeepsRowPositionAndMetadata()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        StoredTorrentParams params;
        params.ltAddTorrentParams.ti = makeMetadata(tmp.path(), lt::create_torrent::v1_only);
        params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
        params.name = u"first"_qs;
        const TorrentID id = idOf(params);
        {
            DBResumeDataStorage storage {Path(db)};
            storage.store(id, params);
            // Gives the row position 0. Had the second store() deleted the row and inserted a new
            // one, the position would be back at the default -1.
            storage.saveQueue({id});
            StoredTorrentParams again = params;
            // Only the metadata goes; info_hashes stays filled, so the record still names the same
            // torrent. This is the record that must not overwrite the stored metadata with NULL.
            again.ltAddTorrentParams.ti.reset();
            again.name = u"second"_qs;
            storage.store(id, again);
        }
        // Plain columns beside COUNT(*) are allowed by SQLite, which takes them from some row of
        // the group. With the expected count of 1 there is only one row to take them from.
        QCOMPARE(sqlite(db, u"SELECT COUNT(*), name, queue_position, metadata IS NOT NULL FROM torrents;"_qs), u"1|second|0|1"_qs);
        DBResumeDataStorage storage {Path(db)};
        const auto loaded = storage.load(id);
        QVERIFY(loaded);
        QVERIFY(loaded.value().ltAddTorrentParams.ti && loaded.value().ltAddTorrentParams.ti->is_valid());
        QCOMPARE(loaded.value().name, u"second"_qs);
    }

    void removeDeletesOnlyThatRow()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        {
            DBResumeDataStorage storage {Path(db)};
            for (int i = 1; i <= 3; ++i)
                storage.store(idOf(magnetRecord(i)), magnetRecord(i));
            storage.remove(idOf(magnetRecord(2)));
            storage.remove(idOf(magnetRecord(99)));  // no row: no error
            // True here also shows that removing a torrent without a row does not count as a
            // failed write.
            QVERIFY(drain(storage));
        }
        QCOMPARE(sqlite(db, u"SELECT name FROM torrents ORDER BY name;"_qs), u"record 1\nrecord 3"_qs);
        DBResumeDataStorage storage {Path(db)};
        const auto missing = storage.load(idOf(magnetRecord(2)));
        QVERIFY(!missing);
        QCOMPARE(missing.error(), u"Couldn't load resume data of torrent '%1'. Error: Not found."_qs.arg(idOf(magnetRecord(2)).toString()));
    }

    // Queue [B, A]: B 0, A 1; a row left out keeps its position; a row never
    // queued (-1) comes first. An empty queue, or clearing it, leaves -1 on
    // every row.
    void queuePositions()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        const TorrentID a = idOf(magnetRecord(1));
        const TorrentID b = idOf(magnetRecord(2));
        const TorrentID c = idOf(magnetRecord(3));
        const TorrentID d = idOf(magnetRecord(4));
        // Reads the file through the sqlite3 program while the store is open, so it sees committed
        // writes only. Call drain() first, or the result depends on how far the queue has got.
        const auto positions = [&db]
        {
            return sqlite(db, u"SELECT name, queue_position FROM torrents ORDER BY name;"_qs);
        };

        DBResumeDataStorage storage {Path(db)};
        for (int i = 1; i <= 3; ++i)
            storage.store(idOf(magnetRecord(i)), magnetRecord(i));
        storage.saveQueue({a, b, c});
        // The first queue gave A 0, B 1 and C 2. This one swaps A and B and does not mention C,
        // which stays at 2. D is stored afterwards and gets -1.
        storage.saveQueue({b, a});
        storage.store(d, magnetRecord(4));
        QVERIFY(drain(storage));
        QCOMPARE(positions(), u"record 1|1\nrecord 2|0\nrecord 3|2\nrecord 4|-1"_qs);
        // Ascending by position: D at -1, B at 0, A at 1, C at 2. The announced identifiers and
        // the loaded entries must come in the same order.
        QCOMPARE(storage.storedTorrents(), QList<TorrentID>({d, b, a, c}));
        QList<TorrentID> announced;
        const QList<ResumeDataEntry> entries = loadEverything(storage, &announced);
        QCOMPARE(announced, QList<TorrentID>({d, b, a, c}));
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[1].torrentID, b);

        // an invalid identifier is a position no torrent holds
        storage.saveQueue({a, TorrentID(), b});
        // A gets 0, the invalid identifier uses up 1 without touching a row, and B gets 2. C was
        // left out and still has 2 from before, so positions need not be unique.
        QVERIFY(drain(storage));
        QCOMPARE(positions(), u"record 1|0\nrecord 2|2\nrecord 3|2\nrecord 4|-1"_qs);

        storage.saveQueue({});
        QVERIFY(drain(storage));
        QCOMPARE(positions(), u"record 1|-1\nrecord 2|-1\nrecord 3|-1\nrecord 4|-1"_qs);

        // Two queue changes in a row without waiting between them: the later one has to win, so C
        // and D must not keep 0 and 1.
        storage.saveQueue({c, d});
        storage.clearStoredQueue();
        QVERIFY(drain(storage));
        QCOMPARE(positions(), u"record 1|-1\nrecord 2|-1\nrecord 3|-1\nrecord 4|-1"_qs);
    }

    // An empty path stands for a layout that has no download_path column.
    void olderSchemaIsUpgraded_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("downloadPath");
        QTest::newRow("version 1") << 1 << QString();
        QTest::newRow("version 2") << 2 << u"/incomplete"_qs;
    }

    void olderSchemaIsUpgraded()
    {
        QFETCH(int, version);
        QFETCH(QString, downloadPath);
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        sqlite(db, oldSchema(version, magnetResumeBlob(5)));
        // Confirms that the old database was really built before the store gets to see it;
        // otherwise the test could pass on a newly created one.
        QCOMPARE(sqlite(db, u"SELECT value FROM meta;"_qs), QString::number(version));

        DBResumeDataStorage storage {Path(db)};
        // Read without drain(): the upgrade has to be finished when the constructor returns.
        QCOMPARE(sqlite(db, u"SELECT name, value FROM meta;"_qs), u"version|3"_qs);
        // the added columns come last, the rest keeps its order
        const QStringList columns = columnsOf(db).split(u'\n');
        // The 18 columns of COLUMNS_V3. Version 1 starts with 16 and gains two, version 2 starts
        // with 17 and gains one. The list as a whole cannot be compared with COLUMNS_V3, because
        // there stop_condition stands before the two blobs.
        QCOMPARE(columns.size(), 18);
        QVERIFY(columns.contains(u"download_path|TEXT|0||0"_qs));
        QCOMPARE(columns.last(), u"stop_condition|TEXT|1|`None`|0"_qs);
        // The values of the old row must survive the added columns. download_path is NULL for
        // version 1, which never had one, and stop_condition takes its default.
        QCOMPARE(sqlite(db, u"SELECT name, category, tags, ratio_limit, download_path IS NULL, stop_condition FROM torrents;"_qs)
            , u"old row|films|a,b|1500|%1|None"_qs.arg(downloadPath.isEmpty() ? 1 : 0));

        const TorrentID id = TorrentID::fromSHA1Digest(SHA1Digest(sha1Of(5)));
        const auto loaded = storage.load(id);
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error()));
        QCOMPARE(loaded.value().name, u"old row"_qs);
        QCOMPARE(loaded.value().savePath, Path(u"/save"_qs));
        QCOMPARE(loaded.value().downloadPath, Path(downloadPath));
        QCOMPARE(loaded.value().contentLayout, TorrentContentLayout::Subfolder);
        QCOMPARE(loaded.value().operatingMode, TorrentOperatingMode::Forced);
        QCOMPARE(loaded.value().stopCondition, StopCondition::None);
        QCOMPARE(loaded.value().ratioLimit, 1.5);
    }

    // Compares the file byte by byte, so opening a database that is already at version 3 may not
    // even rewrite it with the same contents.
    void currentSchemaIsLeftAlone()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        {
            DBResumeDataStorage storage {Path(db)};
            storage.store(idOf(magnetRecord(1)), magnetRecord(1));
        }
        // Read after the block above, when the store has committed its write and is closed. The
        // second store is closed in the same way before the last comparison.
        const QByteArray before = readAll(db);
        {
            DBResumeDataStorage storage {Path(db)};
            QCOMPARE(storage.storedTorrents().size(), 1);
        }
        QCOMPARE(readAll(db), before);
    }

    // What cannot be opened is refused with its reason and left as it was.
    void unusableFileIsRefusedUntouched_data()
    {
        // Each row fills one of the first two columns: SQL for the sqlite3 program, or, when that
        // is empty, bytes to write as they are.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("rawContent");
        QTest::addColumn<QString>("error");
        QTest::newRow("no version row") << u"CREATE TABLE meta (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, value BLOB);"
                "CREATE TABLE torrents (id INTEGER PRIMARY KEY, download_path TEXT);"_qs
            << QByteArray() << u"Database is corrupted."_qs;
        QTest::newRow("version not a number") << u"CREATE TABLE meta (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, value BLOB);"
                "INSERT INTO meta (name, value) VALUES ('version', 'three');"
                "CREATE TABLE torrents (id INTEGER PRIMARY KEY, download_path TEXT);"_qs
            << QByteArray() << u"Database is corrupted."_qs;
        // A valid SQLite file that holds some other table. It must not be taken for a new database
        // and given the store's tables.
        QTest::newRow("no torrents table") << u"CREATE TABLE other (x INTEGER);"_qs
            << QByteArray() << u"no such table: torrents"_qs;
        QTest::newRow("not a database") << QString()
            << QByteArray("this is not an SQLite file, just some text that is long enough to look like a header ....\n").repeated(20)
            << u"file is not a database"_qs;
    }

    void unusableFileIsRefusedUntouched()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, rawContent);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        if (!setup.isEmpty())
            sqlite(db, setup);
        else
            QVERIFY(writeAll(db, rawContent));
        const QByteArray before = readAll(db);
        // readAll() also gives an empty array on failure, so without this check two failed reads
        // would compare as equal.
        QVERIFY(!before.isEmpty());

        try
        {
            DBResumeDataStorage storage {Path(db)};
            // Reached only if the constructor did not throw. QFAIL ends the test by returning, and
            // the comparison after the try block is then skipped.
            QFAIL("the store opened");
        }
        catch (const RuntimeError &err)
        {
            QVERIFY2(err.message().contains(error), qPrintable(err.message()));
        }
        QCOMPARE(readAll(db), before);
        // SQLite keeps the rollback journal of a transaction in a file with this suffix. One left
        // behind would mean that a transaction was started and not finished.
        QVERIFY(!QFile::exists(db + u"-journal"));
    }

    void missingFolderIsRefused()
    {
        QTemporaryDir tmp;
        try
        {
            // SQLite can create a database file but not the folders above it.
            DBResumeDataStorage storage {Path(tmp.path() + u"/no/such/folder/torrents.db"_qs)};
            QFAIL("the store opened");
        }
        catch (const RuntimeError &err)
        {
            QVERIFY(!err.message().isEmpty());
        }
        // a store can be opened again once the failed one is gone
        DBResumeDataStorage storage {Path(tmp.path() + u"/torrents.db"_qs)};
        QVERIFY(storage.storedTorrents().isEmpty());

        // but not twice at once, and refusing the second leaves the first working
        QVERIFY_THROWS_RUNTIME_ERROR(DBResumeDataStorage(Path(tmp.path() + u"/other.db"_qs)));
        // The first store must still accept, commit and read back a record after the second one
        // was refused.
        storage.store(idOf(magnetRecord(1)), magnetRecord(1));
        QVERIFY(drain(storage));
        QCOMPARE(storage.storedTorrents().size(), 1);
        // The refusal comes before the second path is touched; an attempt to open it for writing
        // could have left a file there.
        QVERIFY(!QFile::exists(tmp.path() + u"/other.db"_qs));
    }

    // A file left with no table at all (the first transaction never
    // committed) is a new database.
    void emptyFileIsNew()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        QVERIFY(writeAll(db, {}));
        DBResumeDataStorage storage {Path(db)};
        // Asked while the store is open and without a write: the constructor itself has to commit
        // the tables and the version.
        QCOMPARE(sqlite(db, u"SELECT value FROM meta;"_qs), u"3"_qs);
        QCOMPARE(columnsOf(db), COLUMNS_V3);
    }

    // Damaged resume data is an error of its own row; the others load.
    void damagedBlobsAreErrors_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QString>("error");
        // The blobs go from broken syntax to wrong content: a dictionary cut off after its first
        // key, a lone integer, no bytes at all, and a sound dictionary that has only a name and so
        // identifies no torrent. Where the expected text ends in a colon, the parser's own reason
        // follows and is not compared.
        QTest::newRow("resume data not bencoded") << u"libtorrent_resume_data"_qs << QByteArray("d4:name") << u"Cannot parse resume data: "_qs;
        QTest::newRow("resume data not a dictionary") << u"libtorrent_resume_data"_qs << QByteArray("i42e") << u"Cannot parse resume data: invalid format"_qs;
        QTest::newRow("resume data empty") << u"libtorrent_resume_data"_qs << QByteArray() << u"Cannot parse resume data: "_qs;
        QTest::newRow("neither metadata nor hash") << u"libtorrent_resume_data"_qs << QByteArray("d4:name1:xe")
            << u"Resume data is invalid: neither metadata nor info-hash was found"_qs;
    }

    void damagedBlobsAreErrors()
    {
        QFETCH(QString, column);
        QFETCH(QByteArray, blob);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        {
            DBResumeDataStorage storage {Path(db)};
            for (int i = 1; i <= 3; ++i)
                storage.store(idOf(magnetRecord(i)), magnetRecord(i));
            // Fixes the order of loading, so that entries[1] is record 2, the damaged one, with a
            // sound row on each side.
            storage.saveQueue({idOf(magnetRecord(1)), idOf(magnetRecord(2)), idOf(magnetRecord(3))});
        }
        // Damages the row from outside while no store is open. An empty blob becomes X'', a value
        // of length zero that still satisfies NOT NULL.
        sqlite(db, u"UPDATE torrents SET %1 = X'%2' WHERE name = 'record 2';"_qs.arg(column, QString::fromLatin1(blob.toHex())));

        DBResumeDataStorage storage {Path(db)};
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries[0].result);
        QVERIFY(entries[2].result);
        QVERIFY(!entries[1].result);
        QVERIFY2(entries[1].result.error().startsWith(error), qPrintable(entries[1].result.error()));
        QVERIFY(!storage.load(idOf(magnetRecord(2))));
    }

    // A row whose metadata does not parse still names its torrent: it loads
    // without metadata, to fetch it again from peers, and tells why.
    void damagedMetadataLoadsWithoutIt_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QString>("damage");
        // The same steps for the metadata: cut off in the middle, a list instead of a dictionary,
        // and a proper dictionary whose info part lacks what a torrent needs.
        QTest::newRow("not bencoded") << QByteArray("d4:infod") << u"Cannot parse torrent info: "_qs;
        QTest::newRow("not a dictionary") << QByteArray("li1ee") << u"Cannot parse torrent info: invalid format"_qs;
        QTest::newRow("not a torrent") << QByteArray("d4:infod4:name1:xee") << u"Cannot parse torrent info: "_qs;
    }

    void damagedMetadataLoadsWithoutIt()
    {
        QFETCH(QByteArray, blob);
        QFETCH(QString, damage);
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        StoredTorrentParams withMetadata = magnetRecord(2);
        withMetadata.ltAddTorrentParams.ti = makeMetadata(tmp.path(), {});
        // Replaces the made-up hash of magnetRecord() with the one of the metadata; the name
        // "record 2" stays. The engine's record then holds the right hash on its own, which is
        // what identifies the torrent once the metadata is damaged.
        withMetadata.ltAddTorrentParams.info_hashes = withMetadata.ltAddTorrentParams.ti->info_hashes();
        const TorrentID damagedId = idOf(withMetadata);
        {
            DBResumeDataStorage storage {Path(db)};
            storage.store(idOf(magnetRecord(1)), magnetRecord(1));
            storage.store(damagedId, withMetadata);
            storage.saveQueue({idOf(magnetRecord(1)), damagedId});
        }
        QCOMPARE(sqlite(db, u"SELECT metadata IS NOT NULL FROM torrents WHERE torrent_id = '%1';"_qs.arg(damagedId.toString())), u"1"_qs);
        sqlite(db, u"UPDATE torrents SET metadata = X'%1' WHERE torrent_id = '%2';"_qs
            .arg(QString::fromLatin1(blob.toHex()), damagedId.toString()));

        DBResumeDataStorage storage {Path(db)};
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries[0].result);
        QVERIFY(entries[0].damage.isEmpty());
        QCOMPARE(entries[1].torrentID, damagedId);
        // Damage of this kind is not an error: the result is a usable record, and the reason is
        // reported beside it in the entry's damage text.
        QVERIFY(entries[1].result);
        QVERIFY2(entries[1].damage.startsWith(damage), qPrintable(entries[1].damage));
        QCOMPARE(entries[1].name, u"record 2"_qs);
        const lt::add_torrent_params &p = entries[1].result.value().ltAddTorrentParams;
        QVERIFY(!p.ti);
        // With no metadata in the record the hash can only come from the resume data, and it must
        // still give the identifier of the row.
        QCOMPARE(TorrentID::fromInfoHash(BitTorrent::InfoHash(p.info_hashes)), damagedId);
        QCOMPARE(entries[1].result.value().name, u"record 2"_qs);
        QVERIFY(storage.load(damagedId));
    }

    // What opening a path once with the sqlite3 shell leaves holds no
    // resume data; looking does not change it.
    void emptyDatabaseIsRecognised_data()
    {
        // The setup column is either SQL or one of the words "store", "row" and "junk", which the
        // test handles by itself; an empty one asks for a file of zero bytes.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("empty");
        QTest::newRow("no bytes") << QString() << true;
        // Creating and dropping a table leaves a real SQLite file that has a header but no tables,
        // unlike the file without bytes above.
        QTest::newRow("no table") << u"CREATE TABLE scratch (x); DROP TABLE scratch;"_qs << true;
        QTest::newRow("another table") << u"CREATE TABLE other (x INTEGER);"_qs << false;
        // the tables of a fresh profile hold no torrent either
        QTest::newRow("a resume database without a row") << u"store"_qs << true;
        QTest::newRow("a resume database with a row") << u"row"_qs << false;
        QTest::newRow("not an SQLite file") << u"junk"_qs << false;
    }

    void emptyDatabaseIsRecognised()
    {
        QFETCH(QString, setup);
        QFETCH(bool, empty);
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        // A path without a file is not an empty database: the answer is false.
        QVERIFY(!DBResumeDataStorage::isEmptyDatabase(Path(db)));
        if (setup.isEmpty())
        {
            QVERIFY(writeAll(db, {}));
        }
        else if (setup == u"store")
        {
            // Opening and closing a store is enough to create its tables, without any row in them.
            DBResumeDataStorage storage {Path(db)};
        }
        else if (setup == u"row")
        {
            DBResumeDataStorage storage {Path(db)};
            storage.store(idOf(magnetRecord(1)), magnetRecord(1));
        }
        else if (setup == u"junk")
        {
            QVERIFY(writeAll(db, QByteArray(2048, 'j')));
        }
        else
        {
            sqlite(db, setup);
        }
        const QByteArray before = readAll(db);
        QCOMPARE(DBResumeDataStorage::isEmptyDatabase(Path(db)), empty);
        QCOMPARE(readAll(db), before);
        // The check may not leave a journal either, which an opened write transaction could do.
        QVERIFY(!QFile::exists(db + u"-journal"));
        // False for two rows only, the foreign table and the junk. A resume database with a row is
        // readable though not empty, so the two answers are tested separately.
        const bool readable = (setup != u"CREATE TABLE other (x INTEGER);") && (setup != u"junk");
        QString error;
        QCOMPARE(DBResumeDataStorage::probeFile(Path(db), &error) == DBResumeDataStorage::FileContent::Unreadable, !readable);
        // The reason is filled in exactly when the content is Unreadable.
        QCOMPARE(error.isEmpty(), readable);
        // the store can still be opened in the same process
        if (readable)
        {
            DBResumeDataStorage storage {Path(db)};
            // The store has to agree with the check: a database called empty has no stored
            // torrents, and the one with a row does have some.
            QCOMPARE(storage.storedTorrents().isEmpty(), empty);
        }
    }

    // The destructor returns only once every queued write is committed.
    void destructorCommitsEveryQueuedWrite()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        QList<TorrentID> queue;
        {
            DBResumeDataStorage storage {Path(db)};
            for (int i = 1; i <= 300; ++i)
            {
                storage.store(idOf(magnetRecord(i)), magnetRecord(i));
                // Prepending reverses the order: record 300 ends up at position 0 and record 1 at
                // 299.
                queue.prepend(idOf(magnetRecord(i)));
            }
            storage.remove(idOf(magnetRecord(7)));
            storage.saveQueue(queue);
        }
        // Record 7 was removed before the queue was saved, but it is still in the list at index
        // 293 and uses up that position. So 299 rows remain, with positions from 0 to 299 and one
        // gap.
        QCOMPARE(sqlite(db, u"SELECT COUNT(*), MIN(queue_position), MAX(queue_position) FROM torrents;"_qs), u"299|0|299"_qs);
        QCOMPARE(sqlite(db, u"PRAGMA integrity_check;"_qs), u"ok"_qs);
    }

    // Writes the database refuses are logged with their reason, and the
    // store then reports that not everything was written.
    void refusedWritesAreLogged()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        const TorrentID kept = idOf(magnetRecord(1));
        {
            DBResumeDataStorage storage {Path(db)};
            storage.store(kept, magnetRecord(1));
        }
        // Each trigger refuses one kind of statement with its own text, which SQLite passes on as
        // the error message. The last one watches queue_position only, so it is saving the queue
        // that trips it.
        sqlite(db, u"CREATE TRIGGER no_insert BEFORE INSERT ON torrents BEGIN SELECT RAISE(ABORT, 'insert refused'); END;"
            "CREATE TRIGGER no_delete BEFORE DELETE ON torrents BEGIN SELECT RAISE(ABORT, 'delete refused'); END;"
            "CREATE TRIGGER no_update BEFORE UPDATE OF queue_position ON torrents BEGIN SELECT RAISE(ABORT, 'update refused'); END;"_qs);

        // A store reports the first of a run of failed writes: each kind
        // is shown on a store of its own.
        const TorrentID refused = idOf(magnetRecord(2));
        const QList<std::pair<std::function<void (DBResumeDataStorage &)>, QString>> writes {
            {[&](DBResumeDataStorage &storage) { storage.store(refused, magnetRecord(2)); }
                , u"Couldn't store resume data for torrent '%1'. Error: insert refused"_qs.arg(refused.toString())},
            {[&](DBResumeDataStorage &storage) { storage.remove(kept); }
                , u"Couldn't delete resume data of torrent '%1'. Error: delete refused"_qs.arg(kept.toString())},
            {[&](DBResumeDataStorage &storage) { storage.saveQueue({kept}); }
                , u"Couldn't store torrents queue positions. Error: update refused"_qs}};
        // Each pass makes a new store and destroys it at the end of the pass, before the next one
        // opens.
        for (const auto &[write, message] : writes)
        {
            // Taken before the write, so that a message from an earlier pass cannot satisfy the
            // check.
            const int logId = lastLogId();
            DBResumeDataStorage storage {Path(db)};
            // The new store has not failed yet and must say so. Only then does the false after the
            // write show that this very write was refused.
            QVERIFY(drain(storage));
            write(storage);
            QVERIFY(!drain(storage));
            QVERIFY(loggedSince(logId, Log::CRITICAL, message));
        }
        // None of the three writes left a trace: record 2 is absent, record 1 is still there, and
        // its position is unchanged.
        QCOMPARE(sqlite(db, u"SELECT name, queue_position FROM torrents;"_qs), u"record 1|-1"_qs);

        // more failures while the store keeps failing add no line
        const int logId = lastLogId();
        DBResumeDataStorage storage {Path(db)};
        storage.store(refused, magnetRecord(2));
        storage.remove(kept);
        storage.saveQueue({kept});
        QVERIFY(!drain(storage));
        // Three writes fail one after another, and only the first of them is logged.
        QCOMPARE(countLoggedSince(logId, Log::CRITICAL), 1);
    }

    // A load that cannot read the table still ends, and says so.
    void failingLoadStillFinishes()
    {
        QTemporaryDir tmp;
        const QString db = tmp.path() + u"/torrents.db"_qs;
        DBResumeDataStorage storage {Path(db)};
        // The table is dropped from outside while the store is open, since a store would not open
        // on a file without it.
        sqlite(db, u"DROP TABLE torrents;"_qs);
        const int logId = lastLogId();
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QVERIFY(entries.isEmpty());
        // An empty list alone could also mean a database without torrents; this flag tells the two
        // cases apart.
        QVERIFY(storage.hasLoadFailed());
        QVERIFY(loggedSince(logId, Log::CRITICAL, u"Couldn't load resume data. Error: no such table: torrents"_qs));
    }
};

// Runs the tests with a QCoreApplication and no GUI. The class is defined in this source file, so
// the code moc generates for its Q_OBJECT has to be included after it.
QTEST_GUILESS_MAIN(TestDBResumeDataStorage)

#include "tst_dbresumedatastorage.moc"
