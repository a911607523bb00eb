/*
 * Keeps torrent resume records in an SQLite database, one row per torrent, beside a meta table
 * that carries the schema version. The constructor opens the file, creates or upgrades the schema,
 * then starts a worker thread with its own connection. Calls that write copy their arguments,
 * queue them to that worker and return at once, so writes happen in call order and failures go to
 * the failed-write list rather than to the caller. Reads run on the caller's connection or, for a
 * bulk load, on a temporary one, and rows are decoded by one shared routine. The read-write lock
 * is shared by the worker, the schema code and the bulk load, so a load and a write never overlap.
 */
#include "dbresumedatastorage.h"

#include <exception>
#include <iterator>
#include <utility>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QReadLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>
#include <QWriteLocker>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "failedresumewrites.h"

namespace
{
    // Qt allows a connection to be used only on the thread that opened it, and finds it by a
    // process-wide name. The main object, the worker, the bulk load and the file probe therefore
    // each have a name of their own.
    const QString DB_CONNECTION_NAME = u"ResumeDataStorage"_qs;
    const QString WORKER_CONNECTION_NAME = u"ResumeDataStorageWorker"_qs;
    const QString LOAD_CONNECTION_NAME = u"ResumeDataStorageLoadAll"_qs;
    const QString PROBE_CONNECTION_NAME = u"ResumeDataStorageProbe"_qs;
    const QString SQL_DRIVER = u"QSQLITE"_qs;

    // Written into new files by createSchema() and compared with the stored number on opening.
    // Raising it calls for a matching step in upgradeSchema() and the same column in
    // createSchema(), because a new file gets this number straight away and never passes through
    // the upgrade.
    const int DB_VERSION = 3;
    const QString DB_TABLE_META = u"meta"_qs;
    const QString DB_TABLE_TORRENTS = u"torrents"_qs;
    const QString META_VERSION = u"version"_qs;

    // Starting capacities in bytes (262144 and 524288) that spare the byte-by-byte bencode output
    // repeated reallocation. They are not limits: a larger record makes the array grow.
    const int RESUME_DATA_RESERVE = 256 * 1024;
    const int METADATA_RESERVE = 512 * 1024;

    // Holds a column's name together with its bind placeholder, so that the statement text and the
    // later bindValue() calls cannot drift apart.
    struct Column
    {
        QString name;
        QString placeholder;
    };

    // "name" gives the pair "name" and ":name". The colon is part of the placeholder, as
    // bindValue() looks it up in that form.
    Column makeColumn(const char *name)
    {
        const QString columnName = QString::fromLatin1(name);
        return {columnName, (u':' + columnName)};
    }

    const Column DB_COLUMN_ID = makeColumn("id");
    const Column DB_COLUMN_TORRENT_ID = makeColumn("torrent_id");
    const Column DB_COLUMN_QUEUE_POSITION = makeColumn("queue_position");
    const Column DB_COLUMN_NAME = makeColumn("name");
    const Column DB_COLUMN_CATEGORY = makeColumn("category");
    const Column DB_COLUMN_TAGS = makeColumn("tags");
    const Column DB_COLUMN_TARGET_SAVE_PATH = makeColumn("target_save_path");
    const Column DB_COLUMN_DOWNLOAD_PATH = makeColumn("download_path");
    const Column DB_COLUMN_CONTENT_LAYOUT = makeColumn("content_layout");
    const Column DB_COLUMN_RATIO_LIMIT = makeColumn("ratio_limit");
    const Column DB_COLUMN_SEEDING_TIME_LIMIT = makeColumn("seeding_time_limit");
    const Column DB_COLUMN_HAS_OUTER_PIECES_PRIORITY = makeColumn("has_outer_pieces_priority");
    const Column DB_COLUMN_HAS_SEED_STATUS = makeColumn("has_seed_status");
    const Column DB_COLUMN_OPERATING_MODE = makeColumn("operating_mode");
    const Column DB_COLUMN_STOPPED = makeColumn("stopped");
    const Column DB_COLUMN_STOP_CONDITION = makeColumn("stop_condition");
    const Column DB_COLUMN_RESUMEDATA = makeColumn("libtorrent_resume_data");
    const Column DB_COLUMN_METADATA = makeColumn("metadata");
    const Column DB_COLUMN_VALUE = makeColumn("value");

    // SQLite reads backticks as identifier quotes. An unknown column in them is an error, whereas
    // in double quotes it could be taken for a string; the checks that detect a missing column by
    // a failing SELECT depend on that.
    QString quotedName(const QString &name)
    {
        return u'`' + name + u'`';
    }

    QString quotedNames(const QList<Column> &columns)
    {
        QStringList names;
        names.reserve(columns.size());
        for (const Column &column : columns)
            names.append(quotedName(column.name));
        return names.join(u',');
    }

    // Keeps the order of the given list, as quotedNames() does. The INSERT and the UPDATE match
    // names to values by position, so both must be given the same list.
    QString placeholders(const QList<Column> &columns)
    {
        QStringList names;
        names.reserve(columns.size());
        for (const Column &column : columns)
            names.append(column.placeholder);
        return names.join(u',');
    }

    QString makeCreateTableStatement(const QString &tableName, const QStringList &definitions)
    {
        return u"CREATE TABLE %1 (%2)"_qs.arg(quotedName(tableName), definitions.join(u','));
    }

    QString makeColumnDefinition(const Column &column, const QString &definition)
    {
        return u"%1 %2"_qs.arg(quotedName(column.name), definition);
    }

    QString makeInsertStatement(const QString &tableName, const QList<Column> &columns)
    {
        return u"INSERT INTO %1 (%2) VALUES (%3)"_qs.arg(quotedName(tableName), quotedNames(columns), placeholders(columns));
    }

