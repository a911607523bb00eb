/*
 * Checks the path rules for renaming files and folders inside a torrent, and which download
 * priorities are valid. The tests call the path-based renames of AbstractFileStorage on a fake
 * store, which keeps its paths in memory and records each rename by index that comes out of them.
 * A data row gives the paths and the expected error text, where an empty text means the rename
 * must succeed. Comparing the recorded renames as well shows that a refused request changed
 * nothing, not even in part.
 */
#include <QtTest>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "torrent/abstractfilestorage.h"

namespace
{
    // A store that records the renames by index it is asked to do.
    class FakeStorage final : public BitTorrent::AbstractFileStorage
    {
    public:
        // A path's position in the list is its file index, which the expected renames refer to.
        explicit FakeStorage(const QStringList &paths)
        {
            for (const QString &path : paths)
                m_paths.append(Path(path));
        }

        using AbstractFileStorage::renameFile;

        // its files lie in an empty folder: nothing on disk is in the way
        Path filesFolderOnDisk() const override { return Path(m_folder.path()); }
        int filesCount() const override { return static_cast<int>(m_paths.size()); }
        Path filePath(const int index) const override { return m_paths.at(index); }
        qlonglong fileSize(const int) const override { return 1; }
        // Overriding this overload would hide the path-based one, which the using-declaration
        // above keeps callable. The stored path changes at once, so later lookups see the new
        // name.
        void renameFile(const int index, const Path &newPath) override
        {
            renames.append({index, newPath.data()});
            m_paths[index] = newPath;
        }
        PathList pendingPaths() const override { return pending; }
        // no other store shares its folder
        bool isTakenElsewhere(const Path &) const override { return false; }

        QList<QPair<int, QString>> renames;
        // the new names of renames still under way
        PathList pending;

    private:
        PathList m_paths;
        QTemporaryDir m_folder;
    };

    using Renames = QList<QPair<int, QString>>;
}

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data.
class tst_AbstractFileStorage : public QObject
{
    Q_OBJECT

private slots:
    void renameFile_data();
    void renameFile();
    void renameFolder_data();
    void renameFolder();
    void renamesUnderWay_data();
    void renamesUnderWay();
    void downloadPriorities();
};

void tst_AbstractFileStorage::renameFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Renames>("renames");

    // The indexes are 0 for t/a.txt, 1 for t/sub/b.txt and 2 for t/c.txt.
    const QStringList files {u"t/a.txt"_qs, u"t/sub/b.txt"_qs, u"t/c.txt"_qs};

    QTest::newRow("plain rename") << files << u"t/a.txt"_qs << u"t/z.txt"_qs << QString() << Renames {{0, u"t/z.txt"_qs}};
    // A rename to the same path is no clash with itself and is still passed on by index.
    QTest::newRow("to its own path") << files << u"t/c.txt"_qs << u"t/c.txt"_qs << QString() << Renames {{2, u"t/c.txt"_qs}};
    QTest::newRow("into a new folder") << files << u"t/c.txt"_qs << u"t/new/c.txt"_qs << QString() << Renames {{2, u"t/new/c.txt"_qs}};
    // The path is cleaned before it is stored: t/sub/../d.txt becomes t/d.txt.
    QTest::newRow("inner .. cleaned away") << files << u"t/c.txt"_qs << u"t/sub/../d.txt"_qs << QString() << Renames {{2, u"t/d.txt"_qs}};
    // This row and the next put the clash before and after the renamed file, so a search that
    // stops at the file's own index would fail one of them.
    QTest::newRow("onto an earlier file") << files << u"t/c.txt"_qs << u"t/a.txt"_qs
        << u"The file already exists: 't/a.txt'."_qs << Renames();
    QTest::newRow("onto a later file") << files << u"t/a.txt"_qs << u"t/sub/b.txt"_qs
        << u"The file already exists: 't/sub/b.txt'."_qs << Renames();
    QTest::newRow("old path is a folder") << files << u"t/sub"_qs << u"t/x"_qs << u"No such file: 't/sub'."_qs << Renames();
    QTest::newRow("empty new path") << files << u"t/a.txt"_qs << QString() << u"The new path is invalid: ''."_qs << Renames();
    // Both paths are bad here, and the message must name the old one, so that one is checked
    // first.
    QTest::newRow("empty old path") << files << QString() << u"/abs"_qs << u"The old path is invalid: ''."_qs << Renames();
    QTest::newRow("NUL in new path") << files << u"t/a.txt"_qs << u"t/a\0b"_qs
        << (u"The new path is invalid: '"_qs + u"t/a\0b"_qs + u"'."_qs) << Renames();
    QTest::newRow("absolute new path") << files << u"t/a.txt"_qs << u"/etc/passwd"_qs
        << u"Absolute path isn't allowed: '/etc/passwd'."_qs << Renames();
    // An absolute old path gets no error of its own; it simply matches no file.
    QTest::newRow("absolute old path") << files << u"/t/a.txt"_qs << u"t/z.txt"_qs << u"No such file: '/t/a.txt'."_qs << Renames();
    QTest::newRow("leading ..") << files << u"t/a.txt"_qs << u"../a.txt"_qs
        << u"Path outside the torrent's folder isn't allowed: '../a.txt'."_qs << Renames();
    // Cleaning turns t/../../x into ../x. The check has to follow the cleaning, and the message
    // shows the cleaned path.
    QTest::newRow(".. that climbs out after cleaning") << files << u"t/a.txt"_qs << u"t/../../x"_qs
        << u"Path outside the torrent's folder isn't allowed: '../x'."_qs << Renames();
    QTest::newRow("bare ..") << files << u"t/a.txt"_qs << u".."_qs
        << u"Path outside the torrent's folder isn't allowed: '..'."_qs << Renames();
    // t/.. cleans to a single dot, the folder that holds everything, which is no name for a file.
    QTest::newRow("the torrent's folder itself") << files << u"t/a.txt"_qs << u"t/.."_qs
        << u"Path outside the torrent's folder isn't allowed: '.'."_qs << Renames();
    // t/. cleans to t, which is a folder because files lie below it.
    QTest::newRow("onto <top>/.") << files << u"t/a.txt"_qs << u"t/."_qs
        << u"The folder already exists: 't'."_qs << Renames();
    // t/sub exists only through the file being moved, yet it still counts as a folder in the way.
    QTest::newRow("onto a folder of its own") << files << u"t/sub/b.txt"_qs << u"t/sub"_qs
        << u"The folder already exists: 't/sub'."_qs << Renames();
    QTest::newRow("below another file") << files << u"t/a.txt"_qs << u"t/c.txt/a.txt"_qs
        << u"The file already exists: 't/c.txt'."_qs << Renames();
    // The file's present path counts as taken for anything below it, since t/a.txt cannot be both
    // file and folder.
    QTest::newRow("below itself") << files << u"t/a.txt"_qs << u"t/a.txt/a.txt"_qs
        << u"The file already exists: 't/a.txt'."_qs << Renames();
}

