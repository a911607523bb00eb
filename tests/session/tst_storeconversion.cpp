// The start-up choice of the resume store and the conversion between the
// folder and the database, over real profiles: a session writes the records,
// the files are damaged or a stray database is left beside them, and a real
// restart follows. No record may be lost, and nothing the conversion could
// not carry over may be deleted.

#include <algorithm>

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

    Path resumeFile(const TorrentID &id)
    {
        return backupFolder() / Path(id.toString() + u".fastresume"_qs);
    }

    // Every file of the folder store, by name.
    QMap<QString, QByteArray> folderFiles()
    {
        QMap<QString, QByteArray> files;
        const QDir folder {backupFolder().data()};
        for (const QString &name : folder.entryList(QDir::Files))
            files.insert(name, readFile(backupFolder() / Path(name)));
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
        for (const QString &name : folder.entryList({u"torrents.db*"_qs}, QDir::Files))
            QFile::remove(folder.filePath(name));
        SettingsStorage::instance()->remove(TYPE_KEY);
    }

    // stray: a file left where the database goes ("empty" of no bytes,
    // "tableless" an SQLite file without a table); damage: what goes wrong
    // with the second record before the restart.
    void conversionAtStart_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("stray");
        QTest::addColumn<QString>("damage");

        QTest::newRow("empty torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"empty"_qs << QString();
        QTest::newRow("table-less torrents.db beside the folder") << u"Legacy"_qs << u"Legacy"_qs << u"tableless"_qs << QString();
        QTest::newRow("empty torrents.db, database configured") << u"Legacy"_qs << u"SQLite"_qs << u"empty"_qs << QString();
        QTest::newRow("damaged metadata row into the folder") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"metadata row"_qs;
        QTest::newRow("damaged resume data row into the folder") << u"SQLite"_qs << u"Legacy"_qs << QString() << u"resume row"_qs;
        QTest::newRow("unreadable .fastresume into the database") << u"Legacy"_qs << u"SQLite"_qs << QString() << u"fastresume"_qs;
        // a copy into the database cut short, then the folder configured again
        QTest::newRow("unfinished copy back into the folder") << u"Legacy"_qs << u"Legacy"_qs << QString() << u"unfinished copy"_qs;
        // a torrent added while the copy was not yet marked finished
        QTest::newRow("unfinished copy holding a new torrent") << u"Legacy"_qs << u"SQLite"_qs << QString() << u"added to the copy"_qs;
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
            QVERIFY(writeFile(dbFile(), {}));
        else if (stray == u"tableless")
            sqlite(dbFile().data(), u"CREATE TABLE scratch (x); DROP TABLE scratch;"_qs);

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
                StoredTorrentParams added;
                added.ltAddTorrentParams.info_hashes.v1 = lt::sha1_hash("a torrent added now");
                added.ltAddTorrentParams.save_path = m_content.path().toStdString();
                added.savePath = Path(m_content.path());
                added.stopped = true;
                const TorrentID addedId = TorrentID::fromInfoHash(InfoHash(added.ltAddTorrentParams.info_hashes));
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
            QCOMPARE(folderFiles(), folderBefore);
            if (configured == u"Legacy")
            {
                QCOMPARE(readFile(dbFile()), dbBefore);
            }
            else
            {
                // the folder went into the database the file now is
                QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dbFile().data() + u".converting"_qs), 10000);
                QCOMPARE(storedInDatabase(), all);
            }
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

        if (written == u"SQLite")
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
            // the record that did not come over stays, with a copy beside it
            const QByteArray damagedFile = folderBefore.value(damaged.toString() + u".fastresume"_qs);
            QCOMPARE(readFile(resumeFile(damaged)), damagedFile);
            QCOMPARE(readFile(resumeFile(damaged) + u".bad"_qs), damagedFile);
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
    }
};

QTEST_GUILESS_MAIN(TestStoreConversion)
#include "tst_storeconversion.moc"