    // Appended to an INSERT, hence the leading space. For torrent_id and name it yields " ON
    // CONFLICT (`torrent_id`) DO UPDATE SET (`torrent_id`,`name`) = (:torrent_id,:name)". The
    // placeholders repeat those of the INSERT, so one bound value serves both halves. Columns left
    // out of the list keep their stored value when the row already exists.
    QString makeOnConflictUpdateStatement(const Column &constraint, const QList<Column> &columns)
    {
        return u" ON CONFLICT (%1) DO UPDATE SET (%2) = (%3)"_qs.arg(quotedName(constraint.name), quotedNames(columns), placeholders(columns));
    }

    QString errorText(const QSqlQuery &query)
    {
        return query.lastError().text();
    }

    // Rolls an open transaction back unless it was committed.
    class TransactionGuard
    {
    public:
        // Create it only after transaction() has succeeded, since the destructor rolls back
        // whatever is open on this connection. It holds a reference, so the database handle must
        // be declared before it.
        explicit TransactionGuard(QSqlDatabase &db) : m_db {db} {}
        ~TransactionGuard()
        {
            if (!m_done)
                m_db.rollback();
        }
        // A failed commit leaves m_done false, so the destructor still rolls back and the
        // connection is free for the next transaction.
        bool commit()
        {
            m_done = m_db.commit();
            return m_done;
        }

    private:
        QSqlDatabase &m_db;
        bool m_done = false;
    };

    // Tells a real integer from a value that merely converts to one: toInt() would turn NULL into
    // 0 and the text "3" into 3, and both are refused here.
    bool isInteger(const QVariant &value)
    {
        const int type = value.userType();
        return (type == QMetaType::Int) || (type == QMetaType::LongLong)
            || (type == QMetaType::UInt) || (type == QMetaType::ULongLong);
    }
}

// Does the writing and lives on the I/O thread. Apart from its constructor, its methods are to be
// called there, through queued calls, because its connection and its list of failed writes belong
// to that thread.
class BitTorrent::DBResumeDataStorage::Worker final : public QObject
{
public:
    // The failed-write list is a child of the worker, so moveToThread() takes it along and it is
    // deleted with the worker. It calls back into retry() when it wants writes repeated.
    Worker(const Path &dbPath, const QString &dbConnectionName, QReadWriteLock &dbLock)
        : m_path {dbPath}
        , m_connectionName {dbConnectionName}
        , m_dbLock {dbLock}
        , m_failedWrites {new FailedResumeWrites([this](const FailedResumeWrites::Writes &writes) { retry(writes); }, this)}
    {
    }

    // Empty on success, else the driver's error text.
    QString openConnection() const;
    void closeConnection() const;

    void store(const TorrentID &id, const StoredTorrentParams &resumeData) const;
    void remove(const TorrentID &id) const;
    void saveQueue(const QList<TorrentID> &queue) const;
    // Covers the worker's whole life, not just the latest write: false while a failed write is
    // still waiting, and false for good once a record could not be encoded, as nothing resets
    // m_writeFailed.
    bool allWritten() const { return !m_writeFailed && m_failedWrites->isEmpty(); }
    void finishFailedWrites() const { m_failedWrites->finish(); }

private:
    // Goes through the same methods as a first attempt, so each outcome is reported to
    // m_failedWrites again.
    void retry(const FailedResumeWrites::Writes &writes) const;

    const Path m_path;
    const QString m_connectionName;
    // Owned by the store, which must therefore outlive the worker thread; the store's destructor
    // waits for that thread.
    QReadWriteLock &m_dbLock;
    // only touched on the worker thread
    FailedResumeWrites *const m_failedWrites;
    // a record that could not even be encoded; no retry helps it
    mutable bool m_writeFailed = false;
};

BitTorrent::DBResumeDataStorage::DBResumeDataStorage(const Path &dbPath, QObject *parent)
    : ResumeDataStorage(dbPath, parent)
    , m_ioThread {new QThread}
{
    // connection names are process-wide: a second store would take over
    // the first one's connections
    if (QSqlDatabase::contains(DB_CONNECTION_NAME))
        throw RuntimeError(tr("The resume database is already open in this process."));

    // Asked before opening, because SQLite creates a missing file when it opens it.
    bool needCreateSchema = !dbPath.exists();

    try
    {
        {
            // The handle and the query stay inside this block. removeDatabase() in the catch below
            // needs every copy of the connection to be gone by then.
            QSqlDatabase db = QSqlDatabase::addDatabase(SQL_DRIVER, DB_CONNECTION_NAME);
            db.setDatabaseName(dbPath.data());
            if (!db.open())
                throw RuntimeError(db.lastError().text());

            // A file whose first transaction never committed holds nothing.
            if (!needCreateSchema)
            {
                // sqlite_master lists the tables and other objects of the file, so a count of 0
                // means there is no schema yet, for example in a file of zero bytes.
                QSqlQuery query {db};
                if (query.exec(u"SELECT COUNT(*) FROM %1;"_qs.arg(quotedName(u"sqlite_master"_qs))) && query.next())
                    needCreateSchema = (query.value(0).toInt() == 0);
            }
        }

        if (needCreateSchema)
        {
            createSchema();
        }
        else
        {
            QSqlDatabase db = QSqlDatabase::database(DB_CONNECTION_NAME);
            QSqlQuery query {db};
            // A file that lacks download_path is taken as version 1 without consulting the meta
            // table. Only when the column is there does the stored number decide. A number equal
            // to or above DB_VERSION leaves the file as it is.
            const QString probe = u"SELECT COUNT(%1) FROM %2;"_qs.arg(quotedName(DB_COLUMN_DOWNLOAD_PATH.name), quotedName(DB_TABLE_TORRENTS));
            if (!query.exec(probe))
            {
                upgradeSchema(1);
            }
            else
            {
                const int version = storedSchemaVersion();
                if (version < DB_VERSION)
                    upgradeSchema(version);
            }
        }
    }
    catch (const RuntimeError &)
    {
        // Frees the name. Otherwise the check at the top would refuse a second attempt to open a
        // store in this process.
        QSqlDatabase::removeDatabase(DB_CONNECTION_NAME);
        throw;
    }

    // Created without a parent, since Qt does not move an object that has one to another thread.
    // Its deletion is tied to the end of the thread instead.
    m_asyncWorker = new Worker(dbPath, WORKER_CONNECTION_NAME, m_dbLock);
    m_asyncWorker->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_asyncWorker, &QObject::deleteLater);
    m_ioThread->start();

    QString workerError;
    // The connection has to be opened on the thread that will use it. The blocking call also makes
    // it valid to write to the local workerError by reference and to report the failure as an
    // exception from here.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, &workerError]
    {
        workerError = worker->openConnection();
    }, Qt::BlockingQueuedConnection);
    if (!workerError.isEmpty())
    {
        // A constructor that throws gets no destructor call, so the main connection must be
        // removed here.
        QSqlDatabase::removeDatabase(DB_CONNECTION_NAME);
        throw RuntimeError(workerError);
    }
}

