// Categories, their file and the default save paths, over a real session on
// loopback; files are read back from disk.

#include <libtorrent/bdecode.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;
using namespace SessionFixture;

namespace
{
    // Settings are changed through this before startSession(), so that a session finds them when
    // it starts; cleanup() removes the keys again.
    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    Path categoriesFile()
    {
        return configFolder() / Path(u"categories.json"_qs);
    }

    // Text that does not parse, or whose root is not an object, gives an empty object instead of
    // an error, so a broken file shows up as a mismatch in keys(). QJsonObject::keys() is sorted,
    // which is why the expected lists are written in name order.
    QJsonObject categoriesFileObject()
    {
        return QJsonDocument::fromJson(readFile(categoriesFile())).object();
    }

    // Takes the first argument of every recorded emission, in the order of emission, so a
    // comparison checks the order as well as the names. The spied signal must have at least one
    // argument, or at(0) is out of range.
    QStringList signalNames(const QSignalSpy &spy)
    {
        QStringList names;
        for (const QList<QVariant> &args : spy)
            names.append(args.at(0).toString());
        return names;
    }

    // Needs a live torrent. A test that has ended its session must build this path from an ID
    // saved beforehand, since the pointer is gone with the session.
    Path resumeFile(const Torrent *torrent)
    {
        return backupFolder() / Path(torrent->id().toString() + u".fastresume"_qs);
    }

    // Reads the category straight from the resume record on disk, without going through the
    // session. A record without the key gives an empty string, while data that cannot be decoded
    // gives a marker, so waiting for an empty category is not satisfied by an unreadable record.
    QString storedCategory(const Path &resumePath)
    {
        // The decoded nodes point into this buffer instead of copying it, so it has to outlive
        // root.
        const QByteArray data = readFile(resumePath);
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({data.constData(), data.size()}, ec);
        if (ec || (root.type() != lt::bdecode_node::dict_t))
            return u"<unreadable>"_qs;
        return QString::fromStdString(std::string(root.dict_find_string_value("fWh-category")));
    }

    // The order matters: the index of a file here is also the index passed to contentBytes() when
    // downloaded bytes are compared.
    const QList<TorrentFixtures::FileSpec> SMALL_FILES = {{u"one.bin"_qs, 40000}, {u"two.bin"_qs, 20000}};
}

// The services are started once for the whole class, while each test starts its own session after
// preparing settings or files for it. cleanup() ends that session and deletes what it left in the
// configuration, so the next test, or the next data row, begins without categories. Checks look at
// both sides: what the session answers and what the categories file, the resume records and the
// log contain.
class TestSessionCategories final : public QObject
{
    Q_OBJECT

private:
    // Holds the profile and also the absolute paths the tests make up, so they stay inside a
    // folder that is deleted with the object.
    QTemporaryDir m_root;
    QTemporaryDir m_content;
    // Set by startServices() and given back to the session settings before each test; the tests
    // expect it as the default save path.
    QString m_downloads;
    // Not reset between tests, so the names content1, content2 and so on do not repeat inside
    // m_content.
    int m_torrentCount = 0;

    // A fresh torrent (its own content) added paused.
    Torrent *addPaused(AddTorrentParams params = {})
    {
        const QString name = u"content%1"_qs.arg(++m_torrentCount);
        const QByteArray data = makeTorrent(m_content.path(), name, SMALL_FILES);
        // params is a copy, so a caller can keep one set of parameters, change the category and
        // call again. Paused torrents let the tests look at paths and categories without any
        // transfer.
        params.addPaused = true;
        return addAndWait(torrentInfo(data), params);
    }

    // Rows for the settings that switch torrents to manual management.
    static void addTriggerRows()
    {
        // Tests fed by these rows expect the opposite of the value from isAutoTMMEnabled() on
        // affected torrents: trigger on means the torrent is switched to manual, trigger off means
        // it stays managed and moves.
        QTest::addColumn<bool>("trigger");
        QTest::newRow("trigger on") << true;
        QTest::newRow("trigger off") << false;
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
        // Qt Test calls this before every test function and every data row, so a default save path
        // changed by defaultPathTriggers() does not reach the next one.
        applyLoopbackSettings(m_downloads);
    }

    void cleanup()
    {
        // The session goes first: while it lives it could write the categories file again after
        // the loop below has deleted it.
        endSession(m_downloads);
        // The trailing wildcard also catches the copies, such as categories.json.bad and
        // categories.json.bad.1. Folders are listed too because uncopyableFileIsNeverReplaced()
        // puts one in the file's place.
        for (const QString &name : QDir(configFolder().data()).entryList({u"categories.json*"_qs}, (QDir::Files | QDir::Dirs)))
        {
            const QString path = configFolder().data() + u'/' + name;
            // QFile::remove() fails on a folder, and that failure selects the recursive removal.
            if (!QFile::remove(path))
                QDir(path).removeRecursively();
        }
        // These are the keys that the tests set directly or through the session. One left behind
        // would change the next test, for example by leaving subcategories on for
        // subcategoriesSwitch(), which counts on them being off at the start.
        for (const QString &key : {u"BitTorrent/Session/SubcategoriesEnabled"_qs, u"BitTorrent/Session/TempPath"_qs
                , u"BitTorrent/Session/TempPathEnabled"_qs, u"BitTorrent/Session/Categories"_qs
                , u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_qs
                , u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_qs})
        {
            store()->remove(key);
        }
    }

