/*
 * Exercises a bencode-based resume data store by writing records to temporary folders, then
 * reading them back through the store and as raw files. A typical test builds a record, stores it
 * in an inner scope so that the store's destructor finishes the queued writes, then decodes the
 * files or opens a second store on the same folder. Log lines are checked by taking the last log
 * id before the action and searching from there. The program also starts itself as a child process
 * with a special argument where a test needs a process to kill, another user or a profile of its
 * own, and main() picks the role.
 */
#include <csignal>
#include <memory>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "support/fcorechild.h"
#include "support/resumestoretestutils.h"
#include "support/torrentfixtures.h"
#include "torrent/infohash.h"

using BitTorrent::BencodeResumeDataStorage;
using BitTorrent::ResumeDataEntry;
using BitTorrent::StoredTorrentParams;
using BitTorrent::TorrentContentLayout;
using BitTorrent::TorrentID;
using BitTorrent::TorrentOperatingMode;
using StopCondition = BitTorrent::Torrent::StopCondition;
using ResumeStoreTest::lastLogId;
using ResumeStoreTest::loadEverything;
using ResumeStoreTest::countLoggedSince;
using ResumeStoreTest::loggedSince;

namespace
{
    // The three arguments turn this executable into a child process. The tests pass them when they
    // start the program again and main() compares against them, so both sides must use the same
    // constants.
    const QString WRITER_ARG = u"--writer"_qs;
    const QString QUEUE_READER_ARG = u"--queue-reader"_qs;
    const QString RELATIVE_PROFILE_ARG = u"--relative-profile"_qs;
    // Shared by runWriter(), which rewrites this many records in each generation, and the kill
    // test, which expects exactly this many afterwards.
    const int WRITER_TORRENTS = 20;

    // Selects the record that fullRecord() builds. The first three values come with parsed
    // metadata, the magnet ones with bare hashes, and each group has a v1, a v2 and a combined
    // form.
    enum class Kind
    {
        V1,
        V2,
        Hybrid,
        MagnetV1,
        MagnetV2,
        MagnetHybrid
    };

}

// Qt needs this declaration at global scope before the type can be a test data column, which is
// why the unnamed namespace closes here and opens again below.
Q_DECLARE_METATYPE(Kind)

namespace
{
    // Makes a predictable hash by writing the number in hex and padding it with zeros to the 40
    // digits of a SHA-1: 10 becomes 38 zeros followed by "0a". Different non-negative numbers give
    // different hashes, so tests can number their torrents.
    lt::sha1_hash sha1Of(const int n)
    {
        return TorrentID::fromString(QString::number(n, 16).rightJustified(40, u'0')).toNative();
    }

    // Uses the text of the number itself as the 32 bytes of the hash, padded on the left with the
    // character '7'. For n = 1 the bytes are 31 times '7' and then '1'.
    lt::sha256_hash sha256Of(const int n)
    {
        lt::sha256_hash hash;
        const QByteArray bytes = QString::number(n).rightJustified(32, u'7').toLatin1();
        // This overload takes a bare pointer and reads 32 bytes from it, so the padding to 32
        // characters above is what keeps the read inside the array.
        hash.assign(bytes.constData());
        return hash;
    }

