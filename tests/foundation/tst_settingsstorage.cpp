/*
 * Runs the settings store against real files in a temporary profile, covering typed values,
 * replacement through a temporary file, recovery after an unclean exit, delayed writes and cached
 * settings. The log, profile and store are process-wide instances, started and stopped in a fixed
 * order by two helpers. Some tests run this same program again as a child, and main picks the
 * child's role from the arguments before the test framework sees them. A new folder is made for
 * each test, and a store still running afterwards is stopped before that folder goes.
 */
#include <algorithm>
#include <cstdio>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "foundation/cachedsetting.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "support/fcorechild.h"

namespace TestEnums
{
    // Gives the namespace a meta object, which Q_ENUM_NS needs to register the enumerator names
    // that the store writes as text.
    Q_NAMESPACE

    enum class Color
    {
        Red = 0,
        Green = 1,
        // The gap makes Blue's value 7 differ from its position 2, so mixing up the two would
        // show. It also leaves 3 free as a value without a name.
        Blue = 7
    };
    Q_ENUM_NS(Color)
}

namespace
{
    using TestEnums::Color;

    // The log comes up first so that messages from loading are kept: uncleanExitUsesTempFile looks
    // for a warning issued while the store starts.
    void startStore(const QString &root)
    {
        Logger::createInstance();
        Profile::createInstance(Path(root), {}, false);
        SettingsStorage::createInstance();
    }

    // Takes things down in reverse. Destroying the store performs the final write, as childWrite
    // relies on, so the profile and the log must still exist at that point.
    void stopStore()
    {
        SettingsStorage::destroyInstance();
        Profile::destroyInstance();
        Logger::destroyInstance();
    }

    QString configFolder(const QString &root)
    {
        return root + u"/Fernwhistle/config"_qs;
    }

    QString settingsFile(const QString &root)
    {
        return configFolder(root) + u"/Fernwhistle.conf"_qs;
    }

    // A write goes through this file beside the real one. Finding it at start means the previous
    // run was cut short.
    QString tempSettingsFile(const QString &root)
    {
        return configFolder(root) + u"/Fernwhistle_new.conf"_qs;
    }

    // Returns an empty array when the file can't be opened, so a caller may poll before the file
    // exists. An empty file gives the same answer.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // A failed check returns from this helper alone: the test is marked as failed, but the
    // caller's next lines still run.
    void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }

    // Passing -1 asks for the log from its beginning. Both text and type must match, so the right
    // words at the wrong severity don't count.
    bool loggedMessage(const QString &text, const Log::MsgType type)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return std::any_of(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
        {
            return (msg.message == text) && (msg.type == type);
        });
    }

    // Whole seconds in UTC keep the round trip independent of milliseconds and of the local time
    // zone.
    const QDateTime sampleDateTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    // Child: writes a set of typed values and relies on the final write.
    int childWrite(const QString &root)
    {
        startStore(root);
        SettingsStorage *store = SettingsStorage::instance();
        store->setValue(u"Test/Int"_qs, 42);
        store->setValue(u"Test/Bool"_qs, true);
        // A non-ASCII letter, a space, '=' and ';' would break the value if the settings format
        // did not escape them.
        store->setValue(u"Test/Text"_qs, u"häll= ;o"_qs);
        // The comma inside the second item must not turn two items into three when the list is
        // read back.
        store->setValue(u"Test/List"_qs, QStringList {u"a"_qs, u"b,c"_qs});
        store->setValue(u"Test/Bytes"_qs, QByteArray("salt:key=="));
        store->setValue(u"Test/Time"_qs, QTime(8, 30));
        store->setValue(u"Test/DateTime"_qs, sampleDateTime);
        // Path tidies doubled and trailing slashes, and the parent expects /srv/down/x.
        store->setValue(u"Test/Path"_qs, Path(u"/srv/down//x/"_qs));
        store->setValue(u"Test/Color"_qs, Color::Blue);
        // Set and removed before a write is requested, so the key must not reach the file.
        store->setValue(u"Test/Removed"_qs, 1);
        store->remove(u"Test/Removed"_qs);
        stopStore();
        return 0;
    }

    // Child: prints what the parent changed.
    int childRead(const QString &root)
    {
        startStore(root);
        const SettingsStorage *store = SettingsStorage::instance();
        // The parent compares this output byte for byte. The default -1 would reveal a lost key,
        // as 43 is expected.
        std::printf("%d|%s|%s", store->value<int>(u"Test/Int"_qs, -1)
            , qPrintable(store->value<QString>(u"Test/Added"_qs))
            , store->contains(u"Test/Bool"_qs) ? "bool" : "nobool");
        stopStore();
        return 0;
    }

    // Child, unprivileged: a change whose write must fail.
    int childFailingWrite(const QString &root)
    {
        startStore(root);
        SettingsStorage *store = SettingsStorage::instance();
        // Reading the old text first proves that this user can read the file, so the later failure
        // concerns writing.
        const QString before = store->value<QString>(u"Test/Text"_qs);
        store->setValue(u"Test/Text"_qs, u"new"_qs);
        const bool saved = store->save();
        const bool logged = loggedMessage(u"An access error occurred while trying to write the configuration file."_qs, Log::CRITICAL);
        // The outcome travels in the output, not in the exit code, which stays 0 even though the
        // save failed. The last field shows that the new value stays in memory.
        std::printf("before=%s saved=%d logged=%d kept=%s", qPrintable(before), saved ? 1 : 0, logged ? 1 : 0
            , qPrintable(store->value<QString>(u"Test/Text"_qs)));
        stopStore();
        return 0;
    }
}

