/*
 * Exercises the file system helpers on real files, links and permissions in temporary folders.
 * Questions that need another user, another mount namespace or a fresh process are put to a child:
 * the test starts this same executable with an --fs- mode, runChildMode calls one helper and
 * prints the answer, and the test compares that output. initTestCase first points TMPDIR at a
 * folder of the test's own, which children inherit. The tests that need root skip themselves, or
 * their last part, without it.
 */
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "support/fcorechild.h"

namespace
{
    // A failing QVERIFY here records the failure but returns from this helper alone, and the
    // calling test goes on. The data reaches the disk when the QFile is destroyed at the end.
    void writeFile(const QString &path, const QByteArray &data = "x")
    {
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    }

    // Failure looks like an empty file, so the tests compare against content that is not empty.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // A folder that the unprivileged child can enter but not write.
    void makeTraversable(const QString &path)
    {
        // QTemporaryDir creates its folder for the owner alone, mode 0700, so without this the
        // child could not reach anything inside.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
    }

    // The answer goes to stdout without a newline, so the parent can compare it with exactly "0"
    // or "1". The exit code tells only whether the mode was known: a negative answer still exits
    // with 0.
    int runChildMode(const QString &mode, const QString &arg)
    {
        using namespace Utils::FileSystem;
        if (mode == u"--fs-network")
            std::printf("%d", onNetworkFileSystem(Path(arg)) ? 1 : 0);
        else if (mode == u"--fs-delete")
            std::printf("%d", deleteFile(Path(arg)) ? 1 : 0);
        else if (mode == u"--fs-canwrite")
            std::printf("%d", canWrite(Path(arg)) ? 1 : 0);
        else if (mode == u"--fs-tempfolder")
            std::printf("%s", qPrintable(privateTempFolder().data()));
        else
            return 2;
        return 0;
    }
}

class TestFs final : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before the test functions, which then run in the order of declaration.
    void initTestCase();
    void sanitizeFileName_data();
    void sanitizeFileName();
    void sanitizePath_data();
    void sanitizePath();
    void isPlainFile();
    void deleteFile();
    void deleteFileRefusedKeepsFile();
    void canWrite();
    void copyAndMoveNeverReplace();
    void folders();
    void modificationTimeAndSpace();
    void userHomeFolder();
    void privateTempFolder();
    void privateTempFolderPerProcess();
    void privateTempFolderRejectsImpostor();
    void removeFolderTreeNeverFollowsLinks();
    void onNetworkFileSystem();
    void pruneEmptyFolders();

private:
    // Created while TMPDIR still has its original value. It lives as long as the test object, and
    // its destructor sweeps up the private folders that the tests leave behind.
    QTemporaryDir m_tmpRoot;
};

void TestFs::initTestCase()
{
    // Private temporary folders of this test and its children go here.
    QVERIFY(m_tmpRoot.isValid());
    // The QTemporaryDir objects of the later tests are created inside this folder too, so an
    // unprivileged child has to be able to pass through it as well.
    makeTraversable(m_tmpRoot.path());
    // Must happen before the first call of privateTempFolder(), which places its folder under the
    // temporary path and then keeps to it.
    qputenv("TMPDIR", QFile::encodeName(m_tmpRoot.path()));
}

void TestFs::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pad");
    QTest::addColumn<QString>("expected");

    // The blanks at both ends go and the run ":/?" becomes a single pad. Here a slash is a
    // forbidden character; sanitizePath below keeps it as a separator.
    QTest::newRow("trim and run") << u"  my:/?file.txt "_qs << u"_"_qs << u"my_file.txt"_qs;
    QTest::newRow("each run one pad") << uR"(a\b"c*d<e>f|g)"_qs << u"-"_qs << u"a-b-c-d-e-f-g"_qs;
    QTest::newRow("empty pad") << u"a::b"_qs << QString() << u"ab"_qs;
    QTest::newRow("clean name") << u"name"_qs << u" "_qs << u"name"_qs;
}