    // A record known by its v1 hash only.
    StoredTorrentParams magnetRecord(const int n, const QString &name = {})
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes.v1 = sha1Of(n);
        params.name = name;
        return params;
    }

    // Produces real metadata: writes three small files below root/content, makes a torrent of them
    // with the given flags, and parses the resulting bytes. The files stay on disk, so root should
    // not be the folder a store is listing unless extra entries there do no harm. A parse failure
    // aborts the whole program, since no test could go on without its fixture.
    std::shared_ptr<lt::torrent_info> makeMetadata(const QString &root, const lt::create_flags_t flags)
    {
        const QString content = root + u"/content"_qs;
        TorrentFixtures::writeFiles(content, {{u"a/b.bin"_qs, 40000}, {u"c.txt"_qs, 1000}, {u"d/e.dat"_qs, 17}});
        TorrentFixtures::TorrentOptions options;
        options.flags = flags;
        options.creator = u"maker 1.0"_qs;
        // The non-ASCII letter makes the comment comparison in the round trip sensitive to
        // encoding mistakes.
        options.comment = u"a comment ü"_qs;
        const QByteArray bytes = TorrentFixtures::createTorrent(content, options);
        lt::error_code ec;
        // The from_span tag picks the constructor that parses a buffer and reports through ec
        // instead of throwing.
        auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()), ec, lt::from_span);
        if (ec)
            qFatal("fixture torrent: %s", ec.message().c_str());
        return info;
    }

    // Derives the id from the metadata when there is some, and from the bare hashes otherwise.
    // Take the id before changing a record's metadata if the old file name is still needed
    // afterwards.
    TorrentID idOf(const StoredTorrentParams &params)
    {
        const lt::add_torrent_params &p = params.ltAddTorrentParams;
        return TorrentID::fromInfoHash(InfoHash(p.ti ? p.ti->info_hashes() : p.info_hashes));
    }

    // A record with every field away from its default.
    StoredTorrentParams fullRecord(const Kind kind, const QString &root)
    {
        StoredTorrentParams params;
        lt::add_torrent_params &p = params.ltAddTorrentParams;
        // The metadata kinds write their content files below root as a side effect, while the
        // magnet kinds touch no disk.
        switch (kind)
        {
        case Kind::V1:
            p.ti = makeMetadata(root, lt::create_torrent::v1_only);
            break;
        case Kind::V2:
            p.ti = makeMetadata(root, lt::create_torrent::v2_only);
            break;
        case Kind::Hybrid:
            p.ti = makeMetadata(root, {});
            break;
        case Kind::MagnetV1:
            p.info_hashes.v1 = sha1Of(0xabc);
            break;
        case Kind::MagnetV2:
            p.info_hashes.v2 = sha256Of(1);
            break;
        case Kind::MagnetHybrid:
            p.info_hashes.v1 = sha1Of(0xdef);
            p.info_hashes.v2 = sha256Of(2);
            break;
        }
        if (p.ti)
        {
            // Copying the hashes out of the metadata lets the round trip compare info_hashes
            // directly. It also keeps the record identifiable after a test resets ti, as
            // recordWithoutMetadataKeepsStoredMetadata() does.
            p.info_hashes = p.ti->info_hashes();
            p.file_priorities = {lt::download_priority_t {0}, lt::download_priority_t {4}, lt::download_priority_t {7}};
        }

        p.name = "engine name";
        p.save_path = QString(root + u"/save ü").toStdString();
        p.trackers = {"http://tracker.invalid/announce", "udp://other.invalid:80"};
        p.tracker_tiers = {0, 1};
        p.url_seeds = {"http://seed.invalid/files/"};
        p.peers = {lt::tcp::endpoint(lt::make_address("127.0.0.1"), 6881)};
        // A plain assignment, so the engine's default flags are dropped and this is the single
        // flag set. The record is thus not paused and not auto-managed before it is stored.
        p.flags = lt::torrent_flags::sequential_download;
        p.total_uploaded = 123456789;
        p.total_downloaded = 98765;
        p.active_time = 1000;
        p.finished_time = 400;
        p.seeding_time = 300;
        p.added_time = 1700000000;
        p.completed_time = 1700000400;
        p.upload_limit = 10000;
        p.download_limit = 20000;
        p.max_connections = 30;
        p.max_uploads = 4;

        params.name = u"Display name ü"_qs;
        params.category = u"films/new"_qs;
        params.tags = {u"b tag"_qs, u"a"_qs, u"ü"_qs};
        // These two paths reach the file only because useAutoTMM is false below;
        // automaticManagementStoresNoPaths() flips that one field and expects both to vanish.
        params.savePath = Path(root + u"/manual save"_qs);
        params.downloadPath = Path(root + u"/incomplete"_qs);
        params.contentLayout = TorrentContentLayout::Subfolder;
        params.operatingMode = TorrentOperatingMode::Forced;
        params.useAutoTMM = false;
        params.firstLastPiecePriority = true;
        params.hasSeedStatus = true;
        params.stopped = false;
        params.stopCondition = StopCondition::MetadataReceived;
        // A value with a fraction, so that the conversion to thousandths is visible: the file must
        // hold 1500.
        params.ratioLimit = 1.5;
        params.seedingTimeLimit = 1440;
        return params;
    }

    // Turns an entry into its encoded bytes. Dictionary keys are written in sorted order, so two
    // entries with equal content give equal bytes, and the round trip can compare whole records
    // with one QCOMPARE.
    QByteArray bencoded(const lt::entry &entry)
    {
        QByteArray out;
        lt::bencode(std::back_inserter(out), entry);
        return out;
    }

    // A file that cannot be opened gives an empty array, just like an empty file. Tests that
    // compare a file before and after therefore first check that the earlier content was not
    // empty.
    QByteArray readAll(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // Replaces the whole content of the file. The check macros return from this helper alone:
    // after a failure here the test is marked as failed, but the calling function carries on with
    // its next statement.
    void writeAll(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    }

    // Parses a file without going through the store, so that a test sees what is really on disk.
    // The node points into data, which has to live until the conversion to an entry has copied
    // everything out. Unreadable or malformed input gives a default entry, which is not a
    // dictionary.
    lt::entry decodeFile(const QString &path)
    {
        const QByteArray data = readAll(path);
        lt::error_code ec;
        const lt::bdecode_node node = lt::bdecode(lt::span<const char>(data.constData(), data.size()), ec);
        return ec ? lt::entry() : lt::entry(node);
    }

    // Child process: opens the store and reports what it listed and logged.
    int runQueueReader(const QString &folder)
    {
        // The logger must exist before the store is opened, and the log id must be taken in
        // between, so that a warning given while the queue is read counts as new.
        Logger::createInstance();
        const int logId = lastLogId();
        const BencodeResumeDataStorage storage {Path(folder)};
        QFile out;
        out.open(stdout, QIODevice::WriteOnly);
        // One line on standard output is the whole result, for example "2 warned" for two listed
        // records and a logged queue warning. The parent compares it byte for byte.
        out.write(QByteArray::number(storage.storedTorrents().size()) + ' '
            + (loggedSince(logId, Log::WARNING, u"Couldn't load torrents queue: "_qs) ? "warned" : "silent") + '\n');
        return 0;
    }

    // Child process: a profile that stores paths relative to its folder.
    int runRelativeProfile(const QString &root)
    {
        // Logger and profile are set up before the first store is opened, and they exist in this
        // child process alone, so the other tests run without a profile instance.
        Logger::createInstance();
        Profile::createInstance(Path(root), {}, true);
        const QString folder = root + u"/data/BT_backup"_qs;

        StoredTorrentParams params = magnetRecord(3);
        params.ltAddTorrentParams.save_path = QString(root + u"/downloads/engine").toStdString();
        params.savePath = Path(root + u"/downloads/save"_qs);
        params.downloadPath = Path(root + u"/downloads/temp"_qs);
        const TorrentID id = idOf(params);
        {
            // The inner scope destroys the store and so finishes the write before the file is
            // decoded below.
            BencodeResumeDataStorage storage {Path(folder)};
            storage.store(id, params);
        }

        // Read past the store to get the paths as they stand in the file. They become the first
        // output line, and the paths the store gives back become the second.
        const lt::entry written = decodeFile(folder + u'/' + id.toString() + u".fastresume");
        const BencodeResumeDataStorage storage {Path(folder)};
        const auto loaded = storage.load(id);
        QFile out;
        out.open(stdout, QIODevice::WriteOnly);
        out.write(QByteArray::fromStdString(written.find_key("save_path")->string() + '|' + written.find_key("fWh-savePath")->string()
            + '|' + written.find_key("fWh-downloadPath")->string()) + '\n');
        // After a failed load the second line is simply absent, and the parent's comparison of the
        // full output then fails.
        if (loaded)
        {
            out.write((QString::fromStdString(loaded.value().ltAddTorrentParams.save_path) + u'|' + loaded.value().savePath.data()
                + u'|' + loaded.value().downloadPath.data()).toUtf8() + '\n');
        }
        return 0;
    }

    StoredTorrentParams writerRecord(const int index, const int generation, const std::shared_ptr<lt::torrent_info> &info)
    {
        StoredTorrentParams params = magnetRecord(index + 1);
        // The same metadata goes into all the writer's records, which makes idOf() useless here
        // because it would give one id for all of them. Writer and reader both compute the id from
        // sha1Of(index + 1) instead.
        params.ltAddTorrentParams.ti = info;
        params.name = u"gen %1"_qs.arg(generation);
        // Large enough that a kill often lands inside a write.
        for (int i = 0; i < 3000; ++i)
        {
            params.ltAddTorrentParams.trackers.push_back(
                u"http://tracker%1.invalid/announce?g=%2"_qs.arg(i).arg(generation).toStdString());
        }
        return params;
    }

    // Child process: rewrites the same torrents generation after generation
    // until it is killed. Prints "ready" once the first generation is on disk.
    int runWriter(const QString &folder, const int firstGeneration)
    {
        // Runs an endless loop and never returns; the parent ends it with a kill. Numbering starts
        // at the generation it is given, so a restarted writer can continue above what earlier
        // ones left on disk.
        Logger::createInstance();
        // The metadata's content files go into a sibling of the store folder, to keep them out of
        // the listing. cleanPath() resolves the ".." in the text alone, which works even before
        // the store folder exists.
        const std::shared_ptr<lt::torrent_info> info = makeMetadata(QDir::cleanPath(folder + u"/../metadata"_qs), lt::create_torrent::v1_only);
        for (int generation = firstGeneration; ; ++generation)
        {
            {
                // A fresh store for each generation: its destructor waits for the queued writes,
                // so at the end of this scope the whole generation is on disk.
                BencodeResumeDataStorage storage {Path(folder)};
                for (int i = 0; i < WRITER_TORRENTS; ++i)
                    storage.store(TorrentID::fromSHA1Digest(SHA1Digest(sha1Of(i + 1))), writerRecord(i, generation, info));
            }
            // Reported after the scope above has closed, and just once. From then on the parent
            // may rely on a complete set of files, and a later kill can only interrupt a rewrite.
            if (generation == firstGeneration)
            {
                QFile out;
                out.open(stdout, QIODevice::WriteOnly);
                out.write("ready\n");
                // The process keeps running after this line, so the text is pushed out at once for
                // the waiting parent to see.
                out.flush();
            }
        }
    }
}