    void names_data()
    {
        // The rows follow one rule: split at "/", no part may be empty, "." or "..", and a
        // backslash is refused anywhere. "a.b/..c/d.." passes because its parts are "a.b", "..c"
        // and "d..", none of which is exactly a dot name; "a//b" fails on its empty middle part.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");

        QTest::newRow("plain") << u"Movies"_qs << true;
        QTest::newRow("one character") << u"x"_qs << true;
        QTest::newRow("nested") << u"a/b/c"_qs << true;
        QTest::newRow("dots inside names") << u"a.b/..c/d.."_qs << true;
        QTest::newRow("colon and space") << u"Movies: HD"_qs << true;
        QTest::newRow("leading slash") << u"/a"_qs << false;
        QTest::newRow("trailing slash") << u"a/"_qs << false;
        QTest::newRow("double slash") << u"a//b"_qs << false;
        QTest::newRow("backslash") << u"a\\b"_qs << false;
        QTest::newRow("parent first") << u"../x"_qs << false;
        QTest::newRow("parent inside") << u"a/../b"_qs << false;
        QTest::newRow("parent last") << u"a/.."_qs << false;
        QTest::newRow("current first") << u"./a"_qs << false;
        QTest::newRow("current") << u"."_qs << false;
        QTest::newRow("parent") << u".."_qs << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);

        // The static check works without a session. The same expected value is then used for
        // addCategory(), so the two cannot disagree unnoticed.
        QCOMPARE(Session::isValidCategoryName(name), valid);

        QVERIFY(startSession());
        QSignalSpy addedSpy {session(), &Session::categoryAdded};
        QCOMPARE(session()->addCategory(name), valid);
        QCOMPARE(session()->categories().contains(name), valid);
        if (!valid)
        {
            QVERIFY(addedSpy.isEmpty());
            return;
        }