BitTorrent::DBResumeDataStorage::~DBResumeDataStorage()
{
    // Comes first because a running bulk load holds the read lock, and the queued writes cannot
    // get the write lock until it lets go.
    abortLoading();

    // Queued behind every write, so each of them is committed first.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker]
    {
        // the disk may have room by now
        worker->finishFailedWrites();
        // Must follow the last retry, which still needs the connection. quit() comes after both,
        // so the event loop ends only when nothing remains to be written.
        worker->closeConnection();
        QThread::currentThread()->quit();
    });
    QSqlDatabase::removeDatabase(DB_CONNECTION_NAME);
    // The worker refers to m_dbLock, a member of this object, so the thread has to end before the
    // members are destroyed.
    m_ioThread->wait();
}

// The order is that of the queue, but torrents outside it have position -1 and so come before the
// one at position 0.
QList<BitTorrent::TorrentID> BitTorrent::DBResumeDataStorage::storedTorrents() const
{
    const QString statement = u"SELECT %1 FROM %2 ORDER BY %3;"_qs.arg(quotedName(DB_COLUMN_TORRENT_ID.name)
        , quotedName(DB_TABLE_TORRENTS), quotedName(DB_COLUMN_QUEUE_POSITION.name));

    QSqlQuery query {QSqlDatabase::database(DB_CONNECTION_NAME)};
    query.setForwardOnly(true);
    if (!query.exec(statement))
        throw RuntimeError(errorText(query));

    QList<TorrentID> registeredTorrents;
    while (query.next())
        registeredTorrents.append(TorrentID::fromString(query.value(0).toString()));
    return registeredTorrents;
}

// Sorts a file into four cases without changing it. Missing, zero bytes or no tables is Nothing; a
// torrents table is NoRecords or Records, depending on whether it has a row. Everything else is
// Unreadable, including a database that has tables but not this one.
BitTorrent::DBResumeDataStorage::FileContent BitTorrent::DBResumeDataStorage::probeFile(const Path &dbPath, QString *error)
{
    // Checked before any connection is made, as opening a missing file would create it and a probe
    // must leave no trace.
    const QFileInfo info {dbPath.data()};
    if (!info.exists())
        return FileContent::Nothing;
    if (!info.isFile())
    {
        if (error)
            *error = tr("Not a file.");
        return FileContent::Unreadable;
    }
    if (info.size() == 0)
        return FileContent::Nothing;

    FileContent content = FileContent::Unreadable;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SQL_DRIVER, PROBE_CONNECTION_NAME);
        db.setDatabaseName(dbPath.data());
        if (!db.open())
        {
            reason = db.lastError().text();
        }
        else
        {
            QSqlQuery query {db};
            const QString tables = u"SELECT COUNT(*) FROM %1 WHERE %2 = %3;"_qs.arg(quotedName(u"sqlite_master"_qs)
                , quotedName(u"type"_qs), u":type"_qs);
            // SQLite reads the file's content only when a statement needs it, so open() can
            // succeed on a file that is no database. The error then shows up here or in exec().
            if (!query.prepare(tables))
            {
                reason = errorText(query);
            }
            else
            {
                query.bindValue(u":type"_qs, u"table"_qs);
                if (!query.exec() || !query.next())
                {
                    reason = errorText(query);
                }
                else if (query.value(0).toInt() == 0)
                {
                    content = FileContent::Nothing;
                }
                else
                {
                    const QString anyRow = u"SELECT 1 FROM %1 LIMIT 1;"_qs.arg(quotedName(DB_TABLE_TORRENTS));
                    if (!query.exec(anyRow))
                        reason = errorText(query);
                    else
                        content = query.next() ? FileContent::Records : FileContent::NoRecords;
                }
            }
            // Ends the active statement before the connection is closed. The enclosing block then
            // drops the query and the handle, which removeDatabase() requires.
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(PROBE_CONNECTION_NAME);
    // Set even on success, where the reason is empty. The early returns for a missing or zero-byte
    // file leave the caller's string untouched.
    if (error)
        *error = reason;
    return content;
}

bool BitTorrent::DBResumeDataStorage::isEmptyDatabase(const Path &dbPath)
{
    // probeFile() reports a missing file as Nothing too. This check keeps "there is no file" apart
    // from "there is a file that holds no torrents".
    if (!dbPath.exists())
        return false;
    const FileContent content = probeFile(dbPath);
    return (content == FileContent::Nothing) || (content == FileContent::NoRecords);
}

BitTorrent::ResumeDataReadResult BitTorrent::DBResumeDataStorage::load(const TorrentID &id) const
{
    return loadThrough(DB_CONNECTION_NAME, id);
}