// Qt Test runs the private slots as test functions and repeats one for each row of the slot with
// the same name plus "_data". Tests share nothing on disk because each makes its own temporary
// folder, but they do share the process-wide logger, so log checks must start from a freshly taken
// log id.
class TestBencodeResumeDataStorage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the tests, since the stores write to the logger and the log helpers
        // read from it. The child processes never get here and create their own.
        Logger::createInstance();
    }

    void roundTripKeepsEveryField_data()
    {
        // One row for each Kind, which covers each hash combination both with and without a
        // metadata file.
        QTest::addColumn<Kind>("kind");
        QTest::newRow("v1") << Kind::V1;
        QTest::newRow("v2") << Kind::V2;
        QTest::newRow("hybrid") << Kind::Hybrid;
        QTest::newRow("magnet v1") << Kind::MagnetV1;
        QTest::newRow("magnet v2") << Kind::MagnetV2;
        QTest::newRow("magnet hybrid") << Kind::MagnetHybrid;
    }

    void roundTripKeepsEveryField()
    {
        QFETCH(Kind, kind);
        QTemporaryDir tmp;
        // The store gets its own subfolder because fullRecord() writes the torrent's content files
        // directly below tmp.
        const QString folder = tmp.path() + u"/BT_backup"_qs;
        const StoredTorrentParams original = fullRecord(kind, tmp.path());
        const TorrentID id = idOf(original);
        QVERIFY(id.isValid());

        {
            // Closing this scope is what makes it correct to look at the files straight away: the
            // destructor carries out the queued write first.
            BencodeResumeDataStorage storage {Path(folder)};
            storage.store(id, original);
        }

        const QString idText = id.toString();
        QVERIFY(QFile::exists(folder + u'/' + idText + u".fastresume"));
        // True for v1, v2 and hybrid. For the magnet kinds a .torrent file must not appear at all,
        // so the comparison checks both directions.
        const bool hasMetadata = static_cast<bool>(original.ltAddTorrentParams.ti);
        QCOMPARE(QFile::exists(folder + u'/' + idText + u".torrent"), hasMetadata);

        // The metadata lives apart from the resume file.
        const lt::entry resumeFile = decodeFile(folder + u'/' + idText + u".fastresume");
        // Checked first because decodeFile() gives a default entry on failure, and key lookups
        // make sense only on a dictionary.
        QCOMPARE(resumeFile.type(), lt::entry::dictionary_t);
        for (const char *key : {"info", "creation date", "created by", "comment"})
            QVERIFY(!resumeFile.find_key(key));
        // Ratio limits are stored as whole thousandths, so 1.5 appears as 1500.
        QCOMPARE(resumeFile.find_key("fWh-ratioLimit")->integer(), 1500);
        QCOMPARE(resumeFile.find_key("fWh-category")->string(), std::string("films/new"));
        QCOMPARE(resumeFile.find_key("fWh-contentLayout")->string(), std::string("Subfolder"));
        QCOMPARE(resumeFile.find_key("fWh-stopCondition")->string(), std::string("MetadataReceived"));
        if (hasMetadata)
        {
            const lt::entry metadataFile = decodeFile(folder + u'/' + idText + u".torrent");
            // Four keys, the same number as the list that must be missing from the resume file
            // above: those values move to the metadata file and are not duplicated.
            QCOMPARE(metadataFile.dict().size(), std::size_t(4));
            QVERIFY(metadataFile.find_key("info"));
            QCOMPARE(metadataFile.find_key("created by")->string(), std::string("maker 1.0"));
        }

        // A second store on the same folder holds nothing in memory from the first, so what it
        // returns has come from the files.
        BencodeResumeDataStorage storage {Path(folder)};
        QCOMPARE(storage.storedTorrents(), QList<TorrentID>({id}));
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].torrentID, id);
        // The message expression can be evaluated even when the check passes, so error() is asked
        // for only if there is no value. The same pattern recurs in the later tests.
        QVERIFY2(entries[0].result, qPrintable(entries[0].result ? QString() : entries[0].result.error()));
        const StoredTorrentParams &loaded = entries[0].result.value();

        QCOMPARE(loaded.name, original.name);
        QCOMPARE(loaded.category, original.category);
        QVERIFY(loaded.tags == original.tags);
        QCOMPARE(loaded.savePath, original.savePath);
        QCOMPARE(loaded.downloadPath, original.downloadPath);
        QCOMPARE(loaded.contentLayout, original.contentLayout);
        QCOMPARE(loaded.operatingMode, original.operatingMode);
        QCOMPARE(loaded.useAutoTMM, original.useAutoTMM);
        QCOMPARE(loaded.firstLastPiecePriority, original.firstLastPiecePriority);
        QCOMPARE(loaded.hasSeedStatus, original.hasSeedStatus);
        QCOMPARE(loaded.stopped, original.stopped);
        QCOMPARE(loaded.stopCondition, original.stopCondition);
        QCOMPARE(loaded.ratioLimit, original.ratioLimit);
        QCOMPARE(loaded.seedingTimeLimit, original.seedingTimeLimit);

        const lt::add_torrent_params &o = original.ltAddTorrentParams;
        const lt::add_torrent_params &l = loaded.ltAddTorrentParams;
        QVERIFY(l.info_hashes == o.info_hashes);
        // The engine's own save path and name are separate from the display name and manual path
        // compared above, and both sets have to survive.
        QCOMPARE(l.save_path, o.save_path);
        QCOMPARE(l.name, o.name);
        QVERIFY(l.trackers == o.trackers);
        QVERIFY(l.tracker_tiers == o.tracker_tiers);
        QVERIFY(l.url_seeds == o.url_seeds);
        QVERIFY(l.peers == o.peers);
        QVERIFY(l.file_priorities == o.file_priorities);
        QCOMPARE(l.total_uploaded, o.total_uploaded);
        QCOMPARE(l.added_time, o.added_time);
        QCOMPARE(l.completed_time, o.completed_time);
        QCOMPARE(l.upload_limit, o.upload_limit);
        QCOMPARE(l.max_connections, o.max_connections);
        // Forced: neither paused nor automatically managed.
        QVERIFY(l.flags & lt::torrent_flags::sequential_download);
        // The record was Forced and not stopped, which the store expresses as both flags being
        // off. See stateTravelsInEngineFlags() for the other combinations.
        QVERIFY(!(l.flags & (lt::torrent_flags::paused | lt::torrent_flags::auto_managed)));
        QCOMPARE(static_cast<bool>(l.ti), hasMetadata);
        if (hasMetadata)
        {
            QVERIFY(l.ti->is_valid());
            QVERIFY(l.ti->info_hashes() == o.ti->info_hashes());
            QCOMPARE(l.ti->comment(), o.ti->comment());
            QCOMPARE(l.ti->creator(), o.ti->creator());
            QCOMPARE(l.ti->creation_date(), o.ti->creation_date());
            QCOMPARE(l.ti->num_files(), o.ti->num_files());
        }

        // Nothing else of the engine's record is lost either.
        lt::add_torrent_params expected = o;
        // The store sets flags of its own from the stopped state and the operating mode, so the
        // flags are taken over as loaded. What is left must then match byte for byte, including
        // fields that have no check of their own above, such as active_time or max_uploads.
        expected.flags = l.flags;
        QCOMPARE(bencoded(lt::write_resume_data(l)), bencoded(lt::write_resume_data(expected)));

        // A single load on the calling thread gives the same.
        const auto single = storage.load(id);
        QVERIFY(single);
        QCOMPARE(bencoded(lt::write_resume_data(single.value().ltAddTorrentParams)), bencoded(lt::write_resume_data(l)));
    }

    void stateTravelsInEngineFlags_data()
    {
        // The first three columns describe the record passed in, the next two the raw flags
        // expected in the file, and the last two what load() makes of them. Paused without
        // auto-managed stands for stopped, auto-managed for running in the queue, and neither for
        // forced.
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<TorrentOperatingMode>("mode");
        QTest::addColumn<bool>("pausedBefore");
        QTest::addColumn<bool>("fileFlagPaused");
        QTest::addColumn<bool>("fileFlagAutoManaged");
        QTest::addColumn<bool>("readStopped");
        QTest::addColumn<TorrentOperatingMode>("readMode");

        QTest::newRow("running, queued") << false << TorrentOperatingMode::AutoManaged << false << false << true << false << TorrentOperatingMode::AutoManaged;
        // An engine pause of a queued torrent is kept in the file but does not count as stopped,
        // because auto_managed is set too.
        QTest::newRow("running, queued, engine paused") << false << TorrentOperatingMode::AutoManaged << true << true << true << false << TorrentOperatingMode::AutoManaged;
        // The pause flag has to be cleared here: left on without auto_managed, it would read back
        // as stopped.
        QTest::newRow("running, forced") << false << TorrentOperatingMode::Forced << true << false << false << false << TorrentOperatingMode::Forced;
        // The operating mode of a stopped torrent does not survive. Stopped and forced is written
        // as paused = 1, auto_managed = 0, the same as stopped and queued, and reads back as
        // AutoManaged.
        QTest::newRow("stopped, forced") << true << TorrentOperatingMode::Forced << false << true << false << true << TorrentOperatingMode::AutoManaged;
        QTest::newRow("stopped, queued") << true << TorrentOperatingMode::AutoManaged << false << true << false << true << TorrentOperatingMode::AutoManaged;
    }

    void stateTravelsInEngineFlags()
    {
        QFETCH(bool, stopped);
        QFETCH(TorrentOperatingMode, mode);
        QFETCH(bool, pausedBefore);
        QFETCH(bool, fileFlagPaused);
        QFETCH(bool, fileFlagAutoManaged);
        QFETCH(bool, readStopped);
        QFETCH(TorrentOperatingMode, readMode);

        QTemporaryDir tmp;
        StoredTorrentParams params = magnetRecord(7);
        // Set outright in both cases, because a fresh libtorrent record has its pause flag on by
        // default.
        params.ltAddTorrentParams.flags = pausedBefore ? lt::torrent_flags::paused : lt::torrent_flags_t {};
        params.stopped = stopped;
        params.operatingMode = mode;
        const TorrentID id = idOf(params);

        BencodeResumeDataStorage storage {Path(tmp.path())};
        storage.store(id, params);
        const QString file = tmp.path() + u'/' + id.toString() + u".fastresume";
        // The store stays alive in this test, so no destructor finishes the write and the test
        // polls for up to five seconds. It decodes the file as soon as the name exists, which
        // works because a file appears under its final name with its content complete.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(file); }, 5000));

        const lt::entry written = decodeFile(file);
        QCOMPARE(written.find_key("paused")->integer() != 0, fileFlagPaused);
        QCOMPARE(written.find_key("auto_managed")->integer() != 0, fileFlagAutoManaged);
        // The caller's record is not touched.
        QCOMPARE(static_cast<bool>(params.ltAddTorrentParams.flags & lt::torrent_flags::paused), pausedBefore);

        const auto loaded = storage.load(id);
        QVERIFY(loaded);
        QCOMPARE(loaded.value().stopped, readStopped);
        QCOMPARE(loaded.value().operatingMode, readMode);
    }

    void ratioIsStoredInThousandths_data()
    {
        // Expected values follow from multiplying by 1000 and dropping the rest. For 0.0015 that
        // is 1.5, stored as 1 and read back as 0.001.
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qreal>("readBack");

        // Negative limits are markers rather than ratios, and they go through the same scaling: -2
        // is stored as -2000 and must come back as -2.
        QTest::newRow("session-wide") << -2.0 << qint64(-2000) << -2.0;
        QTest::newRow("none") << -1.0 << qint64(-1000) << -1.0;
        QTest::newRow("1.5") << 1.5 << qint64(1500) << 1.5;
        QTest::newRow("truncated") << 0.0015 << qint64(1) << 0.001;
        // The binary value nearest to 2.3 lies slightly below it, yet the file must hold 2300.
        // Dropping the fraction must not turn such a value into 2299.
        QTest::newRow("decimal just below its integer") << 2.3 << qint64(2300) << 2.3;
        QTest::newRow("zero") << 0.0 << qint64(0) << 0.0;
    }

    void ratioIsStoredInThousandths()
    {
        QFETCH(qreal, ratio);
        QFETCH(qint64, stored);
        QFETCH(qreal, readBack);

        QTemporaryDir tmp;
        StoredTorrentParams params = magnetRecord(9);
        params.ratioLimit = ratio;
        const TorrentID id = idOf(params);
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
        }
        QCOMPARE(decodeFile(tmp.path() + u'/' + id.toString() + u".fastresume").find_key("fWh-ratioLimit")->integer(), stored);
        BencodeResumeDataStorage storage {Path(tmp.path())};
        // QCOMPARE compares floating-point values with a small tolerance, so dividing the stored
        // integer by 1000 need not reproduce the last bit.
        QCOMPARE(storage.load(id).value().ratioLimit, readBack);
    }

    void automaticManagementStoresNoPaths()
    {
        QTemporaryDir tmp;
        // Starts from a record with both paths filled in, so that their absence from the file is
        // due to useAutoTMM alone.
        StoredTorrentParams params = fullRecord(Kind::MagnetV1, tmp.path());
        params.useAutoTMM = true;
        const TorrentID id = idOf(params);
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
        }
        const lt::entry written = decodeFile(tmp.path() + u'/' + id.toString() + u".fastresume");
        QVERIFY(!written.find_key("fWh-savePath"));
        QVERIFY(!written.find_key("fWh-downloadPath"));

        BencodeResumeDataStorage storage {Path(tmp.path())};
        const auto loaded = storage.load(id);
        QVERIFY(loaded);
        // A file without a save path is read as automatically managed, as readsHandWrittenFiles()
        // also shows, so leaving the paths out is enough to bring this setting back.
        QVERIFY(loaded.value().useAutoTMM);
        QVERIFY(loaded.value().savePath.isEmpty());
        QVERIFY(loaded.value().downloadPath.isEmpty());
    }

    void readsHandWrittenFiles_data()
    {
        // Each row lists the keys added to a minimal file and the five values expected from them.
        // A key or a string is written with its length in front: "14:fWh-ratioLimit3:1.5" is a
        // 14-byte key with the 3-byte text "1.5".
        QTest::addColumn<QByteArray>("extraKeys");  // bencoded key/value pairs, in key order, without "d" and "e"
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<TorrentContentLayout>("layout");
        QTest::addColumn<StopCondition>("stopCondition");
        QTest::addColumn<bool>("autoTMM");
        QTest::addColumn<QString>("downloadPath");

        const auto L = [](const char *s) { return QByteArray(s); };
        // Gives the defaults for a file that has no keys of this program: ratio -2, no subfolder,
        // no stop condition, automatic management and no download path. The other rows differ from
        // it only where their key takes effect.
        QTest::newRow("nothing of ours") << L("") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        // A ratio stored as text is taken at face value, while an integer is divided by 1000: the
        // text "1.5" means 1.5 and the integer 1 means 0.001. Text that is not a number gives 0,
        // not the default of -2.
        QTest::newRow("older ratio text") << L("14:fWh-ratioLimit3:1.5") << 1.5 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        QTest::newRow("ratio text not a number") << L("14:fWh-ratioLimit3:abc") << 0.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        QTest::newRow("ratio 0.001") << L("14:fWh-ratioLimiti1e") << 0.001 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        // Without a layout name the older root folder key decides: 1 gives Original and 0 gives
        // NoSubfolder. When a valid layout name is present too, the name wins.
        QTest::newRow("had root folder") << L("17:fWh-hasRootFolderi1e") << -2.0 << TorrentContentLayout::Original << StopCondition::None << true << QString();
        QTest::newRow("had no root folder") << L("17:fWh-hasRootFolderi0e") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        QTest::newRow("layout wins over root folder") << L("17:fWh-contentLayout9:Subfolder17:fWh-hasRootFolderi0e") << -2.0 << TorrentContentLayout::Subfolder << StopCondition::None << true << QString();
        // An unknown name gives Original, unlike a missing key, which gives NoSubfolder.
        QTest::newRow("unknown layout name") << L("17:fWh-contentLayout5:Bogus") << -2.0 << TorrentContentLayout::Original << StopCondition::None << true << QString();
        QTest::newRow("layout not a string") << L("17:fWh-contentLayouti2e17:fWh-hasRootFolderi1e") << -2.0 << TorrentContentLayout::Original << StopCondition::None << true << QString();
        QTest::newRow("unknown stop condition") << L("17:fWh-stopCondition3:Odd") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        // A download path counts only together with a save path. Alone it is dropped, and the
        // record stays automatically managed.
        QTest::newRow("download path without save path") << L("16:fWh-downloadPath4:/dl/") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << true << QString();
        QTest::newRow("download path with save path") << L("16:fWh-downloadPath3:/dl12:fWh-savePath3:/sv") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::None << false << u"/dl"_qs;
        // The engine's stop_when_ready flag is turned into the FilesChecked stop condition, and it
        // overrides an explicit "None".
        QTest::newRow("stop when ready") << L("17:fWh-stopCondition4:None15:stop_when_readyi1e") << -2.0 << TorrentContentLayout::NoSubfolder << StopCondition::FilesChecked << true << QString();
    }

    void readsHandWrittenFiles()
    {
        QFETCH(QByteArray, extraKeys);
        QFETCH(qreal, ratio);
        QFETCH(TorrentContentLayout, layout);
        QFETCH(StopCondition, stopCondition);
        QFETCH(bool, autoTMM);
        QFETCH(QString, downloadPath);

        QTemporaryDir tmp;
        const QString idText = u"0123456789abcdef0123456789abcdef01234567"_qs;
        // The info-hash value is the 20 raw bytes, not the 40-digit text, and is passed with an
        // explicit length because it is not a terminated string. The extra keys are spliced in
        // between two fixed ones, so each row must consist of complete key/value pairs.
        const QByteArray data = "d11:file-format22:libtorrent resume file" + extraKeys + "9:info-hash20:" + QByteArray(TorrentID::fromString(idText).bytes(), 20) + "e";
        writeAll(tmp.path() + u'/' + idText + u".fastresume", data);

        BencodeResumeDataStorage storage {Path(tmp.path())};
        const auto loaded = storage.load(TorrentID::fromString(idText));
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error()));
        const StoredTorrentParams &params = loaded.value();
        QCOMPARE(params.ratioLimit, ratio);
        QCOMPARE(params.contentLayout, layout);
        QCOMPARE(params.stopCondition, stopCondition);
        QCOMPARE(params.useAutoTMM, autoTMM);
        QCOMPARE(params.downloadPath, Path(downloadPath));
        // Once translated into a stop condition the flag must be gone from the engine's flags.
        // This is checked in every row, though only one sets it.
        QVERIFY(!(params.ltAddTorrentParams.flags & lt::torrent_flags::stop_when_ready));
        QVERIFY(params.ltAddTorrentParams.info_hashes.v1 == TorrentID::fromString(idText).toNative());
    }

    void unreadableRecordsGiveTheirError_data()
    {
        // The expected text is only the start of the message where the rest comes from libtorrent
        // or the operating system and may vary.
        QTest::addColumn<QByteArray>("resume");
        QTest::addColumn<QByteArray>("metadata");  // "none": no file, "folder": a folder in its place
        QTest::addColumn<QString>("errorStart");

        // A well-formed resume file that does not name its torrent. The metadata file is then the
        // sole source of the hash, so damage to it makes the whole load fail, while
        // damagedMetadataLoadsWithoutIt_data() covers files that carry a hash.
        const QByteArray noInfoHash = "d8:fWh-name1:xe";
        QTest::newRow("not bencode") << QByteArray("garbage") << QByteArray("none") << u"Cannot parse resume data: "_qs;
        QTest::newRow("truncated") << QByteArray("d8:fWh-name5:ab") << QByteArray("none") << u"Cannot parse resume data: "_qs;
        QTest::newRow("empty file") << QByteArray() << QByteArray("none") << u"Cannot parse resume data: "_qs;
        QTest::newRow("root is a list") << QByteArray("li1ee") << QByteArray("none") << u"Cannot parse resume data: invalid format"_qs;
        QTest::newRow("no hash, no metadata") << noInfoHash << QByteArray("none") << u"Resume data is invalid: neither metadata nor info-hash was found"_qs;
        QTest::newRow("metadata not bencode") << noInfoHash << QByteArray("xyz") << u"Cannot parse torrent info: "_qs;
        QTest::newRow("metadata root is a list") << noInfoHash << QByteArray("le") << u"Cannot parse torrent info: invalid format"_qs;
        QTest::newRow("metadata without info") << noInfoHash << QByteArray("d7:comment1:ce") << u"Cannot parse torrent info: "_qs;
        // A folder can exist under the file's name but cannot be read as a file, which gives a
        // read error that does not depend on permissions.
        QTest::newRow("metadata unreadable") << noInfoHash << QByteArray("folder") << u"Cannot read file "_qs;
        // the engine refuses this file tree without an error code
        QTest::newRow("metadata refused silently") << noInfoHash
            << QByteArray("d4:infod9:file treed1:ad0:leee12:meta versioni2e4:name1:x12:piece lengthi16384eee")
            << u"Cannot parse torrent info: failed to parse files from torrent file"_qs;
    }

    // A metadata file that does not parse beside a resume file that names
    // the torrent: it loads without metadata, to fetch it from peers again,
    // and the load tells why; the records beside it load whole.
    void damagedMetadataLoadsWithoutIt_data()
    {
        // The same kinds of damage fail the load when the resume file has no info-hash. Here it
        // has one, so each row expects a successful load plus the given text in the entry's damage
        // field.
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("damage");
        QTest::newRow("not bencode") << QByteArray("d4:infod4:name") << u"Cannot parse torrent info: "_qs;
        QTest::newRow("root is a list") << QByteArray("le") << u"Cannot parse torrent info: invalid format"_qs;
        QTest::newRow("no torrent") << QByteArray("d7:comment1:ce") << u"Cannot parse torrent info: "_qs;
        QTest::newRow("refused silently")
            << QByteArray("d4:infod9:file treed1:ad0:leee12:meta versioni2e4:name1:x12:piece lengthi16384eee")
            << u"Cannot parse torrent info: failed to parse files from torrent file"_qs;
    }

    void damagedMetadataLoadsWithoutIt()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(QString, damage);

        QTemporaryDir tmp;
        const QString damagedId = u"00000000000000000000000000000000000000aa"_qs;
        const QString goodId = u"00000000000000000000000000000000000000bb"_qs;
        // The 20 letters are the raw bytes of the hash and do not match the file name. That is
        // fine for this test, because the id used for loading and listing comes from the file
        // name.
        writeAll(tmp.path() + u'/' + damagedId + u".fastresume", "d8:fWh-name4:kept9:info-hash20:aaaaaaaaaaaaaaaaaaaae");
        writeAll(tmp.path() + u'/' + damagedId + u".torrent", metadata);
        writeAll(tmp.path() + u'/' + goodId + u".fastresume", "d9:info-hash20:bbbbbbbbbbbbbbbbbbbbe");

        BencodeResumeDataStorage storage {Path(tmp.path())};
        const auto loaded = storage.load(TorrentID::fromString(damagedId));
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error()));
        // The record arrives without metadata but with its other fields intact, so a damaged
        // .torrent costs no settings.
        QVERIFY(!loaded.value().ltAddTorrentParams.ti);
        QCOMPARE(loaded.value().name, u"kept"_qs);

        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(entries.size(), 2);
        // Entries are told apart by id, so the test does not depend on the order of the listing.
        // The intact record must have an empty damage text, which shows that damage is reported
        // for the affected record alone.
        for (const ResumeDataEntry &entry : entries)
        {
            QVERIFY(entry.result);
            if (entry.torrentID.toString() == damagedId)
            {
                QVERIFY2(entry.damage.startsWith(damage), qPrintable(entry.damage));
                QCOMPARE(entry.name, u"kept"_qs);
            }
            else
            {
                QVERIFY(entry.damage.isEmpty());
            }
        }
    }

    void unreadableRecordsGiveTheirError()
    {
        QFETCH(QByteArray, resume);
        QFETCH(QByteArray, metadata);
        QFETCH(QString, errorStart);

        QTemporaryDir tmp;
        const QString idText = u"00000000000000000000000000000000000000aa"_qs;
        writeAll(tmp.path() + u'/' + idText + u".fastresume", resume);
        const QString metadataPath = tmp.path() + u'/' + idText + u".torrent";
        // "folder" and "none" are markers from the data table; other values are written out as the
        // content of the metadata file.
        if (metadata == "folder")
            QVERIFY(QDir().mkpath(metadataPath));
        else if (metadata != "none")
            writeAll(metadataPath, metadata);

        BencodeResumeDataStorage storage {Path(tmp.path())};
        const auto loaded = storage.load(TorrentID::fromString(idText));
        QVERIFY(!loaded);
        QVERIFY2(loaded.error().startsWith(errorStart), qPrintable(loaded.error()));
        // The table cannot contain the path of the temporary folder, so the message is checked for
        // the full file name here.
        if (metadata == "folder")
            QVERIFY(loaded.error().startsWith(u"Cannot read file %1: "_qs.arg(metadataPath)));
    }

    void metadataFileAloneMakesRecordValid()
    {
        QTemporaryDir tmp;
        // The content files go to tmp/content and the store uses tmp/store, so the two do not mix.
        const std::shared_ptr<lt::torrent_info> info = makeMetadata(tmp.path(), lt::create_torrent::v1_only);
        const QString idText = TorrentID::fromInfoHash(InfoHash(info->info_hashes())).toString();
        const QString folder = tmp.path() + u"/store"_qs;
        QVERIFY(QDir().mkpath(folder));
        writeAll(folder + u'/' + idText + u".fastresume", "d8:fWh-name1:xe");
        lt::entry metadata;
        // Only the info dictionary is written, without creator or comment. Decoding and encoding
        // it again has to reproduce the same bytes, because the hash compared at the end is
        // computed over them.
        metadata["info"] = lt::bdecode(info->info_section());
        writeAll(folder + u'/' + idText + u".torrent", bencoded(metadata));

        BencodeResumeDataStorage storage {Path(folder)};
        const auto loaded = storage.load(TorrentID::fromString(idText));
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error()));
        QVERIFY(loaded.value().ltAddTorrentParams.ti);
        QVERIFY(loaded.value().ltAddTorrentParams.ti->info_hashes() == info->info_hashes());
    }

    void missingRecordCannotBeRead()
    {
        QTemporaryDir tmp;
        // The store opens normally on an empty folder; asking for an unknown id is an ordinary
        // error result that names the expected file.
        BencodeResumeDataStorage storage {Path(tmp.path())};
        const QString idText = u"00000000000000000000000000000000000000bb"_qs;
        const auto loaded = storage.load(TorrentID::fromString(idText));
        QVERIFY(!loaded);
        QVERIFY(loaded.error().startsWith(u"Cannot read file %1/%2.fastresume: "_qs.arg(tmp.path(), idText)));
    }

    void oneCorruptRecordAmongAThousand()
    {
        QTemporaryDir tmp;
        QList<TorrentID> ids;
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            for (int i = 0; i < 1000; ++i)
            {
                // Numbering from 1000 gives a thousand distinct ids, and the running index as the
                // name lets the final loop match each result to its position.
                const StoredTorrentParams params = magnetRecord(1000 + i, QString::number(i));
                ids.append(idOf(params));
                storage.store(ids.last(), params);
            }
            // Saving the queue fixes the order of the later listing, so the results can be
            // compared by index.
            storage.saveQueue(ids);
        }
        const TorrentID corrupt = ids[617];
        // The dictionary lacks its closing "e", so the parser runs off the end. The write comes
        // after the first store is gone, which keeps a queued write from replacing the broken
        // file.
        writeAll(tmp.path() + u'/' + corrupt.toString() + u".fastresume", "d8:fWh-name3:abc");

        BencodeResumeDataStorage storage {Path(tmp.path())};
        // The spy must be connected before loading starts, or the signal is missed. It has to
        // arrive once and carry all the ids in queue order, including the one that will fail.
        QSignalSpy started {&storage, &BitTorrent::ResumeDataStorage::loadStarted};
        const QList<ResumeDataEntry> entries = loadEverything(storage);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).value<QList<TorrentID>>(), ids);
        QCOMPARE(entries.size(), 1000);
        // A failed record keeps its place as an entry with an error, so 1000 files give 1000
        // entries and the neighbours stay in order.
        for (int i = 0; i < 1000; ++i)
        {
            QCOMPARE(entries[i].torrentID, ids[i]);
            if (i == 617)
            {
                QVERIFY(!entries[i].result);
                QVERIFY2(entries[i].result.error().startsWith(u"Cannot parse resume data: "_qs), qPrintable(entries[i].result.error()));
            }
            else
            {
                QVERIFY(entries[i].result);
                QCOMPARE(entries[i].result.value().name, QString::number(i));
            }
        }
    }

    void folderListing_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("registered");

        const QString a = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_qs;
        // Of these five files only the first counts as a record. The others have a name that is
        // not hex, a hash of the wrong length, a metadata file's ending, or extra text after the
        // ending.
        QTest::newRow("hex names only") << QStringList {a + u".fastresume", u"notahash.fastresume"_qs
            , u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.fastresume"_qs, a + u".torrent", a + u".fastresume.tmp"}
            << QStringList {a};
        // A name in upper case is accepted and leads to the same id as its lower-case spelling.
        QTest::newRow("upper case") << QStringList {u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.fastresume"_qs}
            << QStringList {u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_qs};
    }

    void folderListing()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, registered);
        QTemporaryDir tmp;
        for (const QString &file : files)
            writeAll(tmp.path() + u'/' + file, "d9:info-hash20:aaaaaaaaaaaaaaaaaaaae");
        // A folder with a perfectly valid record name is added in each row and must not be listed.
        QVERIFY(QDir().mkpath(tmp.path() + u"/cccccccccccccccccccccccccccccccccccccccc.fastresume"));

        BencodeResumeDataStorage storage {Path(tmp.path())};
        QList<TorrentID> expected;
        for (const QString &id : registered)
            expected.append(TorrentID::fromString(id));
        QCOMPARE(storage.storedTorrents(), expected);
    }

    void missingFolderIsCreatedOrRefused()
    {
        QTemporaryDir tmp;
        const QString nested = tmp.path() + u"/one/two/BT_backup"_qs;
        {
            // Opening the store is enough to create the folder together with its missing parents,
            // and the new store is empty.
            BencodeResumeDataStorage storage {Path(nested)};
            QVERIFY(QFileInfo(nested).isDir());
            QVERIFY(storage.storedTorrents().isEmpty());
        }

        // A plain file stands where a parent folder would have to be, so creating the path fails
        // whatever the permissions are.
        writeAll(tmp.path() + u"/plainfile"_qs, "x");
        const QString impossible = tmp.path() + u"/plainfile/BT_backup"_qs;
        try
        {
            // The failure surfaces as a RuntimeError from the constructor, so no half-opened store
            // is left to use. Reaching the next line is the test failure.
            BencodeResumeDataStorage storage {Path(impossible)};
            QFAIL("no exception");
        }
        catch (const RuntimeError &err)
        {
            QCOMPARE(err.message(), u"Cannot create torrent resume folder: \"%1\""_qs.arg(impossible));
        }
    }

    void queueFileOrdersTheList_data()
    {
        // The four stored ids are the letters A to D, each repeated 40 times, which works because
        // these letters are hex digits. Only the ids named in the queue have a defined place; the
        // rest follow in an order the test leaves open.
        QTest::addColumn<QByteArray>("queue");  // letters stand for the ids, '-' for an empty line, '?' for junk
        QTest::addColumn<QString>("front");     // the ids expected first, in order

        QTest::newRow("B then A") << QByteArray("BA") << u"BA"_qs;
        QTest::newRow("only C") << QByteArray("C") << u"C"_qs;
        QTest::newRow("all, reversed") << QByteArray("DCBA") << u"DCBA"_qs;
        QTest::newRow("empty line is skipped") << QByteArray("B-A") << u"BA"_qs;
        QTest::newRow("leading empty lines") << QByteArray("--C-D") << u"CD"_qs;
        // The first mention decides the position and later ones are ignored, so "BBA" gives B, A.
        QTest::newRow("named twice") << QByteArray("BBA") << u"BA"_qs;
        // X stands for a valid id that has no record in the folder. Like the junk line, it is
        // skipped without ending the list.
        QTest::newRow("unknown id and junk") << QByteArray("XB?A") << u"BA"_qs;
        QTest::newRow("upper case and spaces") << QByteArray("cb") << u"CB"_qs;
        QTest::newRow("empty file") << QByteArray("") << QString();
    }

    void queueFileOrdersTheList()
    {
        QFETCH(QByteArray, queue);
        QFETCH(QString, front);

        QTemporaryDir tmp;
        const auto idText = [](const char letter) { return QString(40, QChar::fromLatin1(letter).toLower()); };
        for (const char letter : QByteArray("ABCD"))
            writeAll(tmp.path() + u'/' + idText(letter) + u".fastresume", "d9:info-hash20:aaaaaaaaaaaaaaaaaaaae");

        // Builds the queue text line by line. "XB?A" becomes forty times 'e', forty times 'b',
        // "not an id" and forty times 'a', each on its own line. Lower-case letters produce an
        // upper-case id with spaces around it and a Windows line ending, which must still be
        // recognised.
        QByteArray text;
        for (const char letter : queue)
        {
            if (letter == '-')
                text += "\n";
            else if (letter == '?')
                text += "not an id\n";
            else if (letter == 'X')
                text += idText('e').toLatin1() + "\n";
            else if ((letter >= 'a') && (letter <= 'z'))
                text += "  " + idText(letter).toUpper().toLatin1() + " \r\n";
            else
                text += idText(letter).toLatin1() + "\n";
        }
        writeAll(tmp.path() + u"/queue"_qs, text);

        BencodeResumeDataStorage storage {Path(tmp.path())};
        const QList<TorrentID> order = storage.storedTorrents();
        // Holds for each row: the queue orders the torrents but does not decide which ones are
        // listed, so records it leaves out still appear.
        QCOMPARE(order.size(), 4);
        for (int i = 0; i < front.size(); ++i)
            QCOMPARE(order[i], TorrentID::fromString(idText(front[i].toLatin1())));
        // Collected in a set to show that the four entries are four different ids, so an id named
        // in the queue is not listed a second time.
        QSet<QString> all;
        for (const TorrentID &id : order)
            all.insert(id.toString());
        QCOMPARE(all.size(), 4);
    }

    void savedQueueIsReadBack()
    {
        QTemporaryDir tmp;
        const QString a = QString(40, u'a');
        const QString b = QString(40, u'b');
        const QString c = QString(40, u'c');
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            // The ids need records on disk, because the queue can only order torrents that exist.
            for (const QString &id : {a, b, c})
            {
                StoredTorrentParams params;
                params.ltAddTorrentParams.info_hashes.v1 = TorrentID::fromString(id).toNative();
                storage.store(TorrentID::fromString(id), params);
            }
            storage.saveQueue({});
        }
        QCOMPARE(readAll(tmp.path() + u"/queue"_qs), QByteArray());

        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            // The default-constructed id in the middle stands for a position without a torrent. It
            // is written as an empty line, so the positions after it keep their numbers.
            storage.saveQueue({TorrentID::fromString(c), TorrentID::fromString(a), TorrentID(), TorrentID::fromString(b)});
        }
        QCOMPARE(readAll(tmp.path() + u"/queue"_qs), (c + u'\n' + a + u"\n\n" + b + u'\n').toLatin1());

        // The position no torrent held does not end the list.
        BencodeResumeDataStorage storage {Path(tmp.path())};
        QCOMPARE(storage.storedTorrents(), (QList<TorrentID> {TorrentID::fromString(c), TorrentID::fromString(a), TorrentID::fromString(b)}));
    }

    void unreadableQueueIsReportedAndIgnored()
    {
        // Root can read a file whatever its permissions are, so the failure can only be provoked
        // as another user, and switching to one takes root in the first place.
        if (!FcoreTest::isRoot())
            QSKIP("needs root to run the reader as an unprivileged user");
        QTemporaryDir tmp;
        // Temporary folders are private to their owner. The child runs as someone else and needs
        // to list and enter this one.
        QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther));
        for (const char letter : QByteArray("ab"))
        {
            const QString file = tmp.path() + u'/' + QString(40, QChar::fromLatin1(letter)) + u".fastresume";
            writeAll(file, "d9:info-hash20:aaaaaaaaaaaaaaaaaaaae");
        }
        writeAll(tmp.path() + u"/queue"_qs, QString(40, u'b').toLatin1() + "\n");
        // Leaves no read permission for other users, while the records beside it stay as they
        // were.
        QVERIFY(QFile::setPermissions(tmp.path() + u"/queue"_qs, QFile::WriteOwner));

        const FcoreTest::ChildResult result = FcoreTest::runSelf({QUEUE_READER_ARG, tmp.path()}
            , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
        QVERIFY2(result.finished && (result.exitCode == 0), result.err.constData());
        // Both records are still listed although the queue could not be read: losing the order
        // costs a warning, not the torrents.
        QCOMPARE(result.out, QByteArray("2 warned\n"));
    }

    void profileRelativePathsAreStoredRelative()
    {
        QTemporaryDir tmp;
        // Runs in a child process, so the profile it creates cannot influence how the other tests
        // store their paths.
        const FcoreTest::ChildResult result = FcoreTest::runSelf({RELATIVE_PROFILE_ARG, tmp.path()});
        QVERIFY2(result.finished && (result.exitCode == 0), result.err.constData());
        const QByteArray root = tmp.path().toUtf8();
        // the profile folder is one below the root
        QCOMPARE(result.out, QByteArray("../downloads/engine|../downloads/save|../downloads/temp\n"
            + root + "/downloads/engine|" + root + "/downloads/save|" + root + "/downloads/temp\n"));
    }

    void destructorCarriesOutEveryQueuedWrite()
    {
        QTemporaryDir tmp;
        QList<TorrentID> ids;
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            // Each id is written twice, and the names "first" and "second" show which write came
            // last. The operations must take effect in the order they were queued, or an older
            // record could overwrite a newer one or bring back a removed one.
            for (int i = 0; i < 300; ++i)
            {
                const StoredTorrentParams params = magnetRecord(5000 + i, u"first %1"_qs.arg(i));
                ids.append(idOf(params));
                storage.store(ids.last(), params);
            }
            for (int i = 0; i < 300; ++i)
            {
                const StoredTorrentParams params = magnetRecord(5000 + i, u"second %1"_qs.arg(i));
                storage.store(ids[i], params);
            }
            // Removes indexes 0, 3, 6 and so on up to 297, which is 100 of the 300 records.
            for (int i = 0; i < 300; i += 3)
                storage.remove(ids[i]);
            // The saved queue still names the removed ids. Reading it back must skip them and keep
            // the other 200 in order.
            storage.saveQueue(ids);
            // destroyed at once, with most writes still queued
        }

        BencodeResumeDataStorage storage {Path(tmp.path())};
        QList<TorrentID> kept;
        for (int i = 0; i < 300; ++i)
        {
            if ((i % 3) != 0)
                kept.append(ids[i]);
        }
        QCOMPARE(storage.storedTorrents(), kept);
        for (int i = 0; i < 300; ++i)
        {
            // A removed record fails to load, and a surviving one must carry the name from its
            // second write.
            const auto loaded = storage.load(ids[i]);
            QCOMPARE(static_cast<bool>(loaded), (i % 3) != 0);
            if (loaded)
                QCOMPARE(loaded.value().name, u"second %1"_qs.arg(i));
        }
    }

    void rekeyStoresNewBeforeRemovingOld()
    {
        QTemporaryDir tmp;
        const StoredTorrentParams hybrid = fullRecord(Kind::Hybrid, tmp.path());
        // A hybrid torrent can be known by two ids. The check below makes sure they differ, as
        // otherwise the remove would delete the record just stored.
        const TorrentID idV2 = idOf(hybrid);
        const TorrentID idV1 = TorrentID::fromSHA1Digest(SHA1Digest(hybrid.ltAddTorrentParams.ti->info_hashes().v1));
        QVERIFY(idV1 != idV2);
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(idV1, hybrid);
        }
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            // The order matters: operations run in sequence, so the new record is on disk before
            // the old one goes, and an interruption in between leaves two copies rather than none.
            storage.store(idV2, hybrid);
            storage.remove(idV1);
        }
        BencodeResumeDataStorage storage {Path(tmp.path())};
        QCOMPARE(storage.storedTorrents(), QList<TorrentID>({idV2}));
        // Removing a record has to take its metadata file along with its resume file.
        QVERIFY(!QFile::exists(tmp.path() + u'/' + idV1.toString() + u".torrent"));
        QVERIFY(storage.load(idV2));
    }

    void recordWithoutMetadataKeepsStoredMetadata()
    {
        QTemporaryDir tmp;
        StoredTorrentParams params = fullRecord(Kind::V1, tmp.path());
        const TorrentID id = idOf(params);
        const QString metadataFile = tmp.path() + u'/' + id.toString() + u".torrent";
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
        }
        const QByteArray metadataBefore = readAll(metadataFile);
        QVERIFY(!metadataBefore.isEmpty());

        // The id was taken earlier, and the hashes remain in info_hashes, so the record still
        // describes the same torrent.
        params.ltAddTorrentParams.ti.reset();
        params.name = u"renamed"_qs;
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
        }
        // Storing without metadata leaves the .torrent file untouched, byte for byte; it is not
        // read as a request to delete it. The load below therefore still finds the metadata beside
        // the new name.
        QCOMPARE(readAll(metadataFile), metadataBefore);
        BencodeResumeDataStorage storage {Path(tmp.path())};
        const auto loaded = storage.load(id);
        QVERIFY(loaded);
        QCOMPARE(loaded.value().name, u"renamed"_qs);
        QVERIFY(loaded.value().ltAddTorrentParams.ti);
    }

    void failedMetadataWriteKeepsOldResumeFile()
    {
        QTemporaryDir tmp;
        StoredTorrentParams params = fullRecord(Kind::V1, tmp.path());
        const TorrentID id = idOf(params);
        const QString folder = tmp.path() + u"/store"_qs;
        const QString resumeFile = folder + u'/' + id.toString() + u".fastresume";
        const QString metadataFile = folder + u'/' + id.toString() + u".torrent";
        {
            BencodeResumeDataStorage storage {Path(folder)};
            // Stored as a magnet first, so a resume file exists but no .torrent file does, and the
            // folder created below can take that name.
            StoredTorrentParams magnet = params;
            magnet.ltAddTorrentParams.ti.reset();
            storage.store(id, magnet);
        }
        const QByteArray resumeBefore = readAll(resumeFile);
        QVERIFY(!resumeBefore.isEmpty());
        // A folder in place of the metadata file cannot be replaced.
        QVERIFY(QDir().mkpath(metadataFile));

        const int logId = lastLogId();
        {
            BencodeResumeDataStorage storage {Path(folder)};
            storage.store(id, params);
        }
        // If the metadata cannot be saved, the resume file from before has to remain as it was.
        // The log line must name the metadata file, which shows that this write was the one to
        // fail.
        QCOMPARE(readAll(resumeFile), resumeBefore);
        QVERIFY(loggedSince(logId, Log::CRITICAL, u"Couldn't save torrent metadata to '%1'. Error: "_qs.arg(metadataFile)));
    }

    void staleTemporaryCopiesAreCleared()
    {
        QTemporaryDir tmp;
        const QString id = QString(40, u'e');
        // The leftovers carry a final name followed by a dot and six letters or digits. Names that
        // merely look similar, such as the one ending in ".bak", must survive along with the real
        // files.
        const QStringList stale {id + u".fastresume.Ab3dEf"_qs, id + u".torrent.x9Y8z7"_qs, u"queue.QwErTy"_qs};
        const QStringList kept {id + u".fastresume"_qs, u"queue"_qs, u"notes.txt"_qs, id + u".fastresume.bak"_qs};
        // The content is the same small dictionary throughout, since cleaning up goes by name.
        for (const QString &name : (stale + kept))
            writeAll(tmp.path() + u'/' + name, "d1:ai1ee");
        {
            // Opening the store is enough: nothing is stored or loaded here, so the cleanup
            // belongs to construction or destruction.
            const BencodeResumeDataStorage storage {Path(tmp.path())};
        }
        for (const QString &name : stale)
            QVERIFY2(!QFile::exists(tmp.path() + u'/' + name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(tmp.path() + u'/' + name), qPrintable(name));
    }

    void failedWritesAreLogged()
    {
        QTemporaryDir tmp;
        const TorrentID id = TorrentID::fromString(QString(40, u'd'));
        const QString resumeFile = tmp.path() + u'/' + id.toString() + u".fastresume";
        const QString queueFile = tmp.path() + u"/queue"_qs;
        // A folder with something inside takes each target name, so the files cannot be put in
        // place and both kinds of write fail. The inner folder keeps it from being replaced as an
        // empty one could be.
        QVERIFY(QDir().mkpath(resumeFile + u"/x"));
        QVERIFY(QDir().mkpath(queueFile + u"/x"));

        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes.v1 = id.toNative();

        // A store reports the first of a run of failed writes: each kind
        // on a store of its own.
        int logId = lastLogId();
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
        }
        QVERIFY(loggedSince(logId, Log::CRITICAL, u"Couldn't save torrent resume data to '%1'. Error: "_qs.arg(resumeFile)));
        logId = lastLogId();
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.saveQueue({id});
        }
        QVERIFY(loggedSince(logId, Log::CRITICAL, u"Couldn't save data to '%1'. Error: "_qs.arg(queueFile)));

        // more failures while the store keeps failing add no line
        logId = lastLogId();
        {
            BencodeResumeDataStorage storage {Path(tmp.path())};
            storage.store(id, params);
            storage.saveQueue({id});
            storage.store(id, params);
        }
        // Three writes fail in a row on one store, two records and a queue, and together they may
        // add a single critical line. This keeps a full disk from flooding the log.
        QCOMPARE(countLoggedSince(logId, Log::CRITICAL), 1);
    }

    void killedWriterNeverLeavesATruncatedFile()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.path() + u"/BT_backup"_qs;
        int highestGeneration = 0;
        // Four rounds on the same folder, so a later writer also starts from whatever the previous
        // kill left behind.
        for (const int delayMs : {30, 120, 250, 500})
        {
            // Each writer starts above the highest generation found so far, so an older number in
            // a file means its last rewrite had not happened yet, not that a counter restarted.
            const int firstGeneration = highestGeneration + 1;
            QProcess writer;
            writer.setStandardInputFile(QProcess::nullDevice());
            // Errors of the child go to the test's own output, while its standard output stays
            // readable for the "ready" line.
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {WRITER_ARG, folder, QString::number(firstGeneration)});
            QVERIFY(writer.waitForStarted(10000));
            // Also stops waiting when the writer dies early, so a crash shows up in the next
            // comparison and not after a minute.
            QVERIFY(QTest::qWaitFor([&] { return writer.canReadLine() || (writer.state() != QProcess::Running); }, 60000));
            QCOMPARE(writer.readLine(), QByteArray("ready\n"));
            // the kill lands at a different point of the writes each round
            QTest::qWait(delayMs);
            writer.kill();  // SIGKILL
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            BencodeResumeDataStorage storage {Path(folder)};
            // The first generation was complete before the kill, so each record must exist
            // whatever the kill interrupted: a rewrite may leave the old version or the new one,
            // but no gap.
            QCOMPARE(storage.storedTorrents().size(), WRITER_TORRENTS);
            for (int i = 0; i < WRITER_TORRENTS; ++i)
            {
                // Has to match the id computed in runWriter(). idOf() would not do, because the
                // records share one metadata object.
                const TorrentID id = TorrentID::fromSHA1Digest(SHA1Digest(sha1Of(i + 1)));
                const auto loaded = storage.load(id);
                QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error()));
                const StoredTorrentParams &params = loaded.value();
                QVERIFY(params.ltAddTorrentParams.ti && params.ltAddTorrentParams.ti->is_valid());
                QVERIFY(params.name.startsWith(u"gen "_qs));
                // Skips the four characters of "gen ", so "gen 12" gives 12. Different records may
                // be at different generations, since the kill can land in the middle of a round.
                const int generation = params.name.mid(4).toInt();
                QVERIFY(generation >= 1);
                highestGeneration = std::max(highestGeneration, generation);
                // every part of the file belongs to one write
                QCOMPARE(params.ltAddTorrentParams.trackers.size(), std::size_t(3000));
                // The name says which generation wrote the file, and each of the 3000 trackers
                // must end the same way. For generation 12 the ending is "?g=12", so a file pieced
                // together from two writes would be caught.
                const std::string suffix = "?g=" + std::to_string(generation);
                for (const std::string &tracker : params.ltAddTorrentParams.trackers)
                    QVERIFY(tracker.size() > suffix.size() && tracker.compare(tracker.size() - suffix.size(), suffix.size(), suffix) == 0);
            }
        }
        // Each round completes at least its first generation, which alone brings the number to 4.
        // Anything higher proves that at least one writer was already rewriting existing files
        // before its kill.
        QVERIFY(highestGeneration > 4);
    }
};

int main(int argc, char *argv[])
{
    // The application object comes first, since the argument list, the child processes and the
    // waiting in the tests depend on it.
    QCoreApplication app {argc, argv};
    const QStringList args = QCoreApplication::arguments();
    // A child role needs its exact argument count as well as its name: the writer takes a folder
    // and a first generation, the other two just a folder. Anything else falls through to Qt Test,
    // so its usual options keep working.
    if ((args.size() == 4) && (args[1] == WRITER_ARG))
        return runWriter(args[2], args[3].toInt());
    if ((args.size() == 3) && (args[1] == QUEUE_READER_ARG))
        return runQueueReader(args[2]);
    if ((args.size() == 3) && (args[1] == RELATIVE_PROFILE_ARG))
        return runRelativeProfile(args[2]);

    TestBencodeResumeDataStorage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bencoderesumedatastorage.moc"