void TestFs::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, pad);
    QFETCH(QString, expected);
    QCOMPARE(Utils::FileSystem::sanitizeFileName(name, pad), expected);
}

void TestFs::sanitizePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("keeps slash") << u"a/b:c"_qs << u"a/b_c"_qs;
    QTest::newRow("not trimmed") << u" a?*b "_qs << u" a_b "_qs;
    // The run "<|>" becomes one pad, giving a//b/../c_, and cleaning the path then resolves the
    // double slash and the "..", leaving a/c_.
    QTest::newRow("cleaned as path") << u"a//b/../c<|>"_qs << u"a/c_"_qs;
}

void TestFs::sanitizePath()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Utils::FileSystem::sanitizePath(name, u"_"_qs).data(), expected);
}

// Links are judged by their target: a link to a file counts as a plain file, while a link to a
// folder or to nothing does not.
void TestFs::isPlainFile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(u"file"_qs);
    writeFile(file);
    QVERIFY(QDir(tmp.path()).mkdir(u"dir"_qs));
    QVERIFY(QFile::link(file, tmp.filePath(u"linkToFile"_qs)));
    QVERIFY(QFile::link(tmp.filePath(u"dir"_qs), tmp.filePath(u"linkToDir"_qs)));
    QVERIFY(QFile::link(tmp.filePath(u"missing"_qs), tmp.filePath(u"dangling"_qs)));

    using Utils::FileSystem::isPlainFile;
    // Without the using declaration the bare name would find the test function of the same name in
    // this class.
    QVERIFY(isPlainFile(Path(file)));
    QVERIFY(isPlainFile(Path(tmp.filePath(u"linkToFile"_qs))));
    QVERIFY(!isPlainFile(Path(tmp.filePath(u"linkToDir"_qs))));
    QVERIFY(!isPlainFile(Path(tmp.filePath(u"dangling"_qs))));
    QVERIFY(!isPlainFile(Path(tmp.filePath(u"dir"_qs))));
    QVERIFY(!isPlainFile(Path(tmp.filePath(u"missing"_qs))));
}

void TestFs::deleteFile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    using Utils::FileSystem::deleteFile;

    // A file that is already gone counts as deleted.
    QVERIFY(deleteFile(Path(tmp.filePath(u"missing"_qs))));

    const QString readOnly = tmp.filePath(u"readonly"_qs);
    writeFile(readOnly);
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));
    QVERIFY(deleteFile(Path(readOnly)));
    QVERIFY(!QFileInfo::exists(readOnly));

    // A dangling link is a file entry of its own and goes too.
    const QString dangling = tmp.filePath(u"dangling"_qs);
    QVERIFY(QFile::link(tmp.filePath(u"nowhere"_qs), dangling));
    QVERIFY(deleteFile(Path(dangling)));
    // Asks for the link itself, since exists() follows links and would be false for a dangling one
    // even if it were still there.
    QVERIFY(!QFileInfo(dangling).isSymLink());
}

// Removing a file takes write permission on its folder. This folder belongs to root with mode
// 0755, so the child can reach the file but not unlink it, and it must report failure with the
// content untouched.
void TestFs::deleteFileRefusedKeepsFile()
{
    if (!FcoreTest::isRoot())
        QSKIP("needs root to run the refused removal as an unprivileged user");

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    makeTraversable(tmp.path());
    const QString file = tmp.filePath(u"kept"_qs);
    writeFile(file, "payload");

    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--fs-delete"_qs, file}
        , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
    QVERIFY2(result.finished, result.err.constData());
    QCOMPARE(result.out, QByteArray("0"));
    QCOMPARE(readFile(file), QByteArray("payload"));
    // The retry may widen the permissions only on files we own: this one is root's.
    QCOMPARE(QFileInfo(file).ownerId(), 0u);
}

