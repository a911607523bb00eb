// The start-up choice of the resume store and the conversion between the
// folder and the database, over real profiles: a session writes the records,
// the files are damaged or a stray database is left beside them, and a real
// restart follows. No record may be lost, and nothing the conversion could
// not carry over may be deleted.

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/dbresumedatastorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/resumestoretestutils.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"
#include "support/smalldisk.h"
#include "torrent/infohash.h"
#include "torrent/torrent.h"

using namespace BitTorrent;
using namespace SessionFixture;
using ResumeStoreTest::sqlite;

namespace
{
    const QString TYPE_KEY = u"BitTorrent/Session/ResumeDataStorageType"_qs;
    const int TORRENTS = 3;

    Path dataFolder()
    {
        return profileFolderPath(ProfileFolder::Data);
    }

    Path dbFile()
    {
        return dataFolder() / Path(u"torrents.db"_qs);
    }

    // where a folder converted into the database goes
    Path oldFolder()
    {
        return backupFolder() + u".old"_qs;
    }

    Path resumeFile(const TorrentID &id, const Path &folder = backupFolder())
    {
        return folder / Path(id.toString() + u".fastresume"_qs);
    }

    // Every file of the folder store, by name.
    QMap<QString, QByteArray> folderFiles(const Path &path = backupFolder())
    {
        QMap<QString, QByteArray> files;
        const QDir folder {path.data()};
        for (const QString &name : folder.entryList(QDir::Files))
            files.insert(name, readFile(path / Path(name)));
        return files;
    }

    QSet<TorrentID> sessionIds()
    {
        QSet<TorrentID> ids;
        for (const Torrent *torrent : session()->torrents())
            ids.insert(torrent->id());
        return ids;
    }

    QSet<TorrentID> storedInDatabase()
    {
        QSet<TorrentID> ids;
        const QStringList rows = sqlite(dbFile().data(), u"SELECT torrent_id FROM torrents;"_qs).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &row : rows)
            ids.insert(TorrentID::fromString(row));
        return ids;
    }

    int countWarningsWith(const int afterId, const QString &text)
    {
        return countLogged(afterId, Log::WARNING, text);
    }
}