class TestSettingsStorage final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripAcrossProcesses();
    void settingsFilesAreOwnerOnly();
    void unchangedValuesScheduleNothing();
    void typedReads();
    void uncleanExitUsesTempFile();
    void unusableTempFileIsIgnored_data();
    void unusableTempFileIsIgnored();
    void failedWriteKeepsOldFile();
    void failingWritesAreReportedOnce();
    void fullDiskKeepsLastGoodFile();
    void delayedWriteIsDebounced();
    void saveDelayFromSettingsFile();
    void cachedSetting();
    void cachedSettingLimit_data();
    void cachedSettingLimit();

private:
    // Owns the folder of the current test; resetting it deletes the folder and its contents.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestSettingsStorage::init()
{
    // QTemporaryDir creates its folder for the owner alone, hence the change of mode further down.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The unprivileged child must be able to reach the profile.
    QVERIFY(::chmod(QFile::encodeName(m_root->path()).constData(), 0755) == 0);
}

// Stops a store that the test left running, or that an early failed check left behind. This must
// come before the folder is removed, because stopping may still write into it.
void TestSettingsStorage::cleanup()
{
    if (SettingsStorage::instance())
        stopStore();
    m_root.reset();
}

// Writing, reading and reading again happen in three separate store lifetimes, two of them in
// child processes, so a value held in memory can't pass for one that reached the disk.
void TestSettingsStorage::roundTripAcrossProcesses()
{
    const QString root = m_root->path();
    const FcoreTest::ChildResult written = FcoreTest::runSelf({u"--settings-write"_qs, root});
    QVERIFY2(written.finished && (written.exitCode == 0), written.err.constData());
    QVERIFY(QFileInfo::exists(settingsFile(root)));
    // After a completed write the temporary file is gone; if it stayed, the next start would take
    // it for an unclean exit.
    QVERIFY(!QFileInfo::exists(tempSettingsFile(root)));

    startStore(root);
    SettingsStorage *store = SettingsStorage::instance();
    QCOMPARE(store->value<int>(u"Test/Int"_qs), 42);
    QCOMPARE(store->value<bool>(u"Test/Bool"_qs), true);
    QCOMPARE(store->value<QString>(u"Test/Text"_qs), u"häll= ;o"_qs);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(store->value<QStringList>(u"Test/List"_qs), (QStringList {u"a"_qs, u"b,c"_qs}));
    QCOMPARE(store->value<QByteArray>(u"Test/Bytes"_qs), QByteArray("salt:key=="));
    QCOMPARE(store->value<QTime>(u"Test/Time"_qs), QTime(8, 30));
    QCOMPARE(store->value<QDateTime>(u"Test/DateTime"_qs), sampleDateTime);
    QCOMPARE(store->value<Path>(u"Test/Path"_qs), Path(u"/srv/down/x"_qs));
    QCOMPARE(store->value<Color>(u"Test/Color"_qs), Color::Blue);
    // The untyped read shows that the enumerator is stored by name, not as the number 7.
    QCOMPARE(store->value(u"Test/Color"_qs).toString(), u"Blue"_qs);
    QVERIFY(!store->contains(u"Test/Removed"_qs));

    // And back: a change made here reaches the next process.
    store->setValue(u"Test/Int"_qs, 43);
    store->setValue(u"Test/Added"_qs, u"here"_qs);
    store->remove(u"Test/Bool"_qs);
    stopStore();

    const FcoreTest::ChildResult read = FcoreTest::runSelf({u"--settings-read"_qs, root});
    QVERIFY2(read.finished && (read.exitCode == 0), read.err.constData());
    QCOMPARE(read.out, QByteArray("43|here|nobool"));
}