        // an existing name is refused, and nothing is announced for it
        addedSpy.clear();
        // The second call passes another save path on purpose: the options read back below must
        // still be the empty ones from the first call.
        QVERIFY(!session()->addCategory(name, {Path(u"/elsewhere"_qs), {}}));
        QVERIFY(addedSpy.isEmpty());
        QVERIFY(session()->categoryOptions(name).savePath.isEmpty());
    }

    void subcategories()
    {
        // Has to be stored before the session starts, because the test wants subcategories on from
        // the first addCategory().
        store()->setValue(u"BitTorrent/Session/SubcategoriesEnabled"_qs, true);
        QVERIFY(startSession());
        QVERIFY(session()->addCategory(u"a"_qs));

        QSignalSpy addedSpy {session(), &Session::categoryAdded};
        // "a" exists already, so just the missing parent "a/b" and the category itself are
        // announced, parent first. The given options belong to the last name alone; the parent
        // made on the way gets an empty save path.
        QVERIFY(session()->addCategory(u"a/b/c"_qs, {Path(u"/srv/c"_qs), {}}));
        QCOMPARE(signalNames(addedSpy), QStringList({u"a/b"_qs, u"a/b/c"_qs}));

        const QJsonObject saved = categoriesFileObject();
        QCOMPARE(saved.keys(), QStringList({u"a"_qs, u"a/b"_qs, u"a/b/c"_qs}));
        QCOMPARE(saved.value(u"a/b/c"_qs).toObject().value(u"save_path"_qs).toString(), u"/srv/c"_qs);
        QCOMPARE(saved.value(u"a/b"_qs).toObject().value(u"save_path"_qs).toString(), QString());

        // The new session has to rebuild the same list and options from the file.
        QVERIFY(restartSession());
        QCOMPARE(session()->categories(), QStringList({u"a"_qs, u"a/b"_qs, u"a/b/c"_qs}));
        QCOMPARE(session()->categoryOptions(u"a/b/c"_qs).savePath, Path(u"/srv/c"_qs));

        Torrent *inTop = addPaused([] { AddTorrentParams p; p.category = u"a"_qs; return p; }());
        Torrent *inLeaf = addPaused([] { AddTorrentParams p; p.category = u"a/b/c"_qs; return p; }());
        // "ab" begins with the same letter as "a" but does not lie below it. It must survive the
        // removal of "a", which a plain prefix comparison without the "/" would get wrong. The
        // category does not exist yet; adding the torrent creates it.
        Torrent *elsewhere = addPaused([] { AddTorrentParams p; p.category = u"ab"_qs; return p; }());
        QVERIFY(inTop && inLeaf && elsewhere);
        QVERIFY(inLeaf->isInCategory(u"a"_qs));

        QSignalSpy removedSpy {session(), &Session::categoryRemoved};
        QVERIFY(session()->removeCategory(u"a"_qs));
        // Children are announced before their parent, so a listener that keeps a tree can drop
        // leaves first.
        QCOMPARE(signalNames(removedSpy), QStringList({u"a/b"_qs, u"a/b/c"_qs, u"a"_qs}));
        QCOMPARE(inTop->category(), QString());
        QCOMPARE(inLeaf->category(), QString());
        QCOMPARE(elsewhere->category(), u"ab"_qs);
        QCOMPARE(session()->categories(), QStringList({u"ab"_qs}));
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"ab"_qs}));
        // the records follow
        QTRY_COMPARE_WITH_TIMEOUT(storedCategory(resumeFile(inLeaf)), QString(), 10000);

        removedSpy.clear();
        // An unknown name returns false without a signal.
        QVERIFY(!session()->removeCategory(u"a"_qs));
        QVERIFY(removedSpy.isEmpty());
    }

    void subcategoriesSwitch()
    {
        // Starts with subcategories off, as no setting is stored for this test.
        QVERIFY(startSession());
        QVERIFY(session()->addCategory(u"x/y/z"_qs));
        // without subcategories "/" is just a character
        QCOMPARE(session()->categories(), QStringList({u"x/y/z"_qs}));
        Torrent *inChild = addPaused([] { AddTorrentParams p; p.category = u"x/y/z"_qs; return p; }());
        QVERIFY(inChild);
        // "x" was never created as a category of its own, so there is nothing to remove, and the
        // torrent in "x/y/z" keeps its category.
        QVERIFY(!session()->removeCategory(u"x"_qs));
        QCOMPARE(inChild->category(), u"x/y/z"_qs);

        QSignalSpy changedSpy {session(), &Session::subcategoriesSupportChanged};
        // Switching on fills in the missing parents: "x/y/z" alone becomes "x", "x/y" and "x/y/z".
        // They are saved at once, as the file check shows.
        session()->setSubcategoriesEnabled(true);
        QCOMPARE(changedSpy.count(), 1);
        QCOMPARE(session()->categories(), QStringList({u"x"_qs, u"x/y"_qs, u"x/y/z"_qs}));
        QCOMPARE(categoriesFileObject().keys(), session()->categories());
        // Setting the value it already has must not emit the signal again.
        session()->setSubcategoriesEnabled(true);
        QCOMPARE(changedSpy.count(), 1);

        session()->setSubcategoriesEnabled(false);
        QCOMPARE(changedSpy.count(), 2);
        // The parents stay after switching off: they were written to the file as ordinary
        // categories while the support was on.
        QCOMPARE(session()->categories(), QStringList({u"x"_qs, u"x/y"_qs, u"x/y/z"_qs}));
        QCOMPARE(store()->value(u"BitTorrent/Session/SubcategoriesEnabled"_qs).toBool(), false);
    }

    void locations()
    {
        QVERIFY(startSession());
        const Path defaultPath {m_downloads};
        const Path tempPath = session()->tempPath();

        QVERIFY(session()->addCategory(u"Movies: HD"_qs));
        // A category without a save path gets a folder named after it below the default path. The
        // colon, which is not usable in file names everywhere, becomes a space, so "Movies: HD"
        // turns into "Movies  HD" with two spaces.
        QCOMPARE(session()->categorySavePath(u"Movies: HD"_qs), defaultPath / Path(u"Movies  HD"_qs));
        QCOMPARE(session()->categorySavePath(QString()), defaultPath);

        CategoryOptions own;
        own.savePath = Path(u"relative/place"_qs);
        // Enabled with an empty path: the download folder is then the session's download path plus
        // the category name.
        own.downloadPath = CategoryOptions::DownloadPathSetting {true, {}};
        QVERIFY(session()->addCategory(u"own"_qs, own));
        QCOMPARE(session()->categorySavePath(u"own"_qs), defaultPath / Path(u"relative/place"_qs));
        // its own download path setting counts even while the session's is off
        QCOMPARE(session()->categoryDownloadPath(u"own"_qs), tempPath / Path(u"own"_qs));

        // without an own setting the session's download path is used as is
        QCOMPARE(session()->categoryDownloadPath(u"Movies: HD"_qs), Path());
        session()->setTempPathEnabled(true);
        // Unlike a category with its own setting, this one gets the plain session path with no
        // category folder appended.
        QCOMPARE(session()->categoryDownloadPath(u"Movies: HD"_qs), tempPath);
        session()->setTempPathEnabled(false);

        CategoryOptions absolute;
        absolute.savePath = Path(m_root.path() + u"/absolute"_qs);
        // The setting is present but disabled. It has to win over both the path next to it and the
        // session, and gives an empty download path.
        absolute.downloadPath = CategoryOptions::DownloadPathSetting {false, Path(u"/ignored"_qs)};
        QVERIFY(session()->addCategory(u"abs"_qs, absolute));
        QCOMPARE(session()->categorySavePath(u"abs"_qs), absolute.savePath);
        QCOMPARE(session()->categoryDownloadPath(u"abs"_qs), Path());

        // editing: unchanged options write nothing
        const QByteArray before = readFile(categoriesFile());
        // False stands for "nothing changed" here and for "no such category" on the next line;
        // neither may touch the file.
        QVERIFY(!session()->editCategory(u"abs"_qs, absolute));
        QVERIFY(!session()->editCategory(u"unknown"_qs, absolute));
        QCOMPARE(readFile(categoriesFile()), before);
        // Empty options are a real change: the absolute path is dropped and the save path falls
        // back to the name below the default path.
        QVERIFY(session()->editCategory(u"abs"_qs, {}));
        QCOMPARE(session()->categorySavePath(u"abs"_qs), defaultPath / Path(u"abs"_qs));
        QVERIFY(readFile(categoriesFile()) != before);
    }

    void editMovesOrSwitches_data()
    {
        addTriggerRows();
    }

    void editMovesOrSwitches()
    {
        QFETCH(bool, trigger);
        store()->setValue(u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_qs, trigger);
        QVERIFY(startSession());
        QVERIFY(session()->addCategory(u"edited"_qs));
        // Subcategories are off here, so this is a separate category that merely looks like a
        // child. Its own options are empty, and its folder comes from its name below the default
        // path.
        QVERIFY(session()->addCategory(u"edited/child"_qs));

        AddTorrentParams params;
        params.useAutoTMM = true;
        params.category = u"edited"_qs;
        Torrent *inEdited = addPaused(params);
        params.category = u"edited/child"_qs;
        Torrent *inChild = addPaused(params);
        QVERIFY(inEdited && inChild);
        // Remembered before the edit, so the check at the end proves that the other category's
        // torrent did not move.
        const Path childPath = inChild->savePath();

        const Path newPlace {m_root.path() + u"/new place"_qs};
        QVERIFY(session()->editCategory(u"edited"_qs, {newPlace, {}}));
        QCOMPARE(categoriesFileObject().value(u"edited"_qs).toObject().value(u"save_path"_qs).toString(), newPlace.data());
        // switched after the change: the manual path is the new one
        QCOMPARE(inEdited->isAutoTMMEnabled(), !trigger);
        // Both rows expect the new path. Compare defaultPathTriggers(), where a torrent switched
        // to manual keeps the old one.
        QCOMPARE(inEdited->savePath(), newPlace);
        // only the category itself, not the ones below it
        QVERIFY(inChild->isAutoTMMEnabled());
        QCOMPARE(inChild->savePath(), childPath);
    }

    void managedTorrentDownloadsIntoCategory()
    {
        // The seeder's content lies in its own folder, so files found below the category's path
        // must have come through the transfer.
        QTemporaryDir seedDir;
        const QByteArray data = makeTorrent(seedDir.path(), u"clip"_qs, SMALL_FILES);
        Seeder seeder;
        QVERIFY(seeder.start(data, seedDir.path()));

        QVERIFY(startSession());
        QVERIFY(session()->addCategory(u"Movies: HD"_qs));
        AddTorrentParams params;
        params.category = u"Movies: HD"_qs;
        params.useAutoTMM = true;
        // Connected before the torrent is added, so the finish cannot be missed however quickly it
        // comes.
        QSignalSpy finishedSpy {session(), &Session::torrentFinished};
        Torrent *torrent = addAndWait(torrentInfo(data), params);
        QVERIFY(torrent);
        QVERIFY(torrent->isAutoTMMEnabled());
        const Path expected = Path(m_downloads) / Path(u"Movies  HD"_qs);
        QCOMPARE(torrent->savePath(), expected);

        // The condition is the recorded signal, so the files are read after the session has
        // declared the torrent finished.
        QVERIFY(connectUntil(torrent, seeder.port, [&]() { return !finishedSpy.isEmpty(); }));
        for (int i = 0; i < SMALL_FILES.size(); ++i)
        {
            // The torrent has more than one file, so its name "clip" is a folder between the save
            // path and the files.
            const Path file = expected / Path(u"clip/"_qs + SMALL_FILES[i].relativePath);
            QCOMPARE(readFile(file), TorrentFixtures::contentBytes(SMALL_FILES[i].size, i));
        }
    }

    void fileFormat()
    {
        // One entry for each form a value can take. "download_path" is a string, true or false;
        // "n" has numbers where strings are expected and "o" is no object at all, and both load
        // with default options instead of being dropped. The names are out of order so that the
        // sorting on saving can be seen.
        const QByteArray original = R"({
            "c": {"save_path": "rel", "download_path": "/dl"},
            "b": {"save_path": "/x", "download_path": true},
            "a": {"save_path": "", "download_path": false},
            "n": {"save_path": 12, "download_path": 3},
            "o": "not an object"
        })";
        QVERIFY(writeFile(categoriesFile(), original));
        QVERIFY(startSession());

        QCOMPARE(session()->categories(), QStringList({u"a"_qs, u"b"_qs, u"c"_qs, u"n"_qs, u"o"_qs}));
        const CategoryOptions b = session()->categoryOptions(u"b"_qs);
        QCOMPARE(b.savePath, Path(u"/x"_qs));
        // true means enabled without a path of its own, so the path is empty and the session's one
        // is the base.
        QVERIFY(b.downloadPath && b.downloadPath->enabled && b.downloadPath->path.isEmpty());
        const CategoryOptions a = session()->categoryOptions(u"a"_qs);
        QVERIFY(a.downloadPath && !a.downloadPath->enabled);
        QCOMPARE(session()->categoryOptions(u"c"_qs).downloadPath->path, Path(u"/dl"_qs));
        QCOMPARE(session()->categoryOptions(u"n"_qs), CategoryOptions());
        QCOMPARE(session()->categoryOptions(u"o"_qs), CategoryOptions());
        // a file taken whole has no copy
        QVERIFY(!(configFolder() / Path(u"categories.json.bad"_qs)).exists());

        // The added category makes the session write the whole file again, which shows how the
        // loaded entries look when saved.
        QVERIFY(session()->addCategory(u"d"_qs));
        const QByteArray written = readFile(categoriesFile());
        // indented, members in name order, "download_path" only for an own setting
        QVERIFY(written.contains("\n    \"a\": {\n        \"download_path\": false,\n        \"save_path\": \"\"\n    },"));
        // The true that was read comes back as an empty string: both mean enabled with no own
        // path. Just the disabled setting is written as a boolean.
        QVERIFY(written.contains("\"b\": {\n        \"download_path\": \"\",\n        \"save_path\": \"/x\"\n    }"));
        QVERIFY(written.contains("\"d\": {\n        \"save_path\": \"\"\n    }"));
        QVERIFY(written.indexOf("\"a\"") < written.indexOf("\"b\""));
        QVERIFY(written.indexOf("\"c\"") < written.indexOf("\"d\""));
    }

    void legacyCategories()
    {
        // The older form maps a category name straight to its save path and has no place for a
        // download path.
        QVariantMap legacy;
        legacy.insert(u"old"_qs, QString(m_root.path() + u"/old"_qs));
        // The same name rule applies to this source: the entry is skipped with a warning and the
        // valid one next to it still loads.
        legacy.insert(u"../bad"_qs, u"/tmp/bad"_qs);
        store()->setValue(u"BitTorrent/Session/Categories"_qs, legacy);
        // Log checks count from this mark, so messages of earlier tests or sessions do not add to
        // the result.
        const int logId = lastLogId();

        QVERIFY(startSession());
        QCOMPARE(session()->categories(), QStringList({u"old"_qs}));
        QCOMPARE(session()->categorySavePath(u"old"_qs), Path(m_root.path() + u"/old"_qs));
        QVERIFY(!session()->categoryOptions(u"old"_qs).downloadPath);
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"old"_qs}));
        QCOMPARE(countLogged(logId, Log::WARNING, u"Category: \"../bad\""_qs), 1);
        // read only, never written or removed
        QCOMPARE(store()->value(u"BitTorrent/Session/Categories"_qs).toMap(), legacy);

        // the file exists now: the legacy setting is not read again
        QVERIFY(session()->removeCategory(u"old"_qs));
        QVERIFY(restartSession());
        QVERIFY(session()->categories().isEmpty());
    }

    // A damaged file is copied aside before anything replaces it, one new
    // copy per damaged file, while the restore re-creates what torrents need.
    void damagedFiles()
    {
        QVERIFY(startSession());
        AddTorrentParams params;
        params.category = u"films"_qs;
        Torrent *torrent = addPaused(params);
        QVERIFY(torrent);
        const TorrentID id = torrent->id();
        // The record must hold the category before the session ends, because the recovery in the
        // rest of the test takes the name from there.
        QTRY_COMPARE_WITH_TIMEOUT(storedCategory(resumeFile(torrent)), u"films"_qs, 10000);
        // The file is replaced between sessions, so no running session can overwrite the prepared
        // content. The torrent pointer is invalid from here on and the saved ID is used instead.
        Session::destroyInstance();

        const Path bad = configFolder() / Path(u"categories.json.bad"_qs);
        const Path bad1 = configFolder() / Path(u"categories.json.bad.1"_qs);
        const Path bad2 = configFolder() / Path(u"categories.json.bad.2"_qs);

        // Valid JSON with the wrong root type, which takes a different path and message than a
        // file that does not parse.
        const QByteArray arrayFile = "[\"films\", \"other\"]\n";
        QVERIFY(writeFile(categoriesFile(), arrayFile));
        int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to load Categories configuration. File: \"%1\". Reason: invalid data format"_qs
            .arg(categoriesFile().toString())), 1);
        QCOMPARE(countLogged(logId, Log::WARNING, u"category is missing from the configuration file"_qs), 1);
        QCOMPARE(readFile(bad), arrayFile);
        QCOMPARE(countLogged(logId, Log::WARNING, bad.toString()), 1);
        // "films" returns because a torrent's record names it. "other" appeared in the damaged
        // file alone and survives just in the copy.
        QCOMPARE(session()->categories(), QStringList({u"films"_qs}));
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"films"_qs}));
        QCOMPARE(session()->findTorrent(id)->category(), u"films"_qs);
        Session::destroyInstance();

        // Cut off in the middle of a string, so the parser itself reports the error.
        const QByteArray truncatedFile = "{\"films\": {\"save_path\": \"/srv/fil";
        QVERIFY(writeFile(categoriesFile(), truncatedFile));
        logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to parse Categories configuration. File: \"%1\". Error: "_qs
            .arg(categoriesFile().toString())), 1);
        // The first copy keeps its content and the second damaged file goes to the next free name,
        // .bad.1.
        QCOMPARE(readFile(bad), arrayFile);
        QCOMPARE(readFile(bad1), truncatedFile);
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"films"_qs}));
        Session::destroyInstance();

        // This file parses, and "ok" is loaded from it. It still counts as damaged, since saving
        // without the refused entry would lose that entry; so the whole text is copied to .bad.2
        // first.
        const QByteArray escapingFile = R"({"../../escape": {"save_path": ""}, "ok": {"save_path": "/srv/ok"}})";
        QVERIFY(writeFile(categoriesFile(), escapingFile));
        logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::WARNING, u"Skipped invalid category in the configuration file. File: \"%1\". Category: \"../../escape\""_qs
            .arg(categoriesFile().toString())), 1);
        QCOMPARE(readFile(bad2), escapingFile);
        QCOMPARE(readFile(bad1), truncatedFile);
        QVERIFY(!session()->categories().contains(u"../../escape"_qs));
        QCOMPARE(session()->categorySavePath(u"ok"_qs), Path(u"/srv/ok"_qs));
        // "ok" comes from the file and "films" again from the torrent's record, and both end up in
        // the saved file.
        QCOMPARE(session()->categories(), QStringList({u"films"_qs, u"ok"_qs}));
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"films"_qs, u"ok"_qs}));

        // turning subcategories off reloads the file, which is whole now: no new copy
        session()->setSubcategoriesEnabled(true);
        session()->setSubcategoriesEnabled(false);
        QVERIFY(!(configFolder() / Path(u"categories.json.bad.3"_qs)).exists());
    }

    void uncopyableFileIsNeverReplaced()
    {
        // a folder in the file's place cannot be read, so it cannot be copied
        QVERIFY(QDir().mkpath(categoriesFile().data() + u"/inside"_qs));
        const int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::CRITICAL, u"Failed to load Categories. File: \"%1\". Error: "_qs
            .arg(categoriesFile().toString())), 1);
        QCOMPARE(countLogged(logId, Log::CRITICAL, u"Could not keep a copy of the Categories configuration"_qs), 1);

        QVERIFY(session()->addCategory(u"new"_qs));
        QVERIFY(session()->addCategory(u"newer"_qs));
        QCOMPARE(session()->categories(), QStringList({u"new"_qs, u"newer"_qs}));
        QVERIFY(QFileInfo(categoriesFile().data()).isDir());
        QVERIFY(QFileInfo::exists(categoriesFile().data() + u"/inside"_qs));
        // The two counted above are all the critical messages about it: the failing saves after
        // each addCategory() must not repeat them.
        QCOMPARE(countLogged(logId, Log::CRITICAL, u"Categories"_qs), 2);
        // the saves that cannot happen are reported, once for the run of them
        QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to save Categories"_qs), 1);
    }

    // While no copy of a damaged file can be made, the changes stay in
    // memory, the failing save is reported once and tried again; once a copy
    // exists, the file is written.
    void savesWaitForTheCopy()
    {
        const QByteArray damaged = "{\"films\": {\"save_path\": \"/srv/fil";
        QVERIFY(writeFile(categoriesFile(), damaged));
        // every name a copy could take is taken
        QVERIFY(writeFile(configFolder() / Path(u"categories.json.bad"_qs), "an older copy"));
        // Together with the plain .bad name this takes 10000 names, up to .bad.9999. The files are
        // empty except the first, whose text is checked at the end to show that an older copy is
        // not overwritten.
        for (int i = 1; i < 10000; ++i)
            QVERIFY(writeFile(configFolder() / Path(u"categories.json.bad.%1"_qs.arg(i)), {}));

        const int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::CRITICAL, u"Could not keep a copy of the Categories configuration"_qs), 1);

        CategoryOptions options;
        options.savePath = Path(u"/srv/new"_qs);
        // Four changes follow one another, each of which would normally save. The file must stay
        // as it was, with one warning for the whole run.
        QVERIFY(session()->addCategory(u"new"_qs));
        QVERIFY(session()->editCategory(u"new"_qs, options));
        QVERIFY(session()->addCategory(u"newer"_qs));
        QVERIFY(session()->removeCategory(u"newer"_qs));
        QCOMPARE(readFile(categoriesFile()), damaged);
        QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to save Categories configuration"_qs), 1);

        // a name comes free: the next try copies the file, then saves
        const Path freed = configFolder() / Path(u"categories.json.bad.5000"_qs);
        QVERIFY(QFile::remove(freed.data()));
        // No category changes after the name is freed, so the write has to come from the session's
        // own retry. The result holds the changes made meanwhile: "new" with its edited path, and
        // no "newer", which was added and removed in memory.
        QTRY_COMPARE_WITH_TIMEOUT(categoriesFileObject().keys(), QStringList({u"new"_qs}), 20000);
        QCOMPARE(categoriesFileObject().value(u"new"_qs).toObject().value(u"save_path"_qs).toString(), u"/srv/new"_qs);
        // The damaged text lands in the freed name, .bad.5000, which shows that the copy was made
        // before the file was replaced.
        QCOMPARE(readFile(freed), damaged);
        QCOMPARE(readFile(configFolder() / Path(u"categories.json.bad"_qs)), QByteArray("an older copy"));
        // The counts are still one after the success, so the retries in between added no messages.
        QCOMPARE(countLogged(logId, Log::WARNING, u"Failed to save Categories configuration"_qs), 1);
        QCOMPARE(countLogged(logId, Log::CRITICAL, u"Could not keep a copy"_qs), 1);
    }

    void restartKeepsCategories()
    {
        QVERIFY(startSession());
        AddTorrentParams films;
        films.category = u"films"_qs;
        films.useAutoTMM = true;
        AddTorrentParams nested;
        nested.category = u"a/b"_qs;
        Torrent *inFilms = addPaused(films);
        Torrent *inNested = addPaused(nested);
        QVERIFY(inFilms && inNested);
        const TorrentID filmsID = inFilms->id();
        const TorrentID nestedID = inNested->id();
        // Both records must be on disk before the restart, or the next session would have nothing
        // to compare with the categories file.
        QTRY_COMPARE_WITH_TIMEOUT(storedCategory(resumeFile(inFilms)), u"films"_qs, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedCategory(resumeFile(inNested)), u"a/b"_qs, 10000);

        int logId = lastLogId();
        QVERIFY(restartSession());
        QCOMPARE(session()->categories(), QStringList({u"a/b"_qs, u"films"_qs}));
        QCOMPARE(session()->findTorrent(filmsID)->category(), u"films"_qs);
        QCOMPARE(session()->findTorrent(nestedID)->category(), u"a/b"_qs);
        // With the file and the records in agreement, no recovery may take place.
        QCOMPARE(countLogged(logId, Log::WARNING, u"Detected inconsistent data"_qs), 0);

        // the file loses "films" while the program is not running
        Session::destroyInstance();
        // Just the one entry is taken out, so the file stays valid and "a/b" must load from it as
        // usual.
        QJsonObject withoutFilms = categoriesFileObject();
        withoutFilms.remove(u"films"_qs);
        QVERIFY(writeFile(categoriesFile(), QJsonDocument(withoutFilms).toJson()));

        logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::WARNING, u"Detected inconsistent data: category is missing from the configuration file."
            " Category will be recovered but its settings will be reset to default. Torrent: \"%1\". Category: \"films\""_qs
            .arg(filmsID.toString())), 1);
        Torrent *restored = session()->findTorrent(filmsID);
        QCOMPARE(restored->category(), u"films"_qs);
        // its save path is the re-created category's, so it stays managed
        QVERIFY(restored->isAutoTMMEnabled());
        QCOMPARE(categoriesFileObject().keys(), QStringList({u"a/b"_qs, u"films"_qs}));
        // A file that lacks an entry is not a damaged one: the recovery extends it without making
        // a copy.
        QVERIFY(!(configFolder() / Path(u"categories.json.bad"_qs)).exists());
    }

    void restoredInvalidCategoryIsDropped()
    {
        QVERIFY(startSession());
        AddTorrentParams params;
        params.category = u"films"_qs;
        Torrent *torrent = addPaused(params);
        QVERIFY(torrent);
        const TorrentID id = torrent->id();
        QTRY_COMPARE_WITH_TIMEOUT(storedCategory(resumeFile(torrent)), u"films"_qs, 10000);
        Session::destroyInstance();

        // a record from elsewhere that names a category outside the save path
        {
            // The inner scope destroys this storage before the record is read back and before the
            // next session opens the same folder. The old session is already gone, so nothing else
            // writes the record meanwhile.
            BencodeResumeDataStorage storage {backupFolder()};
            auto record = storage.load(id);
            QVERIFY(record);
            StoredTorrentParams stored = record.value();
            stored.category = u"../x"_qs;
            storage.store(id, stored);
        }
        // Confirms that the changed name reached the disk; without this the test could pass with
        // the old record.
        QCOMPARE(storedCategory(backupFolder() / Path(id.toString() + u".fastresume"_qs)), u"../x"_qs);

        const int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(countLogged(logId, Log::WARNING, u"Detected inconsistent data: invalid category. Torrent: \"%1\". Category: \"../x\""_qs
            .arg(id.toString())), 1);
        Torrent *restored = session()->findTorrent(id);
        QVERIFY(restored);
        // The torrent itself is kept and loses just its category. Nothing is created for the
        // refused name, while "films" stays because it is still in the categories file.
        QCOMPARE(restored->category(), QString());
        QCOMPARE(session()->categories(), QStringList({u"films"_qs}));
        QVERIFY(!QFileInfo::exists(m_root.path() + u"/x"_qs));
        QCOMPARE(restored->savePath(), Path(m_downloads));
    }

    void defaultPathTriggers_data()
    {
        addTriggerRows();
    }

    void defaultPathTriggers()
    {
        QFETCH(bool, trigger);
        store()->setValue(u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_qs, trigger);
        QVERIFY(startSession());

        const Path absolutePlace {m_root.path() + u"/absolute"_qs};
        // Its folder is derived from the default save path, so it is affected by the change below,
        // unlike "abs" with its absolute path.
        QVERIFY(session()->addCategory(u"empty"_qs));
        QVERIFY(session()->addCategory(u"abs"_qs, {absolutePlace, {}}));

        AddTorrentParams managed;
        managed.useAutoTMM = true;
        Torrent *plain = addPaused(managed);
        managed.category = u"empty"_qs;
        Torrent *inEmpty = addPaused(managed);
        managed.category = u"abs"_qs;
        Torrent *inAbsolute = addPaused(managed);
        QVERIFY(plain && inEmpty && inAbsolute);

        const Path oldDefault {m_downloads};
        QCOMPARE(plain->savePath(), oldDefault);
        QCOMPARE(inEmpty->savePath(), oldDefault / Path(u"empty"_qs));

        QSignalSpy modeSpy {session(), &Session::torrentSavingModeChanged};
        // A relative path is resolved against the profile's download folder, not against the
        // previous default, and is stored in its absolute form.
        session()->setDefaultSavePath(Path(u"Movies"_qs));
        const Path newDefault = profileFolderPath(ProfileFolder::Downloads) / Path(u"Movies"_qs);
        QCOMPARE(session()->defaultSavePath(), newDefault);
        QCOMPARE(store()->value(u"BitTorrent/Session/DefaultSavePath"_qs).toString(), newDefault.data());

        QCOMPARE(plain->isAutoTMMEnabled(), !trigger);
        QCOMPARE(inEmpty->isAutoTMMEnabled(), !trigger);
        QVERIFY(inAbsolute->isAutoTMMEnabled());
        // Two of the three managed torrents depend on the default path, the one without a category
        // and the one in "empty", so the trigger switches exactly these two.
        QCOMPARE(modeSpy.count(), (trigger ? 2 : 0));
        // Switched to manual, a torrent keeps the path it had before the change; still managed, it
        // follows to the new default.
        QCOMPARE(plain->savePath(), (trigger ? oldDefault : newDefault));
        QCOMPARE(inEmpty->savePath(), (trigger ? oldDefault : newDefault) / Path(u"empty"_qs));
        QCOMPARE(inAbsolute->savePath(), absolutePlace);

        // the same path again, in either form, changes nothing
        modeSpy.clear();
        // The relative form resolves to the path already set, so it must be recognised as equal
        // after resolving and not by its text.
        session()->setDefaultSavePath(Path(u"Movies"_qs));
        session()->setDefaultSavePath(newDefault);
        QCOMPARE(session()->defaultSavePath(), newDefault);
        QVERIFY(modeSpy.isEmpty());

        // the download path: the default save path's "temp" below it
        session()->setTempPath(Path(u"incomplete"_qs));
        // With the default at Movies, the relative "incomplete" becomes Movies/temp/incomplete,
        // and this full path is what gets stored.
        QCOMPARE(session()->tempPath(), newDefault / Path(u"temp/incomplete"_qs));
        QCOMPARE(store()->value(u"BitTorrent/Session/TempPath"_qs).toString(), (newDefault / Path(u"temp/incomplete"_qs)).data());
        // the category with an absolute path and no own download path is not affected
        QVERIFY(inAbsolute->isAutoTMMEnabled());
    }

    void tempPathTrigger()
    {
        QVERIFY(startSession());
        CategoryOptions ownDownload;
        ownDownload.savePath = Path(m_root.path() + u"/fixed"_qs);
        // The relative "sub" is resolved against the session's download path, so this category
        // depends on it even though its save path is absolute.
        ownDownload.downloadPath = CategoryOptions::DownloadPathSetting {true, Path(u"sub"_qs)};
        QVERIFY(session()->addCategory(u"own"_qs, ownDownload));
        // The same save path as "own" but no download setting, so the different outcome for the
        // two comes from that setting alone.
        QVERIFY(session()->addCategory(u"fixed"_qs, {Path(m_root.path() + u"/fixed"_qs), {}}));

        AddTorrentParams managed;
        managed.useAutoTMM = true;
        managed.category = u"own"_qs;
        Torrent *inOwn = addPaused(managed);
        managed.category = u"fixed"_qs;
        Torrent *inFixed = addPaused(managed);
        managed.category.clear();
        Torrent *plain = addPaused(managed);
        QVERIFY(inOwn && inFixed && plain);
        // Taken while the torrent is still managed: after the switch to manual it must keep this
        // path instead of following the new one.
        const Path oldOwnDownload = inOwn->downloadPath();

        session()->setTempPath(Path(m_root.path() + u"/incoming"_qs));
        // a relative own download path and no category at all are affected;
        // the session's download path is absolute
        QVERIFY(!inOwn->isAutoTMMEnabled());
        QCOMPARE(inOwn->downloadPath(), oldOwnDownload);
        QVERIFY(!plain->isAutoTMMEnabled());
        // The session's download path is still off, so a change to it does not alter where this
        // category's torrents go.
        QVERIFY(inFixed->isAutoTMMEnabled());

        // switching the download path on is followed by every managed torrent
        QSignalSpy modeSpy {session(), &Session::torrentSavingModeChanged};
        // Switching it on does move a managed torrent's download path, but it emits no mode
        // change: the torrent stays managed and follows.
        session()->setTempPathEnabled(true);
        QCOMPARE(inFixed->downloadPath(), Path(m_root.path() + u"/incoming"_qs));
        QVERIFY(modeSpy.isEmpty());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The generated include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSessionCategories)
#include "tst_sessioncategories.moc"