void TestFs::canWrite()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(u"file"_qs);
    writeFile(file);

    QVERIFY(Utils::FileSystem::canWrite(Path(file)));
    QVERIFY(Utils::FileSystem::canWrite(Path(tmp.path())));
    QVERIFY(!Utils::FileSystem::canWrite(Path(tmp.filePath(u"missing"_qs))));
    QVERIFY(!Utils::FileSystem::canWrite(Path()));

    if (!FcoreTest::isRoot())
        QSKIP("needs root to check the effective permission of another user");
    makeTraversable(tmp.path());
    // The owner may write but others may only read, mode 0604. A check that looked at the owner's
    // bits would answer yes; the child, which is not the owner, has to get no.
    QVERIFY(QFile::setPermissions(file, (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)));
    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--fs-canwrite"_qs, file}
        , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
    QVERIFY2(result.finished, result.err.constData());
    QCOMPARE(result.out, QByteArray("0"));
}

void TestFs::copyAndMoveNeverReplace()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const Path src {tmp.filePath(u"src"_qs)};
    const Path other {tmp.filePath(u"other"_qs)};
    writeFile(src.data(), "source");
    writeFile(other.data(), "other");

    using namespace Utils::FileSystem;
    // Both calls refuse an existing target and leave source and target as they were. This matters
    // most for the move, since a plain POSIX rename would replace the target silently.
    QVERIFY(!copyFileTo(src, other));
    QVERIFY(!moveFile(src, other));
    QCOMPARE(readFile(other.data()), QByteArray("other"));
    QCOMPARE(readFile(src.data()), QByteArray("source"));

    const Path copy {tmp.filePath(u"copy"_qs)};
    QVERIFY(copyFileTo(src, copy));
    QCOMPARE(readFile(copy.data()), QByteArray("source"));
    QVERIFY(src.exists());

    const Path moved {tmp.filePath(u"moved"_qs)};
    QVERIFY(moveFile(src, moved));
    QVERIFY(!src.exists());
    QCOMPARE(readFile(moved.data()), QByteArray("source"));
    // The source went away with the move above, so a second move has nothing to work on.
    QVERIFY(!moveFile(src, Path(tmp.filePath(u"again"_qs))));

    // A dangling link is an existing entry too: it must not be replaced.
    const Path link {tmp.filePath(u"link"_qs)};
    // An ordinary existence check follows the link, finds no target and would take the name for
    // free.
    QVERIFY(QFile::link(tmp.filePath(u"nowhere"_qs), link.data()));
    QVERIFY(!copyFileTo(moved, link));
    QVERIFY(!moveFile(moved, link));
    QVERIFY(moved.exists());
}

void TestFs::folders()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    using namespace Utils::FileSystem;

    const Path deep {tmp.filePath(u"a/b/c"_qs)};
    // makeFolder creates one level, so it fails while a/b is missing and again at the end, when
    // the folder exists. makeFolderPath creates the missing parents and also succeeds when there
    // is nothing left to do.
    QVERIFY(!makeFolder(deep));
    QVERIFY(makeFolderPath(deep));
    QVERIFY(makeFolderPath(deep));
    QVERIFY(!makeFolder(deep));

    const Path one {tmp.filePath(u"one"_qs)};
    QVERIFY(makeFolder(one));
    QVERIFY(QFileInfo(one.data()).isDir());

    writeFile(one.data() + u"/f"_qs);
    QVERIFY(!removeEmptyFolder(one));
    QVERIFY(one.exists());
    // Takes away c alone; a and a/b remain for removeFolderTree below.
    QVERIFY(removeEmptyFolder(deep));
    QVERIFY(!deep.exists());

    removeFolderTree(Path());
    removeFolderTree(Path(tmp.filePath(u"a"_qs)));
    QVERIFY(!QFileInfo::exists(tmp.filePath(u"a"_qs)));
}

