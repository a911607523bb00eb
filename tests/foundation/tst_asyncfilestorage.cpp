/*
 * Runs a file storage against temporary folders and judges it by what appears on disk and by its
 * failed signal. WorkerStorage puts the storage on a thread of its own, so store() is called from
 * the test thread and the outcome has to be waited for, by polling a file or through a QSignalSpy.
 * The two tests of construction build the storage on the test thread instead, to watch the lock
 * file come and go and to catch the exception.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "foundation/asyncfilestorage.h"
#include "foundation/global.h"
#include "foundation/quitanddeletethread.h"

namespace
{
    // An unreadable file gives the same empty result as an empty one, so a caller can poll until
    // the expected content is there.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // The storage on a worker thread of its own, as its owners keep it.
    struct WorkerStorage
    {
        explicit WorkerStorage(const Path &folder)
            : thread {new QThread}
            , storage {new AsyncFileStorage(folder)}
        {
            // moveToThread has to run on the thread the object lives in, so its creator does it
            // here. From then on the storage belongs to the worker and is deleted when the thread
            // finishes; the raw pointer owns nothing.
            storage->moveToThread(thread.get());
            QObject::connect(thread.get(), &QThread::finished, storage, &QObject::deleteLater);
            thread->start();
        }

        std::unique_ptr<QThread, Utils::QuitAndDeleteThread> thread;
        AsyncFileStorage *storage;
    };
}

class TestAsyncFileStorage final : public QObject
{
    Q_OBJECT

private slots:
    // The nested name shows that missing parent folders are created. The inner block ends the
    // storage's life, after which the lock file must be gone but the folder must stay.
    void createsFolderAndLockFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"rss/articles"_qs);
        const QString lockFile = folder + u"/storage.lock";
        {
            const AsyncFileStorage storage {Path(folder)};
            QCOMPARE(storage.folder(), Path(folder));
            QVERIFY(QFileInfo(folder).isDir());
            QVERIFY(QFile::exists(lockFile));
            QCOMPARE(QFileInfo(lockFile).size(), 0);
        }
        QVERIFY(!QFile::exists(lockFile));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void folderUnderPlainFileThrows()
    {
        QTemporaryDir dir;
        const QString plainFile = dir.filePath(u"plain"_qs);
        QFile file {plainFile};
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // No directory can be made beneath a plain file, whatever the user's rights, so this fails
        // for root too.
        const Path folder {plainFile + u"/storage"};
        try
        {
            const AsyncFileStorage storage {folder};
            QFAIL("no exception");
        }
        catch (const AsyncFileStorageError &error)
        {
            QCOMPARE(error.message(), u"Could not create directory '%1'."_qs.arg(folder.toString()));
        }
    }

    void laterStoreWins()
    {
        QTemporaryDir dir;
        WorkerStorage worker {Path(dir.path())};
        QSignalSpy failedSpy {worker.storage, &AsyncFileStorage::failed};

        worker.storage->store(Path(u"feeds.json"_qs), "first");
        worker.storage->store(Path(u"feeds.json"_qs), "second");
        worker.storage->store(Path(u"/rules.json"_qs), "rules"); // an absolute name stays inside

        // Writes run in call order, so once the last one is there the others are done.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(dir.filePath(u"rules.json"_qs)), QByteArray("rules"), 5000);
        QCOMPARE(readFile(dir.filePath(u"feeds.json"_qs)), QByteArray("second"));
        QCOMPARE(failedSpy.count(), 0);
    }

    void failedWriteIsSignalled()
    {
        QTemporaryDir dir;
        WorkerStorage worker {Path(dir.path())};
        QSignalSpy failedSpy {worker.storage, &AsyncFileStorage::failed};

        // The parent folders do not exist and store() does not create them, so the write fails.
        // The signal carries the full path first, then an error text.
        worker.storage->store(Path(u"missing/sub/file.json"_qs), "data");
        QVERIFY(failedSpy.wait(5000));
        QCOMPARE(failedSpy.count(), 1);
        QCOMPARE(failedSpy.at(0).at(0).value<Path>(), Path(dir.path() + u"/missing/sub/file.json"));
        QVERIFY(!failedSpy.at(0).at(1).toString().isEmpty());
    }

    void refusesNamesOutsideFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escapedFile");

        // With the storage in dir/storage, a/../../escaped.json reduces to ../escaped.json and
        // would land in dir/escaped.json. The second column stays empty where there is no such
        // file to look for.
        QTest::newRow("parent") << u"../escaped.json"_qs << u"escaped.json"_qs;
        QTest::newRow("deeper parent") << u"a/../../escaped.json"_qs << u"escaped.json"_qs;
        QTest::newRow("the folder itself") << u"."_qs << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void refusesNamesOutsideFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, escapedFile);

        QTemporaryDir dir;
        const QString folder = dir.filePath(u"storage"_qs);
        WorkerStorage worker {Path(folder)};
        QSignalSpy failedSpy {worker.storage, &AsyncFileStorage::failed};

        worker.storage->store(Path(name), "data");
        QVERIFY(failedSpy.wait(5000));
        if (!escapedFile.isEmpty())
            QVERIFY(!QFile::exists(dir.filePath(escapedFile)));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList {u"storage.lock"_qs});
    }
};

QTEST_GUILESS_MAIN(TestAsyncFileStorage)
#include "tst_asyncfilestorage.moc"