// Reads through the worker's connection, so it belongs on the worker thread, for example inside a
// callback given to afterQueuedWrites(). Use load() on the thread that created the store.
BitTorrent::ResumeDataReadResult BitTorrent::DBResumeDataStorage::readBack(const TorrentID &id) const
{
    return loadThrough(WORKER_CONNECTION_NAME, id);
}

// Looks up one row by ID on the named connection, which must already be open and belong to the
// calling thread. Failures come back as an error result with the ID in the text, not as an
// exception.
BitTorrent::ResumeDataReadResult BitTorrent::DBResumeDataStorage::loadThrough(const QString &connectionName, const TorrentID &id)
{
    const QString statement = u"SELECT * FROM %1 WHERE %2 = %3;"_qs.arg(quotedName(DB_TABLE_TORRENTS)
        , quotedName(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.placeholder);

    const auto fail = [&id](const QString &reason) -> ResumeDataReadResult
    {
        return nonstd::make_unexpected(tr("Couldn't load resume data of torrent '%1'. Error: %2").arg(id.toString(), reason));
    };

    QSqlQuery query {QSqlDatabase::database(connectionName)};
    if (!query.prepare(statement))
        return fail(errorText(query));
    query.bindValue(DB_COLUMN_TORRENT_ID.placeholder, id.toString());
    if (!query.exec())
        return fail(errorText(query));
    // next() returns false both for no row and for a failed read; lastError() tells the two apart.
    if (!query.next())
        return fail(query.lastError().isValid() ? errorText(query) : tr("Not found."));

    return readTorrentRow(query);
}

void BitTorrent::DBResumeDataStorage::store(const TorrentID &id, const StoredTorrentParams &resumeData) const
{
    // The worker lives on another thread, so the call is queued. The lambda holds copies, because
    // the caller's objects may have changed or gone by the time it runs.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, id, resumeData]
    {
        worker->store(id, resumeData);
    });
}

void BitTorrent::DBResumeDataStorage::remove(const TorrentID &id) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, id]
    {
        worker->remove(id);
    });
}

void BitTorrent::DBResumeDataStorage::saveQueue(const QList<TorrentID> &queue) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, queue]
    {
        worker->saveQueue(queue);
    });
}

// The callback runs on the worker thread, after the writes queued before it and before those
// queued later. It must not touch objects that are tied to the caller's thread.
void BitTorrent::DBResumeDataStorage::afterQueuedWrites(std::function<void (bool allWritten)> callback) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, callback = std::move(callback)]
    {
        callback(worker->allWritten());
    });
}

// Uses a connection opened and removed within this call, so it does not depend on which thread
// runs it. It announces the IDs in queue order, then hands over one entry per row in the same
// order, and signals the end.
void BitTorrent::DBResumeDataStorage::runLoadAll()
{
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SQL_DRIVER, LOAD_CONNECTION_NAME);
        db.setDatabaseName(path().data());
        if (!db.open())
        {
            error = db.lastError().text();
        }
        else
        {
            // Held until the last row is read, so the announced IDs and the rows agree. A store()
            // that the worker starts meanwhile waits at its write lock.
            const QReadLocker locker {&m_dbLock};

            QSqlQuery query {db};
            query.setForwardOnly(true);
            const QString idsStatement = u"SELECT %1 FROM %2 ORDER BY %3;"_qs.arg(quotedName(DB_COLUMN_TORRENT_ID.name)
                , quotedName(DB_TABLE_TORRENTS), quotedName(DB_COLUMN_QUEUE_POSITION.name));
            if (!query.exec(idsStatement))
            {
                error = errorText(query);
            }
            else
            {
                QList<TorrentID> registeredTorrents;
                while (query.next())
                    registeredTorrents.append(TorrentID::fromString(query.value(0).toString()));
                emit loadStarted(registeredTorrents);

                const QString rowsStatement = u"SELECT * FROM %1 ORDER BY %2;"_qs.arg(quotedName(DB_TABLE_TORRENTS)
                    , quotedName(DB_COLUMN_QUEUE_POSITION.name));
                if (!query.exec(rowsStatement))
                {
                    error = errorText(query);
                }
                else
                {
                    // The abort flag is tested before each row, so a stop takes effect after the
                    // current record. An aborted load leaves the loop without an error and still
                    // emits loadFinished().
                    while (!isLoadingAborted() && query.next())
                    {
                        const TorrentID torrentID = TorrentID::fromString(query.value(DB_COLUMN_TORRENT_ID.name).toString());
                        // Fresh for each row, since readTorrentRow() does not touch it when the
                        // row has no metadata; a shared string would carry one torrent's damage
                        // over to the next.
                        QString damage;
                        const ResumeDataReadResult result = readTorrentRow(query, &damage);
                        // Taken from the row and not from the result, so a record that fails to
                        // load still has a name to show.
                        QString name = query.value(DB_COLUMN_NAME.name).toString();
                        if (name.isEmpty())
                            name = nameInMetadata(query.value(DB_COLUMN_METADATA.name).toByteArray());
                        appendResumeDataEntry(torrentID, result, name, damage);
                    }
                    if (query.lastError().isValid())
                        error = errorText(query);
                }
            }
        }
        db.close();
    }
    // Runs before the throw below, so that the connection name is free again on failure as well.
    QSqlDatabase::removeDatabase(LOAD_CONNECTION_NAME);

    // the base class reports it and still ends the load
    if (!error.isEmpty())
        throw RuntimeError(error);
    emit loadFinished();
}