void TestFs::modificationTimeAndSpace()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(u"file"_qs);
    writeFile(file);

    using namespace Utils::FileSystem;
    QVERIFY(!modificationTime(Path(tmp.filePath(u"missing"_qs))).isValid());
    const QDateTime mtime = modificationTime(Path(file));
    QVERIFY(mtime.isValid());
    // The difference is taken without its sign, so a clock or time stamp slightly off in either
    // direction does not matter.
    QVERIFY(qAbs(mtime.secsTo(QDateTime::currentDateTime())) < 60);

    QVERIFY(availableDiskSpace(Path(tmp.path())) > 0);
    // A path that does not exist gives -1, which sets an unknown amount apart from a full disk.
    QCOMPARE(availableDiskSpace(Path(tmp.filePath(u"missing/deeper"_qs))), -1);
}

void TestFs::userHomeFolder()
{
    // The variable belongs to the whole process and is inherited by children, so it is put back at
    // the end.
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    qputenv("HOME", QFile::encodeName(tmp.path()));
    QCOMPARE(Utils::FileSystem::userHomeFolder(), Path(tmp.path()));
    qunsetenv("HOME");
    QCOMPARE(Utils::FileSystem::userHomeFolder(), Path(u"/"_qs));
    qputenv("HOME", savedHome);
}

// The folder is made on demand and its path is kept for the process: repeated calls return the
// same one, and a folder deleted in between is created again under the same name.
void TestFs::privateTempFolder()
{
    const Path folder = Utils::FileSystem::privateTempFolder();
    QVERIFY(!folder.isEmpty());
    QCOMPARE(folder.parentFolder(), Path(QDir::tempPath()));
    QVERIFY(folder.fileName().startsWith(u".Fernwhistle"_qs));
    QCOMPARE(Utils::FileSystem::privateTempFolder(), folder);

    const QFileInfo info {folder.data()};
    QVERIFY(info.isDir());
    QVERIFY(!info.isSymLink());
    QCOMPARE(info.ownerId(), static_cast<uint>(::geteuid()));
    // Masks out the owner's bits and expects nothing to be left. Mode 0700 gives no flags, while
    // 0750 would leave ReadGroup and ExeGroup.
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), QFile::Permissions());

    Utils::FileSystem::removeFolderTree(folder);
    QVERIFY(!folder.exists());
    // This call has to come before the check below, as it is what brings the folder back.
    QCOMPARE(Utils::FileSystem::privateTempFolder(), folder);
    QVERIFY(QFileInfo(folder.data()).isDir());
}

void TestFs::privateTempFolderPerProcess()
{
    const Path mine = Utils::FileSystem::privateTempFolder();
    // The empty second argument is not used by this mode, but main enters a child mode only with
    // exactly three arguments.
    const FcoreTest::ChildResult first = FcoreTest::runSelf({u"--fs-tempfolder"_qs, {}});
    const FcoreTest::ChildResult second = FcoreTest::runSelf({u"--fs-tempfolder"_qs, {}});
    QVERIFY(first.finished && second.finished);

    const Path firstPath {QString::fromLocal8Bit(first.out)};
    const Path secondPath {QString::fromLocal8Bit(second.out)};
    // Also rules out a child that printed nothing, whose empty path would pass the two comparisons
    // that follow.
    QVERIFY(firstPath.fileName().startsWith(u".Fernwhistle"_qs));
    QVERIFY(firstPath != secondPath);
    QVERIFY(firstPath != mine);
    Utils::FileSystem::removeFolderTree(firstPath);
    Utils::FileSystem::removeFolderTree(secondPath);
    // Removing the folders of the other processes must leave this one's alone.
    QVERIFY(mine.exists());
}