// Begins with a file of mode 0644 and checks that rewriting narrows it to 0600 instead of carrying
// the old mode over.
void TestSettingsStorage::settingsFilesAreOwnerOnly()
{
    const QString root = m_root->path();
    // An older settings file readable by everybody is replaced by a private one.
    QVERIFY(QDir().mkpath(configFolder(root)));
    writeFile(settingsFile(root), "[Test]\nOld=1\n");
    QVERIFY(::chmod(QFile::encodeName(settingsFile(root)).constData(), 0644) == 0);

    startStore(root);
    SettingsStorage::instance()->setValue(u"Preferences/MailNotification/password"_qs, u"secret"_qs);
    QVERIFY(SettingsStorage::instance()->save());

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(settingsFile(root)).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions.
    QCOMPARE((st.st_mode & 0777), 0600u);
    // The key that was in the file before must survive the rewrite, as the store writes its loaded
    // values along with the new one.
    QVERIFY(readFile(settingsFile(root)).contains("Old=1"));
    QVERIFY(!QFileInfo::exists(tempSettingsFile(root)));
}

void TestSettingsStorage::unchangedValuesScheduleNothing()
{
    const QString root = m_root->path();
    startStore(root);
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"a"_qs, 1);
    QVERIFY(store->save());
    // With the file gone, a later write would bring it back, so its absence at the end proves that
    // none took place.
    QVERIFY(QFile::remove(settingsFile(root)));

    // Equal value, absent key removed, an empty value for an absent key:
    // nothing is dirty, so even the final write writes nothing.
    store->setValue(u"a"_qs, 1);
    store->remove(u"missing"_qs);
    // An invalid variant is also what a missing key reads as, so this must not create an entry.
    store->setValue(u"other"_qs, QVariant());
    QVERIFY(!store->contains(u"other"_qs));
    QVERIFY(store->save());
    stopStore();
    QVERIFY(!QFileInfo::exists(settingsFile(root)));
}

// Stores texts, as values from a settings file would arrive, and reads them as other types. The
// cases separate a missing key from a present key whose text does not fit.
void TestSettingsStorage::typedReads()
{
    startStore(m_root->path());
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"t/abc"_qs, u"abc"_qs);
    store->setValue(u"t/num"_qs, u"17"_qs);
    store->setValue(u"t/true"_qs, u"true"_qs);
    store->setValue(u"t/green"_qs, u"Green"_qs);
    store->setValue(u"t/lower"_qs, u"green"_qs);
    store->setValue(u"t/list"_qs, QStringList {u"x"_qs});

    // The key exists and text can be converted to int, so the failed parse gives 0. The default 5
    // is for a missing key.
    QCOMPARE(store->value<int>(u"t/abc"_qs, 5), 0);
    QCOMPARE(store->value<int>(u"t/missing"_qs, 5), 5);
    QCOMPARE(store->value<int>(u"t/num"_qs, 5), 17);
    QCOMPARE(store->value<bool>(u"t/true"_qs, false), true);
    QCOMPARE(store->value<QString>(u"t/missing"_qs, u"def"_qs), u"def"_qs);
    QCOMPARE(store->value<Color>(u"t/green"_qs, Color::Blue), Color::Green);
    // Enumerator names match by exact case, and an unknown name gives the default, unlike the 0
    // that a bad number gives.
    QCOMPARE(store->value<Color>(u"t/lower"_qs, Color::Blue), Color::Blue);
    QCOMPARE(store->value<Color>(u"t/num"_qs, Color::Blue), Color::Blue);
    QCOMPARE(store->value<Color>(u"t/missing"_qs, Color::Blue), Color::Blue);
    // A list does not convert to a time: the default.
    QCOMPARE(store->value<QTime>(u"t/list"_qs, QTime(1, 2)), QTime(1, 2));
    QCOMPARE(store->value<Path>(u"t/missing"_qs, Path(u"/d"_qs)), Path(u"/d"_qs));
    QCOMPARE(store->value(u"t/missing"_qs, QVariant(3)).toInt(), 3);

    // An enumerator with no name is stored as an empty text.
    store->setValue(u"t/bad"_qs, static_cast<Color>(3));
    // Compares the variant itself, because toString() would give an empty text for a missing key
    // as well.
    QCOMPARE(store->value(u"t/bad"_qs), QVariant(QString()));
}