class TestStoreConversion final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_content;
    QString m_downloads;
    int m_torrentCount = 0;
    QStringList m_names;

    // A session on the store kind writes the records of a few paused
    // torrents with metadata, and ends.
    QList<TorrentID> writeRecords(const QString &storeType)
    {
        SettingsStorage::instance()->setValue(TYPE_KEY, storeType);
        QList<TorrentID> ids;
        m_names.clear();
        if (!startSession())
            return ids;
        for (int i = 0; i < TORRENTS; ++i)
        {
            const QString name = u"content%1"_qs.arg(++m_torrentCount);
            const QByteArray data = makeTorrent(m_content.path(), name, {{u"file.bin"_qs, 40000}});
            AddTorrentParams params;
            params.addPaused = true;
            params.savePath = Path(m_content.path());
            const Torrent *torrent = addAndWait(torrentInfo(data), params);
            if (!torrent)
                return {};
            ids.append(torrent->id());
            m_names.append(name);
        }
        Session::destroyInstance();
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(m_content.isValid());
        m_downloads = startServices(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        applyLoopbackSettings(m_downloads);
    }

    void cleanup()
    {
        endSession(m_downloads);
        const QDir folder {dataFolder().data()};
        for (const QString &name : folder.entryList({u"torrents.db*"_qs, u"BT_backup.*"_qs}, QDir::Files))
            QFile::remove(folder.filePath(name));
        for (const QString &name : folder.entryList({u"BT_backup.*"_qs}, QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(folder.filePath(name)).removeRecursively();
        SettingsStorage::instance()->remove(TYPE_KEY);
    }

    // stray: a file left where the database goes ("empty" of no bytes,
    // "tableless" an SQLite file without a table, "schema" the tables of a
    // resume database without a row, "junk" no SQLite file, "foreign" an
    // SQLite file of other tables); damage: what goes wrong with the second
    // record, or the store, before the restart.
    void conversionAtStart_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("stray");
        QTest::addColumn<QString>("damage");

        QTest::newRow("empty torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"empty"_qs << QString();
        QTest::newRow("table-less torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"tableless"_qs << QString();
        QTest::newRow("empty torrents.db, database configured") << u"Legacy"_qs << u"SQLite"_qs << u"empty"_qs << QString();
        QTest::newRow("schema-only torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"schema"_qs << QString();
        QTest::newRow("junk torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"junk"_qs << QString();
        QTest::newRow("other tables' torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"foreign"_qs << QString();
        QTest::newRow("damaged .torrent beside a good .fastresume") << u"Legacy"_qs << u"Legacy"_qs << QString() << u"torrent file"_qs;
        QTest::newRow("damaged metadata row into the folder") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"metadata row"_qs;
        QTest::newRow("damaged resume data row into the folder") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"resume row"_qs;
        QTest::newRow("unreadable .fastresume into the database") << u"Legacy"_qs << u"SQLite"_qs << QString() << u"fastresume"_qs;
        // a copy into the database cut short, then the folder configured again
        QTest::newRow("unfinished copy back into the folder") << u"Legacy"_qs << u"Legacy"_qs << QString() << u"unfinished copy"_qs;
        // a torrent added while the copy was not yet marked finished
        QTest::newRow("unfinished copy holding a new torrent") << u"Legacy"_qs << u"SQLite"_qs << QString() << u"added to the copy"_qs;
        // killed after the conversion's writes, and after the folder took a
        // change and a new torrent, before the database went
        QTest::newRow("database left by a conversion killed after its writes") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"killed after writes"_qs;
        // the folder cannot be written at the conversion; room comes back
        // and a torrent is added in the same run
        QTest::newRow("full disk under the folder at the conversion") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"full folder"_qs;
    }

    void conversionAtStart()
    {
        QFETCH(QString, written);
        QFETCH(QString, configured);
        QFETCH(QString, stray);
        QFETCH(QString, damage);

        const QList<TorrentID> ids = writeRecords(written);
        QCOMPARE(ids.size(), TORRENTS);
        const TorrentID damaged = ids.at(1);
        const QSet<TorrentID> all {ids.cbegin(), ids.cend()};
        QSet<TorrentID> expected = all;

        if (stray == u"empty")
        {
            QVERIFY(writeFile(dbFile(), {}));
        }
        else if (stray == u"tableless")
        {
            sqlite(dbFile().data(), u"CREATE TABLE scratch (x); DROP TABLE scratch;"_qs);
        }
        else if (stray == u"schema")
        {
            const DBResumeDataStorage schemaOnly {dbFile()};
        }
        else if (stray == u"junk")
        {
            QVERIFY(writeFile(dbFile(), QByteArray(4096, 'j')));
        }
        else if (stray == u"foreign")
        {
            sqlite(dbFile().data(), u"CREATE TABLE notes (x); INSERT INTO notes VALUES (1);"_qs);
        }
        // the user's file is kept aside, not used
        const bool setAside = (stray == u"junk") || (stray == u"foreign");

        if (damage == u"metadata row")
        {
            sqlite(dbFile().data(), u"UPDATE torrents SET metadata = X'6434' WHERE torrent_id = '%1';"_qs.arg(damaged.toString()));
        }
        else if (damage == u"resume row")
        {
            sqlite(dbFile().data(), u"UPDATE torrents SET libtorrent_resume_data = X'6434' WHERE torrent_id = '%1';"_qs.arg(damaged.toString()));
            expected.remove(damaged);
        }
        else if (damage == u"fastresume")
        {
            QVERIFY(writeFile(resumeFile(damaged), "d8:fWh-name"));
            expected.remove(damaged);
        }
        else if (damage == u"torrent file")
        {
            QVERIFY(writeFile(backupFolder() / Path(damaged.toString() + u".torrent"_qs), "d4:infod4:name"));
        }

        // what the folder took after its conversion began, before the kill
        QString changedCategory;
        StoredTorrentParams added;
        added.ltAddTorrentParams.info_hashes.v1 = lt::sha1_hash("a torrent added now");
        added.ltAddTorrentParams.save_path = m_content.path().toStdString();
        added.savePath = Path(m_content.path());
        added.stopped = true;
        const TorrentID addedId = TorrentID::fromInfoHash(InfoHash(added.ltAddTorrentParams.info_hashes));
        if (damage == u"killed after writes")
        {
            {
                const DBResumeDataStorage db {dbFile()};
                const BencodeResumeDataStorage folder {backupFolder()};
                for (const TorrentID &id : ids)
                {
                    StoredTorrentParams params = db.load(id).value();
                    if (id == damaged)
                    {
                        changedCategory = u"later"_qs;
                        params.category = changedCategory;
                    }
                    folder.store(id, params);
                }
                folder.store(addedId, added);
            }
            QVERIFY(writeFile(backupFolder() + u".converting"_qs, {}));
            expected.insert(addedId);
        }

        std::unique_ptr<SmallDisk> disk;
        if (damage == u"full folder")
        {
            disk = std::make_unique<SmallDisk>(backupFolder().data(), u"1m"_qs);
            if (!disk->isMounted())
                QSKIP("cannot mount a tmpfs here (needs root)");
            QVERIFY(disk->fill(u"filler"_qs));
        }

        const Path marker = dbFile() + u".converting"_qs;
        if ((damage == u"unfinished copy") || (damage == u"added to the copy"))
        {
            const BencodeResumeDataStorage folder {backupFolder()};
            DBResumeDataStorage db {dbFile()};
            const qsizetype copied = (damage == u"unfinished copy") ? 1 : ids.size();
            for (qsizetype i = 0; i < copied; ++i)
                db.store(ids.at(i), folder.load(ids.at(i)).value());
            if (damage == u"added to the copy")
            {
                db.store(addedId, added);
                expected.insert(addedId);
            }
            QVERIFY(writeFile(marker, {}));
        }

        const QMap<QString, QByteArray> folderBefore = folderFiles();
        const QByteArray dbBefore = readFile(dbFile());
        const bool dbExisted = dbFile().exists();

        SettingsStorage::instance()->setValue(TYPE_KEY, configured);
        const int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(sessionIds(), expected);

        if (!stray.isEmpty())
        {
            // the stray file is no store whose records are all gone
            QCOMPARE(countWarningsWith(logId, dbFile().toString()), 1);
            if (setAside)
            {
                QVERIFY(!dbFile().exists());
                QCOMPARE(readFile(dbFile() + u".bad"_qs), dbBefore);
                QCOMPARE(folderFiles(), folderBefore);
            }
            else if (configured == u"Legacy")
            {
                QCOMPARE(readFile(dbFile()), dbBefore);
                QCOMPARE(folderFiles(), folderBefore);
            }
            else
            {
                // the folder went into the database the file now is, and
                // aside as it was
                QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dbFile().data() + u".converting"_qs), 10000);
                QCOMPARE(storedInDatabase(), all);
                QVERIFY(!backupFolder().exists());
                QCOMPARE(folderFiles(oldFolder()), folderBefore);
            }
        }

        if (damage == u"torrent file")
        {
            QVERIFY(!session()->findTorrent(damaged)->hasMetadata());
            const QStringList warnings = logMessages(logId, Log::WARNING);
            QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(), [&damaged](const QString &text)
            {
                return text.contains(damaged.toString()) && text.contains(u"Cannot parse torrent info"_qs);
            }), qPrintable(warnings.join(u'\n')));
        }

        if (damage == u"killed after writes")
        {
            // the conversion is finished, and what the folder took stays
            QTRY_VERIFY_WITH_TIMEOUT(!dbFile().exists() && !QFile::exists(backupFolder().data() + u".converting"_qs), 10000);
            QCOMPARE(session()->findTorrent(damaged)->category(), changedCategory);
        }

        if (damage == u"full folder")
        {
            // the database stays while the folder cannot take its records
            QVERIFY(dbFile().exists());
            QVERIFY(QFile::remove(backupFolder().data() + u"/filler"_qs));
            const QByteArray data = makeTorrent(m_content.path(), u"added after"_qs, {{u"file.bin"_qs, 40000}});
            AddTorrentParams params;
            params.addPaused = true;
            params.savePath = Path(m_content.path());
            const Torrent *torrent = addAndWait(torrentInfo(data), params);
            QVERIFY(torrent);
            expected.insert(torrent->id());
            QTRY_VERIFY_WITH_TIMEOUT(resumeFile(torrent->id()).exists(), 10000);
            for (const TorrentID &id : ids)
                QTRY_VERIFY_WITH_TIMEOUT(resumeFile(id).exists(), 15000);
            // and one removed in the same run stays removed
            QVERIFY(session()->removeTorrent(ids.at(0)));
            expected.remove(ids.at(0));
            QTRY_VERIFY_WITH_TIMEOUT(!resumeFile(ids.at(0)).exists(), 10000);
        }

        if (damage == u"metadata row")
        {
            // it fetches its metadata from peers again; the others keep theirs
            QVERIFY(!session()->findTorrent(damaged)->hasMetadata());
            for (const TorrentID &id : ids)
            {
                if (id != damaged)
                    QVERIFY(session()->findTorrent(id)->hasMetadata());
            }
            QVERIFY(countWarningsWith(logId, damaged.toString()) > 0);
        }

        if ((written == u"SQLite") && (damage != u"killed after writes") && (damage != u"full folder"))
        {
            // the database goes once the folder holds every record; what
            // did not come over whole is kept in a copy of it
            QVERIFY(dbExisted);
            QTRY_VERIFY_WITH_TIMEOUT(!dbFile().exists(), 10000);
            QCOMPARE(readFile(dbFile() + u".bad"_qs), dbBefore);
            for (const TorrentID &id : expected)
                QVERIFY2(resumeFile(id).exists(), qPrintable(id.toString()));
        }

        if (damage == u"fastresume")
        {
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dbFile().data() + u".converting"_qs), 10000);
            QCOMPARE(storedInDatabase(), expected);
            // the record that did not come over stays in the folder set aside
            QCOMPARE(folderFiles(oldFolder()), folderBefore);
            const QStringList warnings = logMessages(logId, Log::WARNING);
            const QString name = m_names.at(1);
            QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(), [&damaged, &name](const QString &text)
            {
                return text.contains(damaged.toString()) && text.contains(u"not converted"_qs)
                    && text.contains(u"\"%1\""_qs.arg(name)) && text.contains(u"Cannot parse resume data"_qs);
            }), qPrintable(warnings.join(u'\n')));
        }

        if (damage == u"resume row")
        {
            const QStringList warnings = logMessages(logId, Log::WARNING);
            const QString name = m_names.at(1);
            QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(), [&damaged, &name](const QString &text)
            {
                return text.contains(damaged.toString()) && text.contains(u"not converted"_qs)
                    && text.contains(u"\"%1\""_qs.arg(name)) && text.contains(u"Cannot parse resume data"_qs);
            }), qPrintable(warnings.join(u'\n')));
        }

        if (damage == u"unfinished copy")
        {
            QTRY_VERIFY_WITH_TIMEOUT(!dbFile().exists() && !marker.exists(), 10000);
            for (const TorrentID &id : ids)
                QVERIFY2(resumeFile(id).exists(), qPrintable(id.toString()));
        }
        if (damage == u"added to the copy")
        {
            QTRY_VERIFY_WITH_TIMEOUT(!marker.exists(), 10000);
            QCOMPARE(storedInDatabase(), expected);
        }

        // and the next start finds the same
        QVERIFY(restartSession());
        QCOMPARE(sessionIds(), expected);
        if (damage == u"full folder")
        {
            QTRY_VERIFY_WITH_TIMEOUT(!dbFile().exists() && !QFile::exists(backupFolder().data() + u".converting"_qs), 10000);
            endSession(m_downloads);
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreConversion)
#include "tst_storeconversion.moc"