void TestFs::privateTempFolderRejectsImpostor()
{
    using namespace Utils::FileSystem;
    // This folder has the same owner and mode 0700, like a private one. Seen through the link it
    // would pass a check of owner and permissions, so the link itself has to be noticed.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    writeFile(elsewhere.filePath(u"precious"_qs));

    // Replaced by a link: a new private folder is made and the link's target
    // is neither used nor removed.
    const Path folder = Utils::FileSystem::privateTempFolder();
    removeFolderTree(folder);
    QVERIFY(QFile::link(elsewhere.path(), folder.data()));
    const Path replacement = Utils::FileSystem::privateTempFolder();
    QVERIFY(replacement != folder);
    QVERIFY(QFileInfo(replacement.data()).isDir());
    QVERIFY(!QFileInfo(replacement.data()).isSymLink());
    removeFolderTree(folder);
    QVERIFY(!QFileInfo(folder.data()).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath(u"precious"_qs)));

    // Opened up to others: not private any more, so it is replaced as well.
    QVERIFY(::chmod(QFile::encodeName(replacement.data()).constData(), 0777) == 0);
    // Owner and type are still right here and only the mode is wrong, so the permissions have to
    // be checked again on later calls, not just at creation.
    const Path third = Utils::FileSystem::privateTempFolder();
    QVERIFY(third != replacement);
    QCOMPARE(Utils::FileSystem::privateTempFolder(), third);
    removeFolderTree(replacement);
}

void TestFs::removeFolderTreeNeverFollowsLinks()
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    QVERIFY(tmp.isValid() && outside.isValid());
    writeFile(outside.filePath(u"keep"_qs));
    QVERIFY(QDir(outside.path()).mkdir(u"sub"_qs));
    writeFile(outside.filePath(u"sub/keep2"_qs));

    // The tree mixes nested folders, a hidden file and links that lead outside. A removal that
    // skipped hidden entries would fail to delete the top folder, and one that followed linkToDir
    // would take keep and sub/keep2 with it.
    const QString tree = tmp.filePath(u"tree"_qs);
    QVERIFY(QDir().mkpath(tree + u"/a/b"_qs));
    writeFile(tree + u"/a/b/f"_qs);
    writeFile(tree + u"/.hidden"_qs);
    QVERIFY(QFile::link(outside.path(), tree + u"/a/linkToDir"_qs));
    QVERIFY(QFile::link(outside.filePath(u"keep"_qs), tree + u"/linkToFile"_qs));
    // Without write permission on b its file f cannot be unlinked, except by root, whom the mode
    // does not stop.
    QVERIFY(QFile::setPermissions(tree + u"/a/b"_qs, (QFile::ReadOwner | QFile::ExeOwner)));

    Utils::FileSystem::removeFolderTree(Path(tree));
    if (!FcoreTest::isRoot())
    {
        // Without root the read-only folder keeps its file; the rest goes.
        QVERIFY(QFile::setPermissions(tree + u"/a/b"_qs, (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)));
        Utils::FileSystem::removeFolderTree(Path(tree));
    }
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(QFileInfo::exists(outside.filePath(u"keep"_qs)));
    QVERIFY(QFileInfo::exists(outside.filePath(u"sub/keep2"_qs)));

    // The tree itself given as a link: only the link goes.
    const QString topLink = tmp.filePath(u"topLink"_qs);
    QVERIFY(QFile::link(outside.path(), topLink));
    Utils::FileSystem::removeFolderTree(Path(topLink));
    QVERIFY(!QFileInfo(topLink).isSymLink());
    QVERIFY(QFileInfo::exists(outside.filePath(u"sub/keep2"_qs)));
}

void TestFs::onNetworkFileSystem()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(!Utils::FileSystem::onNetworkFileSystem(Path(tmp.path())));
    // A path that cannot be examined is reported as not being on a network.
    QVERIFY(!Utils::FileSystem::onNetworkFileSystem(Path(tmp.filePath(u"missing"_qs))));

    // An overlay mount (one of the remote kinds) in a private mount namespace.
    if (!FcoreTest::isRoot())
        QSKIP("needs root to mount an overlay file system");
    for (const QString &dir : {u"lower"_qs, u"upper"_qs, u"work"_qs, u"mnt"_qs})
        QVERIFY(QDir(tmp.path()).mkdir(dir));
    // The names are relative to the folder entered by cd. Since the steps are joined with &&, a
    // refused mount ends in a non-zero exit code, while exec passes on the exit code of this
    // program, which is 0 for either answer.
    const QString command = u"cd '%1' && mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work mnt"
        " && exec '%2' --fs-network mnt"_qs.arg(tmp.path(), QCoreApplication::applicationFilePath());
    // unshare -m gives the shell a mount namespace of its own. The mount disappears with its last
    // process, so nothing has to be unmounted before the temporary folder is removed.
    const FcoreTest::ChildResult result = FcoreTest::runProgram(u"unshare"_qs, {u"-m"_qs, u"/bin/sh"_qs, u"-c"_qs, command});
    if (!result.finished || (result.exitCode != 0))
        QSKIP(qPrintable(u"cannot mount an overlay here: "_qs + QString::fromLocal8Bit(result.err)));
    QCOMPARE(result.out, QByteArray("1"));
}