// Leaves two files that disagree, as after a kill between writing the temporary file and replacing
// the real one. The temporary file is complete, so its contents win.
void TestSettingsStorage::uncleanExitUsesTempFile()
{
    const QString root = m_root->path();
    QVERIFY(QDir().mkpath(configFolder(root)));
    writeFile(settingsFile(root), "[Test]\nOld=1\n");
    writeFile(tempSettingsFile(root), "[Test]\nFresh=2\n");

    startStore(root);
    const QString warning = u"Detected unclean program exit. Using fallback file to restore settings: %1"_qs
        .arg(tempSettingsFile(root));
    QVERIFY(loggedMessage(warning, Log::WARNING));
    QCOMPARE(SettingsStorage::instance()->value<int>(u"Test/Fresh"_qs), 2);
    // The temporary file replaces the old settings and is not merged with them, so a key found
    // just in the old file is gone.
    QVERIFY(!SettingsStorage::instance()->contains(u"Test/Old"_qs));
    QVERIFY(!QFileInfo::exists(tempSettingsFile(root)));
    QCOMPARE(readFile(settingsFile(root)), QByteArray("[Test]\nFresh=2\n"));
}

void TestSettingsStorage::unusableTempFileIsIgnored_data()
{
    QTest::addColumn<QByteArray>("tempContents");
    QTest::newRow("empty") << QByteArray();
    // The line Old=2 is complete and could be parsed, while the real file says 1. Reading 1
    // afterwards shows that the cut file was rejected as a whole.
    QTest::newRow("cut inside a line") << QByteArray("[Test]\nOld=2\nFresh=");
}

// The counterpart of uncleanExitUsesTempFile: a temporary file that is empty or cut short must
// lose to the real file, without a message in the log.
void TestSettingsStorage::unusableTempFileIsIgnored()
{
    QFETCH(QByteArray, tempContents);
    const QString root = m_root->path();
    QVERIFY(QDir().mkpath(configFolder(root)));
    writeFile(settingsFile(root), "[Test]\nOld=1\n");
    writeFile(tempSettingsFile(root), tempContents);
    // the toolkit's own copy of the file it was writing at the kill
    const QString toolkitCopy = tempSettingsFile(root) + u".eEnFfU"_qs;
    writeFile(toolkitCopy, "[Test]\nHal");

    startStore(root);
    QCOMPARE(SettingsStorage::instance()->value<int>(u"Test/Old"_qs), 1);
    QVERIFY(Logger::instance()->messagesAfter(-1).isEmpty());
    // the leftovers of a write cut short are gone
    QVERIFY(!QFileInfo::exists(tempSettingsFile(root)));
    QVERIFY(!QFileInfo::exists(toolkitCopy));
    QCOMPARE(readFile(settingsFile(root)), QByteArray("[Test]\nOld=1\n"));
}

