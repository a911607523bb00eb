// Resume data: one row of the database store's "torrents.db", read back at
// start-up (and possibly left damaged by another program or a bad disk).
//
// Input: the "libtorrent_resume_data" blob, optionally followed by
// METADATA_MARK and the "metadata" blob.

#include <QCoreApplication>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <libtorrent/torrent_info.hpp>

#include "resumestore/dbresumedatastorage.h"
#include "torrent/torrentid.h"

#include "fuzzsupport.h"

namespace
{
    // Overwrites two blob columns of a single stored row with the input, then loads that torrent
    // back through the storage. The row is made once, at start, and later inputs update it over a
    // second connection. The load must end in an error text or in parameters whose metadata, if
    // present, is valid.
    const QByteArray METADATA_MARK = QByteArrayLiteral("\n#metadata#\n");
    const QString ID_TEXT = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString WRITER = QStringLiteral("fuzz-writer");

    struct Store
    {
        Store()
            : storage {Path(folder.filePath(QStringLiteral("torrents.db")))}
        {
            BitTorrent::StoredTorrentParams params;
            params.ltAddTorrentParams.info_hashes.v1 = BitTorrent::TorrentID::fromString(ID_TEXT).toNative();
            storage.store(BitTorrent::TorrentID::fromString(ID_TEXT), params);
            // The write is queued, so wait for it here: the updates need the row to exist already.
            QSemaphore written;
            storage.afterQueuedWrites([&written](bool) { written.release(); });
            written.acquire();

            // The handle is local, but the connection stays registered under its name, where each
            // input finds it again.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), WRITER);
            db.setDatabaseName(folder.filePath(QStringLiteral("torrents.db")));
            FUZZ_CHECK(db.open());
            QSqlQuery query {db};
            FUZZ_CHECK(query.exec(QStringLiteral("PRAGMA synchronous = OFF")));
        }

        // Declared before the storage, so the path exists when the storage is built and is removed
        // only after the storage is gone.
        QTemporaryDir folder;
        BitTorrent::DBResumeDataStorage storage;
    };

    Store *store = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_resumedb");
    // Built here rather than at namespace level, because Qt's SQL drivers need the application
    // started first.
    static Store theStore;
    store = &theStore;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype mark = input.indexOf(METADATA_MARK);
    const QByteArray resumeData = (mark < 0) ? input : input.left(mark);
    // Without a mark the column becomes NULL; a mark at the very end gives an empty blob instead.
    const QVariant metadata = (mark < 0) ? QVariant() : QVariant(input.mid(mark + METADATA_MARK.size()));

    QSqlQuery query {QSqlDatabase::database(WRITER)};
    // Resume data bound as NULL is stored as an empty blob, whereas the metadata may stay NULL.
    FUZZ_CHECK(query.prepare(QStringLiteral("UPDATE `torrents` SET `libtorrent_resume_data` = ifnull(:resume, x''), `metadata` = :metadata"
        " WHERE `torrent_id` = :id")));
    query.bindValue(QStringLiteral(":resume"), resumeData);
    query.bindValue(QStringLiteral(":metadata"), metadata);
    query.bindValue(QStringLiteral(":id"), ID_TEXT);
    FUZZ_CHECK(query.exec());
    FUZZ_CHECK(query.numRowsAffected() == 1);

    const BitTorrent::ResumeDataReadResult result = store->storage.load(BitTorrent::TorrentID::fromString(ID_TEXT));
    if (!result)
    {
        FUZZ_CHECK(!result.error().isEmpty());
        return 0;
    }

    // Accepted metadata must be usable by the engine.
    const lt::add_torrent_params &params = result.value().ltAddTorrentParams;
    FUZZ_CHECK(!params.ti || params.ti->is_valid());
    return 0;
}