void TestFs::pruneEmptyFolders()
{
    using Utils::FileSystem::pruneEmptyFolders;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    // Only disposable files: the whole tree goes.
    const QString all = tmp.filePath(u"all"_qs);
    // b can go only after c has gone, so the folders have to be handled from the deepest upwards.
    // The odd spelling thumbs.DB, next to Thumbs.db further down, shows that case does not matter
    // for this name.
    QVERIFY(QDir().mkpath(all + u"/b/c"_qs));
    writeFile(all + u"/b/c/thumbs.DB"_qs);
    writeFile(all + u"/b/c/notes.txt~"_qs);
    writeFile(all + u"/b/.DS_Store"_qs);
    pruneEmptyFolders(Path(all));
    QVERIFY(!QFileInfo::exists(all));

    // A real file in a/b keeps a/b and a; c still goes.
    const QString kept = tmp.filePath(u"kept"_qs);
    QVERIFY(QDir().mkpath(kept + u"/b/c"_qs));
    writeFile(kept + u"/b/c/Thumbs.db"_qs);
    // This file is not disposable, so b has to stay even though its subfolder becomes empty and is
    // removed.
    writeFile(kept + u"/b/movie.mkv"_qs);
    pruneEmptyFolders(Path(kept));
    QVERIFY(!QFileInfo::exists(kept + u"/b/c"_qs));
    QVERIFY(QFileInfo::exists(kept + u"/b/movie.mkv"_qs));

    // A hidden file that is not disposable keeps its folder.
    const QString hidden = tmp.filePath(u"hidden"_qs);
    QVERIFY(QDir().mkpath(hidden + u"/sub"_qs));
    writeFile(hidden + u"/sub/.keepme"_qs);
    // .directory is a disposable name, unlike .keepme, so being hidden does not decide what may be
    // deleted.
    writeFile(hidden + u"/.directory"_qs);
    pruneEmptyFolders(Path(hidden));
    QVERIFY(QFileInfo::exists(hidden + u"/sub/.keepme"_qs));

    // A linked folder is not walked into.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // An empty folder is just what pruning removes, so its survival proves that the link was not
    // followed.
    QVERIFY(QDir(outside.path()).mkdir(u"empty"_qs));
    const QString linked = tmp.filePath(u"linked"_qs);
    QVERIFY(QDir().mkpath(linked));
    QVERIFY(QFile::link(outside.path(), linked + u"/link"_qs));
    pruneEmptyFolders(Path(linked));
    QVERIFY(QFileInfo::exists(outside.filePath(u"empty"_qs)));

    // A missing folder is accepted quietly, and the search must not move up to its parent.
    pruneEmptyFolders(Path(tmp.filePath(u"missing"_qs)));
    QVERIFY(QFileInfo::exists(tmp.path()));
}

// Both conditions must hold for a child run; other arguments, such as the name of a single test
// function, go on to QTest. The application object is needed first, for the argument list here and
// for the program's own path in the tests.
int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const QStringList args = QCoreApplication::arguments();
    if ((args.size() == 3) && args.at(1).startsWith(u"--fs-"_qs))
        return runChildMode(args.at(1), args.at(2));

    TestFs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fs.moc"