// A run of failed writes is logged once, and a successful write ends the run. The values must stay
// pending throughout, so that the first write that works carries the latest one.
void TestSettingsStorage::failingWritesAreReportedOnce()
{
    const QString root = m_root->path();
    startStore(root);
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"Test/Text"_qs, u"first"_qs);
    QVERIFY(store->save());

    // Counts matches where loggedMessage would just find one, since a repeated message is what
    // this test must notice.
    const auto criticalCount = []
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return std::count_if(messages.cbegin(), messages.cend(), [](const Log::Msg &msg)
        {
            return (msg.type == Log::CRITICAL) && msg.message.contains(u"configuration file");
        });
    };

    // a folder where the temporary file goes makes every write fail, as a full disk does
    QVERIFY(QDir().mkpath(tempSettingsFile(root)));
    for (int i = 0; i < 3; ++i)
    {
        store->setValue(u"Test/Text"_qs, u"retry %1"_qs.arg(i));
        QVERIFY(!store->save());
    }
    QCOMPARE(criticalCount(), 1);
    // The failed attempts must leave the last good contents in place.
    QVERIFY(readFile(settingsFile(root)).contains("first"));

    QVERIFY(QDir().rmdir(tempSettingsFile(root)));
    // No value was set since the failures, so this save writes because the earlier change is still
    // pending.
    QVERIFY(store->save());
    QVERIFY(readFile(settingsFile(root)).contains("retry 2"));

    // a new run of failures is worth a new line
    QVERIFY(QDir().mkpath(tempSettingsFile(root)));
    store->setValue(u"Test/Text"_qs, u"again"_qs);
    QVERIFY(!store->save());
    QCOMPARE(criticalCount(), 2);
    // With the folder out of the way, the final write during cleanup can go through.
    QVERIFY(QDir().rmdir(tempSettingsFile(root)));
}

// Mounts a tiny file system over the settings folder and fills it, so that a write starts normally
// and then runs out of room. The last good file must survive, and the pending values must be
// written once there is space.
void TestSettingsStorage::fullDiskKeepsLastGoodFile()
{
    if (!FcoreTest::isRoot())
        QSKIP("needs root to mount a small tmpfs");

    const QString root = m_root->path();
    const QString folder = configFolder(root);
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=256k"_qs, u"tmpfs"_qs, folder}), 0);
    // Set up after the mount has succeeded, so it covers an early return from a failed check as
    // well. The lazy unmount detaches the folder even while a file in it is open.
    const auto unmount = qScopeGuard([&folder] { QProcess::execute(u"umount"_qs, {u"-l"_qs, folder}); });

    startStore(root);
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"Test/Text"_qs, u"good"_qs);
    QVERIFY(store->save());
    const QByteArray good = readFile(settingsFile(root));

    // Leave one page: far less than the next write needs.
    const auto freeBytes = [&folder]
    {
        struct statvfs st {};
        // A failed query gives -1, which is below the limit and so ends the filling loop.
        return (::statvfs(QFile::encodeName(folder).constData(), &st) == 0)
            ? (static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize)) : qint64 {-1};
    };
    {
        QFile filler {folder + u"/filler"_qs};
        // Without a buffer each page reaches the file system before the free space is asked again;
        // otherwise the loop would work with stale numbers.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        // Stops with at most 4096 bytes left. An empty 256 KiB file system would hold 64 such
        // pages.
        while (freeBytes() > 4096)
            QCOMPARE(filler.write(page), page.size());
        QVERIFY(filler.flush());
    }
    // Smaller than the toolkit's write buffer, so it all goes out at the
    // flush, where a short write passed for a success.
    for (int i = 0; i < 60; ++i)
        store->setValue(u"Test/Key%1"_qs.arg(i), QString(100, u'v'));

    // The 60 values of 100 characters come to 6000 bytes before their keys are counted, more than
    // the one page left.
    QVERIFY(!store->save());
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const Log::Msg &msg)
    {
        return (msg.type == Log::CRITICAL) && msg.message.contains(u"configuration file");
    }));
    QCOMPARE(readFile(settingsFile(root)), good);
    // The pattern also catches names with something added after the temporary file's name, such as
    // the toolkit's own copies.
    QVERIFY(QDir(folder).entryList({u"*_new*"_qs}, QDir::Files).isEmpty());

    // room again: the whole table is written
    QVERIFY(QFile::remove(folder + u"/filler"_qs));
    QVERIFY(store->save());
    stopStore();
    // A fresh store has to load from disk, so the values checked next can't come from the old
    // one's memory.
    startStore(root);
    QCOMPARE(SettingsStorage::instance()->value<QString>(u"Test/Key59"_qs), QString(100, u'v'));
    QCOMPARE(SettingsStorage::instance()->value<QString>(u"Test/Text"_qs), u"good"_qs);
    stopStore();
}