// Both tables and the version row go into one transaction. If it is interrupted, the file keeps no
// tables, and the next opening sees an empty sqlite_master and starts over.
void BitTorrent::DBResumeDataStorage::createSchema()
{
    // Declared before the guard, so the lock is released only after a rollback has finished.
    const QWriteLocker locker {&m_dbLock};

    QSqlDatabase db = QSqlDatabase::database(DB_CONNECTION_NAME);
    if (!db.transaction())
        throw RuntimeError(db.lastError().text());
    TransactionGuard transaction {db};

    QSqlQuery query {db};
    const QString createMeta = makeCreateTableStatement(DB_TABLE_META, {
        makeColumnDefinition(DB_COLUMN_ID, u"INTEGER PRIMARY KEY"_qs),
        makeColumnDefinition(DB_COLUMN_NAME, u"TEXT NOT NULL UNIQUE"_qs),
        makeColumnDefinition(DB_COLUMN_VALUE, u"BLOB"_qs)});
    if (!query.exec(createMeta))
        throw RuntimeError(errorText(query));

    if (!query.prepare(makeInsertStatement(DB_TABLE_META, {DB_COLUMN_NAME, DB_COLUMN_VALUE})))
        throw RuntimeError(errorText(query));
    query.bindValue(DB_COLUMN_NAME.placeholder, META_VERSION);
    query.bindValue(DB_COLUMN_VALUE.placeholder, DB_VERSION);
    if (!query.exec())
        throw RuntimeError(errorText(query));

    // torrent_id must stay UNIQUE, as the ON CONFLICT clause in the worker's store() needs such a
    // constraint. queue_position defaults to -1, which is what a newly stored torrent has until
    // saveQueue() gives it a place. metadata may be NULL, for torrents whose metadata is not known
    // yet.
    const QString createTorrents = makeCreateTableStatement(DB_TABLE_TORRENTS, {
        makeColumnDefinition(DB_COLUMN_ID, u"INTEGER PRIMARY KEY"_qs),
        makeColumnDefinition(DB_COLUMN_TORRENT_ID, u"BLOB NOT NULL UNIQUE"_qs),
        makeColumnDefinition(DB_COLUMN_QUEUE_POSITION, u"INTEGER NOT NULL DEFAULT -1"_qs),
        makeColumnDefinition(DB_COLUMN_NAME, u"TEXT"_qs),
        makeColumnDefinition(DB_COLUMN_CATEGORY, u"TEXT"_qs),
        makeColumnDefinition(DB_COLUMN_TAGS, u"TEXT"_qs),
        makeColumnDefinition(DB_COLUMN_TARGET_SAVE_PATH, u"TEXT"_qs),
        makeColumnDefinition(DB_COLUMN_DOWNLOAD_PATH, u"TEXT"_qs),
        makeColumnDefinition(DB_COLUMN_CONTENT_LAYOUT, u"TEXT NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_RATIO_LIMIT, u"INTEGER NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_SEEDING_TIME_LIMIT, u"INTEGER NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_HAS_OUTER_PIECES_PRIORITY, u"INTEGER NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_HAS_SEED_STATUS, u"INTEGER NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_OPERATING_MODE, u"TEXT NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_STOPPED, u"INTEGER NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_STOP_CONDITION, u"TEXT NOT NULL DEFAULT `None`"_qs),
        makeColumnDefinition(DB_COLUMN_RESUMEDATA, u"BLOB NOT NULL"_qs),
        makeColumnDefinition(DB_COLUMN_METADATA, u"BLOB"_qs)});
    if (!query.exec(createTorrents))
        throw RuntimeError(errorText(query));

    if (!transaction.commit())
        throw RuntimeError(db.lastError().text());
}

// Throws when the version row is missing or is not an integer, so such a file is rejected instead
// of being taken for version 0 and upgraded.
int BitTorrent::DBResumeDataStorage::storedSchemaVersion() const
{
    const QString statement = u"SELECT %1 FROM %2 WHERE %3 = %4;"_qs.arg(quotedName(DB_COLUMN_VALUE.name)
        , quotedName(DB_TABLE_META), quotedName(DB_COLUMN_NAME.name), DB_COLUMN_NAME.placeholder);

    QSqlQuery query {QSqlDatabase::database(DB_CONNECTION_NAME)};
    if (!query.prepare(statement))
        throw RuntimeError(errorText(query));
    query.bindValue(DB_COLUMN_NAME.placeholder, META_VERSION);

    const QReadLocker locker {&m_dbLock};
    if (!query.exec())
        throw RuntimeError(errorText(query));
    if (!query.next() || !isInteger(query.value(0)))
        throw RuntimeError(tr("Database is corrupted."));

    return query.value(0).toInt();
}

// Steps are cumulative: version 1 gains download_path and stop_condition, version 2 only
// stop_condition. The columns and the new number are committed together, so a failure leaves the
// old version in place and the next opening tries again.
void BitTorrent::DBResumeDataStorage::upgradeSchema(const int fromVersion)
{
    const QWriteLocker locker {&m_dbLock};

    QSqlDatabase db = QSqlDatabase::database(DB_CONNECTION_NAME);
    if (!db.transaction())
        throw RuntimeError(db.lastError().text());
    TransactionGuard transaction {db};

    QSqlQuery query {db};
    // Adding a column twice is an error in SQLite, so a SELECT on the column comes first. If it
    // succeeds the column exists and the step is skipped, whatever the stored version says.
    const auto addColumnIfMissing = [&query](const Column &column, const QString &definition)
    {
        const QString probe = u"SELECT COUNT(%1) FROM %2;"_qs.arg(quotedName(column.name), quotedName(DB_TABLE_TORRENTS));
        if (query.exec(probe))
            return;
        const QString alter = u"ALTER TABLE %1 ADD %2"_qs.arg(quotedName(DB_TABLE_TORRENTS), makeColumnDefinition(column, definition));
        if (!query.exec(alter))
            throw RuntimeError(errorText(query));
    };

    if (fromVersion == 1)
        addColumnIfMissing(DB_COLUMN_DOWNLOAD_PATH, u"TEXT"_qs);
    if (fromVersion <= 2)
        addColumnIfMissing(DB_COLUMN_STOP_CONDITION, u"TEXT NOT NULL DEFAULT `None`"_qs);

    // There is no WHERE, so the statement sets each row of meta. That fits a table holding just
    // the version row; a second entry would need a condition here, because name is UNIQUE.
    const QString updateVersion = u"UPDATE %1 SET (%2) = (%3)"_qs.arg(quotedName(DB_TABLE_META)
        , quotedNames({DB_COLUMN_NAME, DB_COLUMN_VALUE}), placeholders({DB_COLUMN_NAME, DB_COLUMN_VALUE}));
    if (!query.prepare(updateVersion))
        throw RuntimeError(errorText(query));
    query.bindValue(DB_COLUMN_NAME.placeholder, META_VERSION);
    query.bindValue(DB_COLUMN_VALUE.placeholder, DB_VERSION);
    if (!query.exec())
        throw RuntimeError(errorText(query));

    if (!transaction.commit())
        throw RuntimeError(db.lastError().text());
}

// Turns the query's current row into a record; the caller must have moved to it with next().
// Unreadable resume data makes the whole record an error, while unreadable metadata is only
// dropped and described in damage. Columns are fetched by name, so their order in the table does
// not matter.
BitTorrent::ResumeDataReadResult BitTorrent::DBResumeDataStorage::readTorrentRow(const QSqlQuery &query, QString *damage)
{
    StoredTorrentParams resumeData;
    resumeData.name = query.value(DB_COLUMN_NAME.name).toString();
    resumeData.category = query.value(DB_COLUMN_CATEGORY.name).toString();
    const QString tagsData = query.value(DB_COLUMN_TAGS.name).toString();
    // Splitting an empty string gives one empty string, which would become a nameless tag; hence
    // the check.
    if (!tagsData.isEmpty())
    {
        const QStringList tagList = tagsData.split(u',');
        for (const QString &tag : tagList)
            resumeData.tags.insert(tag);
    }
    resumeData.hasSeedStatus = query.value(DB_COLUMN_HAS_SEED_STATUS.name).toBool();
    resumeData.firstLastPiecePriority = query.value(DB_COLUMN_HAS_OUTER_PIECES_PRIORITY.name).toBool();
    resumeData.ratioLimit = ratioFromStored(query.value(DB_COLUMN_RATIO_LIMIT.name).toLongLong());
    resumeData.seedingTimeLimit = query.value(DB_COLUMN_SEEDING_TIME_LIMIT.name).toInt();
    resumeData.contentLayout = enumFromName<TorrentContentLayout>(query.value(DB_COLUMN_CONTENT_LAYOUT.name).toString());
    resumeData.operatingMode = enumFromName<TorrentOperatingMode>(query.value(DB_COLUMN_OPERATING_MODE.name).toString());
    resumeData.stopped = query.value(DB_COLUMN_STOPPED.name).toBool();
    resumeData.stopCondition = enumFromName<Torrent::StopCondition>(query.value(DB_COLUMN_STOP_CONDITION.name).toString());

    resumeData.savePath = fromStoredPath(Path(query.value(DB_COLUMN_TARGET_SAVE_PATH.name).toString()));
    // store() writes NULL paths for automatic management, and NULL reads back as an empty path.
    // The download path is therefore read only in manual mode.
    resumeData.useAutoTMM = resumeData.savePath.isEmpty();
    if (!resumeData.useAutoTMM)
        resumeData.downloadPath = fromStoredPath(Path(query.value(DB_COLUMN_DOWNLOAD_PATH.name).toString()));

    // The parsed nodes point into this buffer instead of copying it, so it must stay alive and
    // unchanged up to the last dict_find() below.
    const QByteArray bencodedResumeData = query.value(DB_COLUMN_RESUMEDATA.name).toByteArray();
    lt::error_code ec;
    const lt::bdecode_node resumeDataRoot = lt::bdecode({bencodedResumeData.constData(), static_cast<std::ptrdiff_t>(bencodedResumeData.size())}
        , ec, nullptr, BDECODE_DEPTH_LIMIT, BDECODE_TOKEN_LIMIT);
    if (ec)
        return nonstd::make_unexpected(tr("Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));
    if (resumeDataRoot.type() != lt::bdecode_node::dict_t)
        return nonstd::make_unexpected(tr("Cannot parse resume data: invalid format"));

    lt::add_torrent_params &p = resumeData.ltAddTorrentParams;
    // Judged by the checks below, not by the engine's error.
    lt::error_code resumeError;
    p = lt::read_resume_data(resumeDataRoot, resumeError);

    // The resume data names the torrent; without its metadata the torrent
    // fetches that again from its peers, which beats losing it whole.
    const QByteArray bencodedMetadata = query.value(DB_COLUMN_METADATA.name).toByteArray();
    if (!bencodedMetadata.isEmpty())
    {
        QString metadataError;
        const lt::bdecode_node torrentInfoRoot = lt::bdecode({bencodedMetadata.constData(), static_cast<std::ptrdiff_t>(bencodedMetadata.size())}
            , ec, nullptr, BDECODE_DEPTH_LIMIT, BDECODE_TOKEN_LIMIT);
        if (ec)
        {
            metadataError = tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message()));
        }
        else if (torrentInfoRoot.type() != lt::bdecode_node::dict_t)
        {
            metadataError = tr("Cannot parse torrent info: invalid format");
        }
        else
        {
            auto torrentInfo = std::make_shared<lt::torrent_info>(torrentInfoRoot, ec);
            // the engine can refuse metadata without an error code
            if (!ec && !torrentInfo->is_valid())
                ec = lt::errors::torrent_file_parse_failed;
            if (ec)
                metadataError = tr("Cannot parse torrent info: %1").arg(QString::fromStdString(ec.message()));
            else
                p.ti = std::move(torrentInfo);
        }
        // Overwritten whenever the row has metadata: with the reason if it was rejected, with an
        // empty string if it parsed.
        if (damage)
            *damage = metadataError;
    }

    finishReading(resumeData);

    // A torrent can be identified by its metadata, a v1 hash or a v2 hash, and one of them is
    // enough. With rejected metadata and a hash the record still loads; with neither it is
    // refused.
    if (!p.ti && !resumeDataRoot.dict_find("info-hash") && !resumeDataRoot.dict_find("info-hash2"))
        return nonstd::make_unexpected(tr("Resume data is invalid: neither metadata nor info-hash was found"));

    return resumeData;
}

QString BitTorrent::DBResumeDataStorage::Worker::openConnection() const
{
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SQL_DRIVER, m_connectionName);
        db.setDatabaseName(m_path.data());
        if (!db.open())
            error = db.lastError().text();
    }
    // The inner block has already released the handle, so the name can be removed and a failed
    // opening leaves nothing registered.
    if (!error.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
    return error;
}