// Only RuntimeError is turned into text; an exception of another type fails the test.
void tst_AbstractFileStorage::renameFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, oldPath);
    QFETCH(QString, newPath);
    QFETCH(QString, error);
    QFETCH(Renames, renames);

    FakeStorage storage {files};
    QString actualError;
    try
    {
        storage.renameFile(Path(oldPath), Path(newPath));
    }
    catch (const RuntimeError &err)
    {
        actualError = err.message();
    }
    QCOMPARE(actualError, error);
    QCOMPARE(storage.renames, renames);
}

void tst_AbstractFileStorage::renameFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Renames>("renames");

    // Indexes 0 and 1 lie below a, 2 below abc and 3 below c. The names a and abc share a
    // beginning to catch plain text matching.
    const QStringList files {u"a/x"_qs, u"a/b/y"_qs, u"abc/z"_qs, u"c/w"_qs};

    // The leading a is replaced once in each path, so a/x becomes a/b/x and a/b/y becomes a/b/b/y.
    // The target a/b exists already, but it is part of the folder being moved, so this is allowed,
    // unlike the move onto c below.
    QTest::newRow("into its own subfolder") << files << u"a"_qs << u"a/b"_qs << QString()
        << Renames {{0, u"a/b/x"_qs}, {1, u"a/b/b/y"_qs}};
    // Only index 2 may move; the files below a stay as they are.
    QTest::newRow("to a new name") << files << u"abc"_qs << u"d"_qs << QString() << Renames {{2, u"d/z"_qs}};
    QTest::newRow("onto a folder that exists") << files << u"a"_qs << u"c"_qs
        << u"The folder already exists: 'c'."_qs << Renames();
    // ab begins the text abc/z but is no whole path component, so no such folder exists.
    QTest::newRow("prefix of a name only") << QStringList {u"abc/z"_qs} << u"ab"_qs << u"q"_qs
        << u"No such folder: 'ab'."_qs << Renames();
    QTest::newRow("a file is no folder") << files << u"c/w"_qs << u"q"_qs << u"No such folder: 'c/w'."_qs << Renames();
    QTest::newRow("empty old folder") << files << QString() << u"q"_qs << u"The old path is invalid: ''."_qs << Renames();
    QTest::newRow("empty new folder") << files << u"a"_qs << QString() << u"The new path is invalid: ''."_qs << Renames();
    QTest::newRow("absolute new folder") << files << u"a"_qs << u"/tmp/a"_qs
        << u"Absolute path isn't allowed: '/tmp/a'."_qs << Renames();
    QTest::newRow("new folder outside") << files << u"a"_qs << u"../a"_qs
        << u"Path outside the torrent's folder isn't allowed: '../a'."_qs << Renames();
    QTest::newRow("new folder climbs out") << files << u"a"_qs << u"a/../../elsewhere"_qs
        << u"Path outside the torrent's folder isn't allowed: '../elsewhere'."_qs << Renames();
    QTest::newRow("onto a file") << files << u"a"_qs << u"c/w"_qs << u"The file already exists: 'c/w'."_qs << Renames();
    QTest::newRow("below a file") << files << u"a"_qs << u"c/w/q"_qs << u"The file already exists: 'c/w'."_qs << Renames();
    // Unlike a subfolder of its own, a file of its own blocks the move: a/x would have to become a
    // folder.
    QTest::newRow("onto a file of its own") << files << u"a"_qs << u"a/x"_qs << u"The file already exists: 'a/x'."_qs << Renames();
}