// Root isn't held back by permission bits, so the failing save runs in an unprivileged child. The
// parent prepares a valid file first and later compares it byte for byte.
void TestSettingsStorage::failedWriteKeepsOldFile()
{
    if (!FcoreTest::isRoot())
        QSKIP("needs root to run the failing write as an unprivileged user");

    const QString root = m_root->path();
    startStore(root);
    SettingsStorage::instance()->setValue(u"Test/Text"_qs, u"old"_qs);
    stopStore();
    const QByteArray oldContents = readFile(settingsFile(root));
    QVERIFY(oldContents.contains("old"));

    // The user may read its file but not write the folder that holds it.
    QVERIFY(::chmod(QFile::encodeName(root + u"/Fernwhistle"_qs).constData(), 0755) == 0);
    // Mode 0755 lets other users enter the folder but not create files in it, which stops the
    // temporary file from being made.
    QVERIFY(::chmod(QFile::encodeName(configFolder(root)).constData(), 0755) == 0);
    // The store writes its file for the owner alone, so the child must own it to be able to read
    // the old value.
    QVERIFY(::chown(QFile::encodeName(settingsFile(root)).constData(), 65534, 65534) == 0);

    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--settings-fail"_qs, root}
        , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
    QVERIFY2(result.finished && (result.exitCode == 0), result.err.constData());
    QCOMPARE(result.out, QByteArray("before=old saved=0 logged=1 kept=new"));
    QCOMPARE(readFile(settingsFile(root)), oldContents);
    QVERIFY(!QFileInfo::exists(tempSettingsFile(root)));
}

// With a delay of 2000 ms and changes at about 0 and 1000 ms, the write is due at about 3000 ms.
// Without the restart it would come at 2000 ms.
void TestSettingsStorage::delayedWriteIsDebounced()
{
    const QString root = m_root->path();
    startStore(root);
    SettingsStorage *store = SettingsStorage::instance();
    const int delay = 2000;
    store->setSaveDelay(delay);
    const QString file = settingsFile(root);

    QElapsedTimer sinceFirstChange;
    store->setValue(u"Delay/a"_qs, 1);
    sinceFirstChange.start();
    // the second change comes halfway through the delay: that gap is the
    // input of the debounce under test
    QTest::qWait(delay / 2);
    QVERIFY(!QFileInfo::exists(file));

    // A change from another thread restarts the delay as well.
    QElapsedTimer sinceLastChange;
    QThread *worker = QThread::create([store] { store->setValue(u"Delay/a"_qs, 2); });
    worker->start();
    // Waiting here makes sure the second change is in the store before its stopwatch starts.
    QVERIFY(worker->wait(5000));
    delete worker;
    sinceLastChange.start();

    // the write waits a whole delay after the last change, so it comes well
    // past the first change's deadline
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 3 * delay);
    // The stopwatch starts slightly after the change and timers are coarse, so 1800 ms of the 2000
    // is enough.
    QVERIFY(sinceLastChange.elapsed() >= (delay * 9 / 10));
    // The bound of 2250 ms lies past the first change's deadline of 2000 and well before the
    // expected 3000.
    QVERIFY(sinceFirstChange.elapsed() >= (delay + (delay / 8)));
    QVERIFY(readFile(file).contains("a=2"));

    // Written once: nothing is pending afterwards, so saving writes nothing.
    const QDateTime writtenAt = QFileInfo(file).lastModified();
    QVERIFY(store->save());
    QCOMPARE(QFileInfo(file).lastModified(), writtenAt);
}