// Must run on the worker thread with no query alive. That holds because each method here keeps its
// query in a local variable.
void BitTorrent::DBResumeDataStorage::Worker::closeConnection() const
{
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Encodes the record and writes it as one upsert. queue_position is not among the columns, so
// storing a known torrent again keeps its place, and a new one starts at -1. A failed statement is
// handed over for a retry, but a record whose metadata cannot be encoded is given up.
void BitTorrent::DBResumeDataStorage::Worker::store(const TorrentID &id, const StoredTorrentParams &resumeData) const
{
    const lt::add_torrent_params params = prepareEngineParams(resumeData);
    lt::entry data = lt::write_resume_data(params);

    QList<Column> columns {
        DB_COLUMN_TORRENT_ID,
        DB_COLUMN_NAME,
        DB_COLUMN_CATEGORY,
        DB_COLUMN_TAGS,
        DB_COLUMN_TARGET_SAVE_PATH,
        DB_COLUMN_DOWNLOAD_PATH,
        DB_COLUMN_CONTENT_LAYOUT,
        DB_COLUMN_RATIO_LIMIT,
        DB_COLUMN_SEEDING_TIME_LIMIT,
        DB_COLUMN_HAS_OUTER_PIECES_PRIORITY,
        DB_COLUMN_HAS_SEED_STATUS,
        DB_COLUMN_OPERATING_MODE,
        DB_COLUMN_STOPPED,
        DB_COLUMN_STOP_CONDITION,
        DB_COLUMN_RESUMEDATA
    };

    // A record without metadata leaves the stored metadata alone.
    QByteArray bencodedMetadata;
    if (params.ti && params.ti->is_valid())
    {
        try
        {
            const lt::entry metadata = takeMetadata(data);
            bencodedMetadata.reserve(METADATA_RESERVE);
            lt::bencode(std::back_inserter(bencodedMetadata), metadata);
        }
        catch (const std::exception &err)
        {
            logMessage(DBResumeDataStorage::tr("Couldn't save torrent metadata. Error: %1.").arg(QString::fromLocal8Bit(err.what())), Log::CRITICAL);
            m_writeFailed = true;
            return;
        }
        // Added only after encoding succeeded. The column list decides which placeholders the
        // statement has, and the value is bound further down under the matching condition.
        columns.append(DB_COLUMN_METADATA);
    }

    QByteArray bencodedResumeData;
    bencodedResumeData.reserve(RESUME_DATA_RESERVE);
    lt::bencode(std::back_inserter(bencodedResumeData), data);

    const QString statement = makeInsertStatement(DB_TABLE_TORRENTS, columns)
        + makeOnConflictUpdateStatement(DB_COLUMN_TORRENT_ID, columns);

    // Keeps the record for a later attempt. The return value of storeFailed() decides whether this
    // failure is logged.
    const auto fail = [this, &id, &resumeData](const QSqlQuery &query)
    {
        if (m_failedWrites->storeFailed(id, resumeData))
            logMessage(DBResumeDataStorage::tr("Couldn't store resume data for torrent '%1'. Error: %2").arg(id.toString(), errorText(query)), Log::CRITICAL);
    };

    QSqlQuery query {QSqlDatabase::database(m_connectionName)};
    if (!query.prepare(statement))
    {
        fail(query);
        return;
    }

    query.bindValue(DB_COLUMN_TORRENT_ID.placeholder, id.toString());
    query.bindValue(DB_COLUMN_NAME.placeholder, resumeData.name);
    query.bindValue(DB_COLUMN_CATEGORY.placeholder, resumeData.category);
    QStringList tags;
    tags.reserve(resumeData.tags.count());
    for (const QString &tag : resumeData.tags)
        tags.append(tag);
    // No tags are stored as NULL, which reads back as an empty string and so as no tags; "a" and
    // "b" are stored as "a,b" or "b,a".
    query.bindValue(DB_COLUMN_TAGS.placeholder, (tags.isEmpty() ? QVariant() : QVariant(tags.join(u','))));
    query.bindValue(DB_COLUMN_CONTENT_LAYOUT.placeholder, enumToName(resumeData.contentLayout));
    query.bindValue(DB_COLUMN_RATIO_LIMIT.placeholder, ratioToStored(resumeData.ratioLimit));
    query.bindValue(DB_COLUMN_SEEDING_TIME_LIMIT.placeholder, resumeData.seedingTimeLimit);
    query.bindValue(DB_COLUMN_HAS_OUTER_PIECES_PRIORITY.placeholder, resumeData.firstLastPiecePriority);
    query.bindValue(DB_COLUMN_HAS_SEED_STATUS.placeholder, resumeData.hasSeedStatus);
    query.bindValue(DB_COLUMN_OPERATING_MODE.placeholder, enumToName(resumeData.operatingMode));
    query.bindValue(DB_COLUMN_STOPPED.placeholder, resumeData.stopped);
    query.bindValue(DB_COLUMN_STOP_CONDITION.placeholder, enumToName(resumeData.stopCondition));
    // NULL paths stand for automatic management
    query.bindValue(DB_COLUMN_TARGET_SAVE_PATH.placeholder, (resumeData.useAutoTMM
        ? QVariant() : QVariant(toStoredPath(resumeData.savePath).data())));
    query.bindValue(DB_COLUMN_DOWNLOAD_PATH.placeholder, (resumeData.useAutoTMM
        ? QVariant() : QVariant(toStoredPath(resumeData.downloadPath).data())));
    query.bindValue(DB_COLUMN_RESUMEDATA.placeholder, bencodedResumeData);
    if (!bencodedMetadata.isEmpty())
        query.bindValue(DB_COLUMN_METADATA.placeholder, bencodedMetadata);

    // Taken only now, so encoding and binding, which need no lock, do not hold up a bulk load.
    // Success is reported as well, so that the list of failed writes learns that this torrent has
    // been stored.
    const QWriteLocker locker {&m_dbLock};
    if (!query.exec())
        fail(query);
    else
        m_failedWrites->stored(id);
}

// Deleting an ID that has no row affects nothing and counts as success, so removing a torrent
// twice is harmless. Failures in prepare() and exec() take the same path to the retry list.
void BitTorrent::DBResumeDataStorage::Worker::remove(const TorrentID &id) const
{
    const QString statement = u"DELETE FROM %1 WHERE %2 = %3;"_qs.arg(quotedName(DB_TABLE_TORRENTS)
        , quotedName(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.placeholder);

    QSqlQuery query {QSqlDatabase::database(m_connectionName)};
    bool ok = query.prepare(statement);
    if (ok)
    {
        query.bindValue(DB_COLUMN_TORRENT_ID.placeholder, id.toString());
        const QWriteLocker locker {&m_dbLock};
        ok = query.exec();
    }
    if (!ok)
    {
        if (m_failedWrites->removeFailed(id))
            logMessage(DBResumeDataStorage::tr("Couldn't delete resume data of torrent '%1'. Error: %2").arg(id.toString(), errorText(query)), Log::CRITICAL);
        return;
    }
    m_failedWrites->removed(id);
}

// Writes the positions in one transaction: either the whole new order is stored or the previous
// one stays. The write lock is held throughout.
void BitTorrent::DBResumeDataStorage::Worker::saveQueue(const QList<TorrentID> &queue) const
{
    const QWriteLocker locker {&m_dbLock};

    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    QString error;
    if (!db.transaction())
    {
        error = db.lastError().text();
    }
    else
    {
        TransactionGuard transaction {db};
        QSqlQuery query {db};
        if (queue.isEmpty())
        {
            // an empty queue: no torrent keeps a position
            const QString statement = u"UPDATE %1 SET %2 = %3;"_qs.arg(quotedName(DB_TABLE_TORRENTS)
                , quotedName(DB_COLUMN_QUEUE_POSITION.name), DB_COLUMN_QUEUE_POSITION.placeholder);
            if (query.prepare(statement))
            {
                query.bindValue(DB_COLUMN_QUEUE_POSITION.placeholder, -1);
                if (!query.exec())
                    error = errorText(query);
            }
            else
            {
                error = errorText(query);
            }
        }
        else
        {
            const QString statement = u"UPDATE %1 SET %2 = %3 WHERE %4 = %5;"_qs.arg(quotedName(DB_TABLE_TORRENTS)
                , quotedName(DB_COLUMN_QUEUE_POSITION.name), DB_COLUMN_QUEUE_POSITION.placeholder
                , quotedName(DB_COLUMN_TORRENT_ID.name), DB_COLUMN_TORRENT_ID.placeholder);
            if (query.prepare(statement))
            {
                // Positions follow the list: three torrents get 0, 1 and 2. An ID without a row
                // matches nothing, which is no error but still uses up its number.
                int pos = 0;
                for (const TorrentID &torrentID : queue)
                {
                    query.bindValue(DB_COLUMN_TORRENT_ID.placeholder, torrentID.toString());
                    query.bindValue(DB_COLUMN_QUEUE_POSITION.placeholder, pos++);
                    if (!query.exec())
                    {
                        error = errorText(query);
                        // Leaving the loop with an error set skips the commit below, and the guard
                        // then undoes the positions already written.
                        break;
                    }
                }
            }
            else
            {
                error = errorText(query);
            }
        }

        // The error text is read while the guard is still alive, since its rollback could replace
        // the last error of the connection.
        if (error.isEmpty() && !transaction.commit())
            error = db.lastError().text();
    }

    if (!error.isEmpty())
    {
        // The complete queue is handed over, not just the rest, because the rollback has undone
        // the part that went through.
        if (m_failedWrites->queueFailed(queue))
            logMessage(DBResumeDataStorage::tr("Couldn't store torrents queue positions. Error: %1").arg(error), Log::CRITICAL);
        return;
    }
    m_failedWrites->queueSaved();
}

// The queue comes last because saveQueue() only updates existing rows. A torrent whose record is
// stored in this same round would otherwise miss its position and stay at -1.
void BitTorrent::DBResumeDataStorage::Worker::retry(const FailedResumeWrites::Writes &writes) const
{
    for (const TorrentID &id : writes.removals)
        remove(id);
    for (auto it = writes.records.cbegin(); it != writes.records.cend(); ++it)
        store(it.key(), it.value());
    if (writes.hasQueue)
        saveQueue(writes.queue);
}