// The recorded renames are compared as a list, so a folder's files must be renamed in index order.
void tst_AbstractFileStorage::renameFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, oldPath);
    QFETCH(QString, newPath);
    QFETCH(QString, error);
    QFETCH(Renames, renames);

    FakeStorage storage {files};
    QString actualError;
    try
    {
        storage.renameFolder(Path(oldPath), Path(newPath));
    }
    catch (const RuntimeError &err)
    {
        actualError = err.message();
    }
    QCOMPARE(actualError, error);
    QCOMPARE(storage.renames, renames);
}

// The names that renames still under way are to give count as taken.
void tst_AbstractFileStorage::renamesUnderWay_data()
{
    // The action picks the call: "file" means renameFile(), and the other value used here means
    // renameFolder().
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QString>("error");

    QTest::newRow("file onto it") << u"file"_qs << u"t/new.txt"_qs << u"t/a.txt"_qs << u"t/new.txt"_qs
        << u"The file already exists: 't/new.txt'."_qs;
    QTest::newRow("file below it") << u"file"_qs << u"t/new.txt"_qs << u"t/a.txt"_qs << u"t/new.txt/a.txt"_qs
        << u"The file already exists: 't/new.txt'."_qs;
    // No stored file lies in t/d, but the pending name t/d/e.txt already makes it a folder.
    QTest::newRow("file onto its folder") << u"file"_qs << u"t/d/e.txt"_qs << u"t/a.txt"_qs << u"t/d"_qs
        << u"The folder already exists: 't/d'."_qs;
    // A pending name blocks itself and its parent folders, not its neighbours.
    QTest::newRow("file beside it") << u"file"_qs << u"t/d/e.txt"_qs << u"t/a.txt"_qs << u"t/d/a.txt"_qs << QString();
    QTest::newRow("folder onto its folder") << u"folder"_qs << u"q/e.txt"_qs << u"t/sub"_qs << u"q"_qs
        << u"The folder already exists: 'q'."_qs;
    QTest::newRow("folder onto it") << u"folder"_qs << u"q"_qs << u"t/sub"_qs << u"q"_qs
        << u"The file already exists: 'q'."_qs;
    QTest::newRow("folder below it") << u"folder"_qs << u"q"_qs << u"t/sub"_qs << u"q/r"_qs
        << u"The file already exists: 'q'."_qs;
    // qq only shares its first letter with the pending folder q, so it is free.
    QTest::newRow("folder beside it") << u"folder"_qs << u"q/e.txt"_qs << u"t/sub"_qs << u"qq"_qs << QString();
}

void tst_AbstractFileStorage::renamesUnderWay()
{
    QFETCH(QString, action);
    QFETCH(QString, pending);
    QFETCH(QString, oldPath);
    QFETCH(QString, newPath);
    QFETCH(QString, error);

    FakeStorage storage {{u"t/a.txt"_qs, u"t/sub/b.txt"_qs, u"t/c.txt"_qs}};
    // The pending name is in no stored path, so any refusal here comes from pendingPaths().
    storage.pending = {Path(pending)};
    QString actualError;
    try
    {
        if (action == u"file")
            storage.renameFile(Path(oldPath), Path(newPath));
        else
            storage.renameFolder(Path(oldPath), Path(newPath));
    }
    catch (const RuntimeError &err)
    {
        actualError = err.message();
    }
    QCOMPARE(actualError, error);
    // A rename must be recorded exactly when no error is expected.
    QCOMPARE(storage.renames.isEmpty(), !error.isEmpty());
}

void tst_AbstractFileStorage::downloadPriorities()
{
    for (const int valid : {-1, 0, 1, 6, 7})
        QVERIFY(BitTorrent::isValidDownloadPriority(static_cast<DownloadPriority>(valid)));
    // The gap from 2 to 5 must be refused too, so a plain range check from -1 to 7 would not pass.
    for (const int invalid : {-2, 2, 3, 4, 5, 8, 255})
        QVERIFY(!BitTorrent::isValidDownloadPriority(static_cast<DownloadPriority>(invalid)));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AbstractFileStorage)
#include "tst_abstractfilestorage.moc"