void TestSettingsStorage::saveDelayFromSettingsFile()
{
    // Tests of the whole program shorten the delay through the settings file.
    const QString root = m_root->path();
    QVERIFY(QDir().mkpath(configFolder(root)));
    // Must be on disk before the store starts, since the test sets no delay through the API.
    writeFile(settingsFile(root), "[Testing]\nSettingsSaveDelay=100\n");
    startStore(root);
    QElapsedTimer sinceChange;
    SettingsStorage::instance()->setValue(u"Delay/b"_qs, 7);
    sinceChange.start();
    // The file exists from the start, so its contents are polled, not its presence. The macro
    // keeps the event loop running, which the delayed write needs.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsFile(root)).contains("b=7"), 10000);
    QVERIFY(sinceChange.elapsed() < 4000);
}

// A cached setting takes its value from the store when it is constructed. Assigning to it updates
// both the cache and the store, but a change made directly in the store does not reach it.
void TestSettingsStorage::cachedSetting()
{
    startStore(m_root->path());
    SettingsStorage *store = SettingsStorage::instance();
    store->setValue(u"c/text"_qs, u"stored"_qs);

    CachedSetting<QString> text {u"c/text"_qs, u"default"_qs};
    CachedSetting<QString> missing {u"c/missing"_qs, u"default"_qs};
    CachedSetting<Path> path {u"c/path"_qs, Path(u"/d/x"_qs)};
    CachedSetting<Color> color {u"c/color"_qs, Color::Green};
    QCOMPARE(text.get(), u"stored"_qs);
    QCOMPARE(missing.get(), u"default"_qs);
    QCOMPARE(path.get(), Path(u"/d/x"_qs));
    QCOMPARE(color.get(), Color::Green);

    // Reads come from the cache, writes go through.
    store->setValue(u"c/text"_qs, u"changed behind"_qs);
    QCOMPARE(text.get(), u"stored"_qs);
    text = u"mine"_qs;
    path = Path(u"/e/y"_qs);
    color = Color::Blue;
    QCOMPARE(store->value(u"c/text"_qs).toString(), u"mine"_qs);
    // The path and the enumerator are both held as text in the store.
    QCOMPARE(store->value(u"c/path"_qs).toString(), u"/e/y"_qs);
    QCOMPARE(store->value(u"c/color"_qs).toString(), u"Blue"_qs);

    // The function is applied to the value the setting starts with, and the default is no
    // exception: 500 comes out as 100.
    const CachedSetting<int> clamped {u"c/clamped"_qs, 500, [](const int value) { return std::clamp(value, 1, 100); }};
    QCOMPARE(clamped.get(), 100);
}

void TestSettingsStorage::cachedSettingLimit_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    // Zero is already outside the allowed values, so the limit itself is replaced along with
    // anything below it.
    QTest::newRow("zero") << QVariant(0) << -1;
    QTest::newRow("negative") << QVariant(-5) << -1;
    QTest::newRow("positive") << QVariant(3) << 3;
    // Values loaded from a settings file arrive as text, so the limit must work after conversion
    // to int.
    QTest::newRow("text from file") << QVariant(u"3"_qs) << 3;
    // An invalid variant tells the test to store nothing, which leaves the default.
    QTest::newRow("absent uses default") << QVariant() << 8;
}

void TestSettingsStorage::cachedSettingLimit()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);

    startStore(m_root->path());
    if (stored.isValid())
        SettingsStorage::instance()->setValue(u"c/count"_qs, stored);
    // The arguments after the key are the default 8, the limit 0 and the replacement -1. A stored
    // -5 is not above 0 and becomes -1, while 3 passes unchanged.
    const CachedSetting<int> count {u"c/count"_qs, 8, 0, -1};
    QCOMPARE(count.get(), expected);
}

// A hand-written main is needed because a child call must be handled before QTest parses the
// arguments, which it would reject as unknown options.
int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    // The same name appears in the folder and file names that configFolder and settingsFile build.
    QCoreApplication::setApplicationName(u"Fernwhistle"_qs);

    const QStringList args = QCoreApplication::arguments();
    // A child call has three arguments: the program, the mode and the profile root. Other
    // combinations go on to the tests.
    if (args.size() == 3)
    {
        if (args.at(1) == u"--settings-write")
            return childWrite(args.at(2));
        if (args.at(1) == u"--settings-read")
            return childRead(args.at(2));
        if (args.at(1) == u"--settings-fail")
            return childFailingWrite(args.at(2));
    }

    TestSettingsStorage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstorage.moc"
