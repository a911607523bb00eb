// Commands on listed torrents, categories and tags, the queue, renaming and
// export, against the real program over HTTP on 127.0.0.1.

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/appframeprogram.h"
#include "support/webapifixtures.h"

using WebApiTest::Daemon;
using WebApiTest::StoredTorrent;
using WebAppTest::Reply;

namespace
{
    // Starts a real daemon with six stored torrents and drives its torrent commands over HTTP,
    // checking the status and body of replies and then the state read back through the listing,
    // sync or file system. Most slots share that one daemon, so what one slot changes is seen by
    // those that run after it. An accepted command may take effect after its reply, so its result
    // is usually polled with the QTRY macros. For a refused command the state is read once,
    // straight after the reply, and must be unchanged. Checks needing another configuration or
    // another user start a daemon of their own.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // never contacted: the torrents stay paused
    const QString ONLY_DELETED = u"http://127.0.0.1:9/only-deleted/announce"_qs;
    const QString SHARED = u"http://127.0.0.1:9/shared/announce"_qs;

    QByteArray form(const QList<QPair<QString, QString>> &fields)
    {
        return WebAppTest::formEncode(fields);
    }
}

// Qt Test runs the private slots in the order they are declared. deleting() removes two of the six
// torrents for good, so a new slot placed after it must not use m_keep or m_drop. tags() counts on
// m_a and m_b still carrying the tags given to them in initTestCase().
class TestTorrentCommands final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deleting();
    void limits();
    void refusedParameters_data();
    void refusedParameters();
    void moving();
    void movingUnprivileged();
    void categories_data();
    void categories();
    void categoryOptionsInSync();
    void setCategoryStopsAtFirstRefusal();
    void tags();
    void queue();
    void renaming();
    void exporting();

private:
    // Reads one torrent from the listing. An empty object means the torrent is not listed, which
    // deleting() uses as its sign of removal. A field read from that empty object yields an empty
    // string, 0 or false, so a check against such a default also passes for a missing torrent.
    QJsonObject record(const QString &id);
    Reply post(const QString &action, const QList<QPair<QString, QString>> &fields);

    std::unique_ptr<Daemon> m_daemon;
    // Ids returned by store(), sent back as the "hashes", "hash" or "id" parameter of the
    // commands.
    QString m_a;
    QString m_b;
    QString m_keep;
    QString m_drop;
    QString m_move;
    QString m_magnet;
};

void TestTorrentCommands::initTestCase()
{
    Logger::createInstance();
    // Queueing is switched off explicitly because queue() expects this daemon to refuse priority
    // commands.
    m_daemon = std::make_unique<Daemon>(PROGRAM, QVariantHash {{u"BitTorrent/Session/QueueingSystemEnabled"_qs, false}});
    // Torrents are stored before start(), so the daemon finds them when it comes up. The tags t1
    // and t2 given here are the starting point of tags().
    m_a = m_daemon->store({u"a.bin"_qs, 20000, true, {}, {u"t1"_qs, u"t2"_qs}, {SHARED}});
    m_b = m_daemon->store({u"b.bin"_qs, 30000, true, {}, {u"t1"_qs}, {SHARED}});
    m_keep = m_daemon->store({u"keep.bin"_qs, 10000, true, {}, {}, {SHARED}});
    // The only torrent with the ONLY_DELETED tracker. Deleting it must make that tracker vanish,
    // while SHARED is still held by m_a and m_b.
    m_drop = m_daemon->store({u"drop.bin"_qs, 10000, true, {}, {}, {ONLY_DELETED, SHARED}});
    m_move = m_daemon->store({u"move.bin"_qs, 50000});
    // Stored with size 0. exporting() relies on this one having no metadata.
    m_magnet = m_daemon->store({u"magnet"_qs, 0});
    QVERIFY(m_daemon->start());
    // The listing can lag behind start(), so wait up to 20 seconds until all six torrents are
    // there. Without this the first slot could ask for ids the daemon does not list yet.
    QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(m_daemon->client().get(u"/api/v2/torrents/info"_qs).body).array().size()
        , 6, 20000);
}

void TestTorrentCommands::cleanupTestCase()
{
    // Torn down in the reverse order of initTestCase(): the daemon first, then the logger.
    m_daemon.reset();
    Logger::destroyInstance();
}

QJsonObject TestTorrentCommands::record(const QString &id)
{
    const QJsonArray records = QJsonDocument::fromJson(
        m_daemon->client().get(u"/api/v2/torrents/info?hashes="_qs + id).body).array();
    return records.isEmpty() ? QJsonObject() : records.first().toObject();
}

Reply TestTorrentCommands::post(const QString &action, const QList<QPair<QString, QString>> &fields)
{
    return m_daemon->client().post(u"/api/v2/torrents/"_qs + action, form(fields));
}

void TestTorrentCommands::deleting()
{
    WebAppTest::Client &client = m_daemon->client();
    // rid=0 asks for a full snapshot. It has to be taken before the deletions, since its rid is
    // the base against which the later partial answer reports what was removed.
    const QJsonObject full = QJsonDocument::fromJson(client.get(u"/api/v2/sync/maindata?rid=0"_qs).body).object();
    QVERIFY(full.value(u"trackers"_qs).toObject().contains(ONLY_DELETED));
    const int rid = full.value(u"rid"_qs).toInt();

    // deleteFiles is mandatory. The refused request must leave m_keep in place for the next one.
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, m_keep}}).status, 400);
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, m_keep}, {u"deleteFiles"_qs, u"false"_qs}}).status, 200);
    // The flag is read without regard to case: "TRUE" here really deletes the file.
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, m_drop}, {u"deleteFiles"_qs, u"TRUE"_qs}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(record(m_keep).isEmpty() && record(m_drop).isEmpty(), 10000);
    // Checked only after the torrent has left the listing; earlier, the file's presence would
    // prove nothing.
    QVERIFY(QFileInfo::exists(m_daemon->savePath() + u"/keep.bin"_qs));
    // The file may go later than the listing entry, so it gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_daemon->savePath() + u"/drop.bin"_qs), 10000);

    const QJsonObject partial = QJsonDocument::fromJson(
        client.get(u"/api/v2/sync/maindata?rid=%1"_qs.arg(rid)).body).object();
    const QVariantList removed = partial.value(u"torrents_removed"_qs).toArray().toVariantList();
    QVERIFY(removed.contains(m_keep) && removed.contains(m_drop));
    // The whole list is compared, so SHARED must not be in it even though both deleted torrents
    // used it.
    QCOMPARE(partial.value(u"trackers_removed"_qs).toArray().toVariantList(), QVariantList {ONLY_DELETED});
}

void TestTorrentCommands::limits()
{
    // Both limits are read together, so a request that changed only one of them does not go
    // unnoticed.
    const auto limitsOf = [this]
    {
        const QJsonObject a = record(m_a);
        return QList<double> {a.value(u"ratio_limit"_qs).toDouble(), a.value(u"seeding_time_limit"_qs).toDouble()};
    };
    const auto share = [this](const QString &ratio, const QString &time)
    {
        return post(u"setShareLimits"_qs, {{u"hashes"_qs, m_a}, {u"ratioLimit"_qs, ratio}, {u"seedingTimeLimit"_qs, time}});
    };

    QCOMPARE(share(u"20000"_qs, u"600000"_qs).status, 200);
    // Values above the range are accepted and lowered to the maximum: 20000 becomes 9999 and
    // 600000 becomes 525600.
    QTRY_COMPARE(limitsOf(), (QList<double> {9999, 525600}));
    Reply bad = share(u"abc"_qs, u"5"_qs);
    QCOMPARE(bad.status, 400);
    QCOMPARE(bad.body, QByteArray("'ratioLimit': invalid argument"));
    bad = share(u"nan"_qs, u"5"_qs);
    QCOMPARE(bad.status, 400);
    bad = share(u"1.5"_qs, u"10m"_qs);
    QCOMPARE(bad.status, 400);
    QCOMPARE(bad.body, QByteArray("'seedingTimeLimit': invalid argument"));
    // Each refused request had one valid value, such as ratio 1.5 beside time "10m". The old pair
    // still standing shows that nothing is applied until both values have been parsed.
    QCOMPARE(limitsOf(), (QList<double> {9999, 525600}));
    // beyond 32 bits clamps instead of wrapping into a negative limit
    QCOMPARE(share(u"1.5"_qs, u"4294967297"_qs).status, 200);
    // 4294967297 is 2^32 + 1, whose low 32 bits are just 1, so reading 525600 rules out
    // truncation. The time limit already had that value; the ratio changing to 1.5 is what shows
    // that this request was applied.
    QTRY_COMPARE(limitsOf(), (QList<double> {1.5, 525600}));
    QCOMPARE(share(u"-2"_qs, u"-2"_qs).status, 200);
    // -2 is kept as it is, not raised to 0 or refused.
    QTRY_COMPARE(limitsOf(), (QList<double> {-2, -2}));

    // Limits that are negative or too large end as 0. 4294968320 is 2^32 + 1024, so cutting it to
    // 32 bits would give 1024 instead. The order matters: 1024 is set just before it, so an
    // ignored request would also show up as 1024.
    const QList<QPair<QString, int>> uploads {{u"-5"_qs, 0}, {u"1024"_qs, 1024}, {u"4294968320"_qs, 0}
        , {u"2048"_qs, 2048}};
    for (const auto &[limit, expected] : uploads)
    {
        QCOMPARE(post(u"setUploadLimit"_qs, {{u"hashes"_qs, m_a}, {u"limit"_qs, limit}}).status, 200);
        QTRY_COMPARE(record(m_a).value(u"up_limit"_qs).toInt(), expected);
    }
    // "all" stands in place of a list of ids; m_b is read to show that a torrent not named is
    // reached. The limit is put back to 0 afterwards.
    QCOMPARE(post(u"setDownloadLimit"_qs, {{u"hashes"_qs, u"all"_qs}, {u"limit"_qs, u"4096"_qs}}).status, 200);
    QTRY_COMPARE(record(m_b).value(u"dl_limit"_qs).toInt(), 4096);
    QCOMPARE(post(u"setDownloadLimit"_qs, {{u"hashes"_qs, u"all"_qs}, {u"limit"_qs, u"0"_qs}}).status, 200);
    QTRY_COMPARE(record(m_b).value(u"dl_limit"_qs).toInt(), 0);
}

void TestTorrentCommands::refusedParameters_data()
{
    QTest::addColumn<QString>("action");
    // Each entry is split at its first "=", so a value may be empty, as in "limit=".
    QTest::addColumn<QStringList>("fields");  // "name=value"; "hashes" is added
    QTest::addColumn<QByteArray>("body");

    using Fields = QStringList;
    const QByteArray invalidLimit = "'limit': invalid argument";
    QTest::newRow("upload limit no number") << u"setUploadLimit"_qs << Fields {u"limit=abc"_qs} << invalidLimit;
    // A number followed by a unit is refused as a whole; the leading 12 is not used.
    QTest::newRow("download limit no number") << u"setDownloadLimit"_qs << Fields {u"limit=12k"_qs} << invalidLimit;
    QTest::newRow("download limit empty") << u"setDownloadLimit"_qs << Fields {u"limit="_qs} << invalidLimit;
    QTest::newRow("force start maybe") << u"setForceStart"_qs << Fields {u"value=maybe"_qs}
        << QByteArray("'value': invalid argument");
    QTest::newRow("super seeding yes") << u"setSuperSeeding"_qs << Fields {u"value=yes"_qs}
        << QByteArray("'value': invalid argument");
    // Flags are words, not numbers: "1" is refused, whereas "true" and "false" are accepted
    // elsewhere in these tests.
    QTest::newRow("automatic management 1") << u"setAutoManagement"_qs << Fields {u"enable=1"_qs}
        << QByteArray("'enable': invalid argument");
    QTest::newRow("delete files maybe") << u"delete"_qs << Fields {u"deleteFiles=maybe"_qs}
        << QByteArray("'deleteFiles': invalid argument");
    QTest::newRow("category with a line feed") << u"createCategory"_qs << Fields {u"category=a\nb"_qs}
        << QByteArray("Category name cannot contain a line break");
    QTest::newRow("category with a carriage return") << u"createCategory"_qs << Fields {u"category=a\r"_qs}
        << QByteArray("Category name cannot contain a line break");
    // The name and path are fine and only the flag is bad. The category count and contents
    // compared in refusedParameters() show that "fresh" was not created.
    QTest::newRow("download path switch no flag") << u"createCategory"_qs
        << Fields {u"category=fresh"_qs, u"downloadPathEnabled=on"_qs, u"downloadPath=/d"_qs}
        << QByteArray("'downloadPathEnabled': invalid argument");
    QTest::newRow("edit with a line feed") << u"editCategory"_qs << Fields {u"category=x\ny"_qs, u"savePath=/s"_qs}
        << QByteArray("Category name cannot contain a line break");
}

// Takes a snapshot of the torrent, the number of torrents and all categories, sends the bad
// request and expects the same snapshot afterwards. A new row whose command touches another field
// needs that field added to the watched list, or a change to it would go unseen.
void TestTorrentCommands::refusedParameters()
{
    QFETCH(QString, action);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, body);

    const QStringList watched {u"up_limit"_qs, u"dl_limit"_qs, u"force_start"_qs, u"super_seeding"_qs
        , u"auto_tmm"_qs, u"state"_qs, u"category"_qs};
    const auto state = [&]
    {
        QVariantMap values;
        const QJsonObject torrent = record(m_a);
        for (const QString &key : watched)
            values.insert(key, torrent.value(key).toVariant());
        // The "#" keeps these two keys apart from the names of torrent fields.
        values.insert(u"#torrents"_qs, QJsonDocument::fromJson(
            m_daemon->client().get(u"/api/v2/torrents/info"_qs).body).array().size());
        values.insert(u"#categories"_qs, QJsonDocument::fromJson(
            m_daemon->client().get(u"/api/v2/torrents/categories"_qs).body).object().toVariantMap());
        return values;
    };
    const QVariantMap before = state();
    // Guards the final comparison: if m_a were not listed, its fields would be empty both before
    // and after, and would match without testing anything.
    QVERIFY(!before.value(u"state"_qs).toString().isEmpty());

    // Every row sends "hashes", including the category rows, whose commands are not about a
    // torrent.
    QList<QPair<QString, QString>> pairs {{u"hashes"_qs, m_a}};
    // Section 0 is the name and everything from section 1 on is the value, so "downloadPath=/d"
    // gives "downloadPath" and "/d", and a further "=" would stay in the value.
    for (const QString &field : fields)
        pairs.append({field.section(u'=', 0, 0), field.section(u'=', 1)});
    const Reply reply = post(action, pairs);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, body);
    QCOMPARE(state(), before);
}

void TestTorrentCommands::moving()
{
    const QString root = m_daemon->root();
    // A regular file used as a parent folder makes creating "plain-file/sub" fail for every user,
    // root included, so this needs no permission setup.
    QVERIFY(AppFrameTest::writeFile(root + u"/plain-file"_qs, "x"));

    // The location is trimmed before the check for emptiness, so blanks and tabs alone count as
    // empty.
    Reply reply = post(u"setLocation"_qs, {{u"hashes"_qs, m_move}, {u"location"_qs, u" \t "_qs}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, QByteArray("Save path cannot be empty"));
    reply = post(u"setLocation"_qs, {{u"hashes"_qs, m_move}, {u"location"_qs, root + u"/plain-file/sub"_qs}});
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Cannot make save path"));
    // The same impossible path through the other command, which takes "id" and "path" and words
    // its error differently.
    reply = post(u"setSavePath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, root + u"/plain-file/sub"_qs}});
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Cannot create target directory"));
    QCOMPARE(post(u"setSavePath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, QString()}}).status, 400);

    // relative: below the default save path, never the daemon's working folder
    const QString moved = m_daemon->savePath() + u"/moved"_qs;
    // The blanks around " moved " are trimmed too, otherwise the folder name would contain them.
    QCOMPARE(post(u"setLocation"_qs, {{u"hashes"_qs, m_move}, {u"location"_qs, u" moved "_qs}}).status, 200);
    QTRY_COMPARE(record(m_move).value(u"save_path"_qs).toString(), moved);
    // Setting a location by hand leaves the torrent out of automatic management.
    QVERIFY(!record(m_move).value(u"auto_tmm"_qs).toBool());
    // The listing may show the new path before the file has arrived there, so the file is waited
    // for separately.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(moved + u"/move.bin"_qs), 10000);
    QVERIFY(!QFileInfo::exists(m_daemon->savePath() + u"/move.bin"_qs));
    // the file log is written in batches
    QTRY_VERIFY(m_daemon->log().contains(u"WebUI Set location: moving \"move.bin\", from \"%1\" to \"%2\""_qs
        .arg(m_daemon->savePath(), moved).toUtf8()));

    // the folder is made even when no torrent is named
    QCOMPARE(post(u"setLocation"_qs, {{u"hashes"_qs, QString()}, {u"location"_qs, root + u"/made/here"_qs}}).status, 200);
    QVERIFY(QFileInfo(root + u"/made/here"_qs).isDir());

    // auto-managed torrents keep their path
    QCOMPARE(post(u"setAutoManagement"_qs, {{u"hashes"_qs, m_move}, {u"enable"_qs, u"true"_qs}}).status, 200);
    // Wait for the switch before reading the path below, so that a path set by automatic
    // management itself becomes the baseline.
    QTRY_VERIFY(record(m_move).value(u"auto_tmm"_qs).toBool());
    const QString managedPath = record(m_move).value(u"save_path"_qs).toString();
    // Both commands answer 200 although they change nothing for a managed torrent, so only the
    // paths read afterwards tell the difference.
    QCOMPARE(post(u"setSavePath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, root + u"/elsewhere"_qs}}).status, 200);
    QCOMPARE(post(u"setDownloadPath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, root + u"/elsewhere"_qs}}).status, 200);
    QCOMPARE(record(m_move).value(u"save_path"_qs).toString(), managedPath);
    QCOMPARE(record(m_move).value(u"download_path"_qs).toString(), QString());

    // Back to manual mode, as the download path is ignored while the torrent is managed.
    QCOMPARE(post(u"setAutoManagement"_qs, {{u"hashes"_qs, m_move}, {u"enable"_qs, u"false"_qs}}).status, 200);
    QTRY_VERIFY(!record(m_move).value(u"auto_tmm"_qs).toBool());
    QCOMPARE(post(u"setDownloadPath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, u"incoming"_qs}}).status, 200);
    // A relative download path is accepted but reported as an absolute one.
    QTRY_VERIFY(record(m_move).value(u"download_path"_qs).toString().endsWith(u"/incoming"_qs));
    QVERIFY(QDir::isAbsolutePath(record(m_move).value(u"download_path"_qs).toString()));
    // An empty path clears the download path, whereas setSavePath above refuses an empty one with
    // 400.
    QCOMPARE(post(u"setDownloadPath"_qs, {{u"id"_qs, m_move}, {u"path"_qs, QString()}}).status, 200);
    QTRY_COMPARE(record(m_move).value(u"download_path"_qs).toString(), QString());
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + u"/moved"_qs));
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + u"/incoming"_qs));
}

// Covers folders that exist but cannot be written to. Root is not held back by file permissions,
// so the daemon must run as another user, and only root can arrange that.
void TestTorrentCommands::movingUnprivileged()
{
    if (!WebApiTest::isRoot())
        QSKIP("needs root to run the daemon as another user");

    Daemon daemon {PROGRAM};
    const QString id = daemon.store({u"u.bin"_qs, 1000});
    // Made before start(true), which changes the owner of everything under the root folder; the
    // ownership is then put back by hand.
    QVERIFY(QDir().mkpath(daemon.root() + u"/rootonly"_qs));
    QVERIFY(daemon.start(true));
    // chown handed everything to nobody; this one goes back to root
    QCOMPARE(QProcess::execute(u"chown"_qs, {u"root:root"_qs, daemon.root() + u"/rootonly"_qs}), 0);
    // Mode 755: the daemon's user may enter and list the folder but not create anything in it.
    QVERIFY(QFile::setPermissions(daemon.root() + u"/rootonly"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    for (const QString &action : {u"setSavePath"_qs, u"setDownloadPath"_qs})
    {
        const Reply reply = daemon.client().post(u"/api/v2/torrents/"_qs + action
            , form({{u"id"_qs, id}, {u"path"_qs, daemon.root() + u"/rootonly"_qs}}));
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.body, QByteArray("Cannot write to directory"));
    }
    // An existing folder without write access gives 403, but a missing folder that cannot be
    // created gives 409, although the cause is the same.
    const Reply reply = daemon.client().post(u"/api/v2/torrents/setSavePath"_qs
        , form({{u"id"_qs, id}, {u"path"_qs, daemon.root() + u"/rootonly/sub"_qs}}));
    QCOMPARE(reply.status, 409);
}

// The rows build on one another: "new" creates "cat one", which "twice" and "edit unchanged" then
// need. Run alone or in another order, those two would not test what their names say.
void TestTorrentCommands::categories_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("double slash") << u"createCategory"_qs << u"a//b"_qs << 409 << QByteArray("Incorrect category name");
    QTest::newRow("dot dot") << u"createCategory"_qs << u"../x"_qs << 409 << QByteArray("Incorrect category name");
    QTest::newRow("leading slash") << u"createCategory"_qs << u"/a"_qs << 409 << QByteArray("Incorrect category name");
    QTest::newRow("backslash") << u"createCategory"_qs << u"a\\b"_qs << 409 << QByteArray("Incorrect category name");
    QTest::newRow("empty") << u"createCategory"_qs << QString() << 400 << QByteArray("Category cannot be empty");
    QTest::newRow("new") << u"createCategory"_qs << u"cat one"_qs << 200 << QByteArray();
    QTest::newRow("twice") << u"createCategory"_qs << u"cat one"_qs << 409 << QByteArray("Unable to create category");
    // categories() sends an empty savePath in every row, the same as at creation, so this edit has
    // nothing to change and is refused.
    QTest::newRow("edit unchanged") << u"editCategory"_qs << u"cat one"_qs << 409 << QByteArray("Unable to edit category");
    QTest::newRow("edit unknown") << u"editCategory"_qs << u"nope"_qs << 409 << QByteArray("Unable to edit category");
    QTest::newRow("edit empty") << u"editCategory"_qs << QString() << 400 << QByteArray("Category cannot be empty");
}

void TestTorrentCommands::categories()
{
    QFETCH(QString, action);
    QFETCH(QString, category);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const Reply reply = post(action, {{u"category"_qs, category}, {u"savePath"_qs, QString()}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
}

// Follows the three states of a category's download path: false when switched off, a string when
// set, and null when not specified. The listing and the sync data must both keep them apart.
void TestTorrentCommands::categoryOptionsInSync()
{
    WebAppTest::Client &client = m_daemon->client();
    QCOMPARE(post(u"createCategory"_qs, {{u"category"_qs, u"synced"_qs}, {u"savePath"_qs, u"/s"_qs}
        , {u"downloadPathEnabled"_qs, u"false"_qs}}).status, 200);
    // No savePath is sent, so the listing below shows it as an empty string.
    QCOMPARE(post(u"createCategory"_qs, {{u"category"_qs, u"dl"_qs}, {u"downloadPathEnabled"_qs, u"TRUE"_qs}
        , {u"downloadPath"_qs, u"/d"_qs}}).status, 200);
    // Commands that change something accept only POST. With GET the edit is rejected as a method,
    // before it can clear anything.
    QCOMPARE(client.get(u"/api/v2/torrents/editCategory?category=dl&savePath="_qs).status, 405);

    const QJsonObject listed = QJsonDocument::fromJson(client.get(u"/api/v2/torrents/categories"_qs).body).object();
    QCOMPARE(listed.value(u"synced"_qs).toObject(), (QJsonObject {{u"name"_qs, u"synced"_qs}, {u"savePath"_qs, u"/s"_qs}
        , {u"download_path"_qs, false}}));
    QCOMPARE(listed.value(u"dl"_qs).toObject(), (QJsonObject {{u"name"_qs, u"dl"_qs}, {u"savePath"_qs, QString()}
        , {u"download_path"_qs, u"/d"_qs}}));

    const QJsonObject full = QJsonDocument::fromJson(client.get(u"/api/v2/sync/maindata?rid=0"_qs).body).object();
    const QJsonObject synced = full.value(u"categories"_qs).toObject().value(u"synced"_qs).toObject();
    QCOMPARE(synced.value(u"download_path"_qs), QJsonValue(false));

    // The save path stays "/s" but downloadPathEnabled is left out, which turns the option from
    // false to unspecified. That counts as a change, so the edit gets 200 rather than the 409 of
    // an unchanged one.
    QCOMPARE(post(u"editCategory"_qs, {{u"category"_qs, u"synced"_qs}, {u"savePath"_qs, u"/s"_qs}}).status, 200);
    const QByteArray partial = client.get(u"/api/v2/sync/maindata?rid=%1"_qs.arg(full.value(u"rid"_qs).toInt())).body;
    // The raw text is searched to show that null is really sent and the key not just dropped. The
    // match needs download_path to be the first key of the object.
    QVERIFY2(partial.contains(R"("synced":{"download_path":null)"), partial.constData());

    // Names are separated by line feeds, and the trailing one does no harm. This is also why a
    // name containing a line break could not be addressed here.
    QCOMPARE(post(u"removeCategories"_qs, {{u"categories"_qs, u"synced\ndl\n"_qs}}).status, 200);
    const QJsonObject after = QJsonDocument::fromJson(client.get(u"/api/v2/torrents/categories"_qs).body).object();
    QVERIFY(!after.contains(u"synced"_qs) && !after.contains(u"dl"_qs));
}

void TestTorrentCommands::setCategoryStopsAtFirstRefusal()
{
    QCOMPARE(post(u"createCategory"_qs, {{u"category"_qs, u"known"_qs}}).status, 200);
    QCOMPARE(post(u"setCategory"_qs, {{u"hashes"_qs, m_a}, {u"category"_qs, u"known"_qs}}).status, 200);
    // m_a must hold a known category first, so that the refused request below has something it
    // could wrongly overwrite.
    QTRY_COMPARE(record(m_a).value(u"category"_qs).toString(), u"known"_qs);

    const Reply reply = post(u"setCategory"_qs, {{u"hashes"_qs, m_a + u'|' + m_b}, {u"category"_qs, u"nope"_qs}});
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Incorrect category name"));
    // No torrent matches "0000", so the unknown category is never applied and the answer is 200.
    // The 409 above comes from a torrent refusing the category, not from a check of the name up
    // front.
    QCOMPARE(post(u"setCategory"_qs, {{u"hashes"_qs, u"0000"_qs}, {u"category"_qs, u"nope"_qs}}).status, 200);
    QCOMPARE(record(m_a).value(u"category"_qs).toString(), u"known"_qs);
    QCOMPARE(record(m_b).value(u"category"_qs).toString(), QString());

    // An empty category is valid and takes the torrent out of its category.
    QCOMPARE(post(u"setCategory"_qs, {{u"hashes"_qs, m_a}, {u"category"_qs, QString()}}).status, 200);
    QTRY_COMPARE(record(m_a).value(u"category"_qs).toString(), QString());
}

void TestTorrentCommands::tags()
{
    WebAppTest::Client &client = m_daemon->client();
    const auto knownTags = [&client]
    {
        QStringList tags;
        for (const QJsonValue &tag : QJsonDocument::fromJson(client.get(u"/api/v2/torrents/tags"_qs).body).array())
            tags << tag.toString();
        tags.sort();
        return tags;
    };

    // The list is split at commas and each name trimmed, so this gives "x" and "y" and not " x ".
    QCOMPARE(post(u"createTags"_qs, {{u"tags"_qs, u" x , ,y"_qs}}).status, 200);
    QVERIFY(knownTags().contains(u"x"_qs) && knownTags().contains(u"y"_qs));
    QVERIFY(!knownTags().contains(u" x "_qs));

    // "fresh" is not known yet; adding it to a torrent also creates it.
    QCOMPARE(post(u"addTags"_qs, {{u"hashes"_qs, m_a}, {u"tags"_qs, u" fresh ,x"_qs}}).status, 200);
    QVERIFY(knownTags().contains(u"fresh"_qs));
    // Tags are listed in sorted order, joined with a comma and a blank: t1 and t2 from the start,
    // plus the two new ones.
    QTRY_COMPARE(record(m_a).value(u"tags"_qs).toString(), u"fresh, t1, t2, x"_qs);
    QCOMPARE(post(u"removeTags"_qs, {{u"hashes"_qs, m_a}, {u"tags"_qs, u" t2"_qs}}).status, 200);
    QTRY_COMPARE(record(m_a).value(u"tags"_qs).toString(), u"fresh, t1, x"_qs);
    // A list without a single name removes all tags of the torrent, so ",," clears m_a. The tag of
    // m_b must survive.
    QCOMPARE(post(u"removeTags"_qs, {{u"hashes"_qs, m_a}, {u"tags"_qs, u",,"_qs}}).status, 200);
    QTRY_COMPARE(record(m_a).value(u"tags"_qs).toString(), QString());
    QCOMPARE(record(m_b).value(u"tags"_qs).toString(), u"t1"_qs);
    // m_a was the only torrent with t2. Taking a tag off its last torrent does not delete the tag
    // itself.
    QVERIFY(knownTags().contains(u"t2"_qs));

    // Deleting a tag, unlike removing it from a torrent, also takes it off every torrent, so m_b
    // loses t1.
    QCOMPARE(post(u"deleteTags"_qs, {{u"tags"_qs, u"t1, fresh"_qs}}).status, 200);
    QVERIFY(!knownTags().contains(u"t1"_qs) && !knownTags().contains(u"fresh"_qs));
    QTRY_COMPARE(record(m_b).value(u"tags"_qs).toString(), QString());
    QCOMPARE(post(u"addTags"_qs, {{u"hashes"_qs, m_a}}).status, 400);
}

void TestTorrentCommands::queue()
{
    // On the shared daemon queueing is off, and this is reported even for an id that does not
    // exist. The request without "hashes" gets 400 instead, so missing parameters are looked at
    // first.
    Reply reply = post(u"topPrio"_qs, {{u"hashes"_qs, u"nothing"_qs}});
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Torrent queueing must be enabled"));
    QCOMPARE(post(u"topPrio"_qs, {}).status, 400);

    // A second daemon with queueing on; it ends with this slot and leaves the shared one
    // untouched.
    Daemon daemon {PROGRAM, {{u"BitTorrent/Session/QueueingSystemEnabled"_qs, true}}};
    QStringList ids;
    for (int i = 0; i < 5; ++i)
        ids << daemon.store({u"q%1.bin"_qs.arg(i), 1000 + i, false});
    QVERIFY(daemon.start());
    WebAppTest::Client &client = daemon.client();

    // queue position (from 1) of every torrent, by id
    const auto positions = [&client]
    {
        QHash<QString, int> byId;
        for (const QJsonValue &value : QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array())
            byId.insert(value[u"hash"_qs].toString(), value[u"priority"_qs].toInt());
        return byId;
    };
    QTRY_COMPARE_WITH_TIMEOUT(positions().size(), 5, 20000);
    QHash<QString, int> before = positions();
    // No link between the order of storing and the queue is assumed. The ids are sorted by their
    // actual position, so byPosition[0] starts at 1 and byPosition[4] at 5.
    QStringList byPosition = before.keys();
    std::sort(byPosition.begin(), byPosition.end(), [&before](const QString &l, const QString &r) { return before[l] < before[r]; });
    QCOMPARE(before.value(byPosition[4]), 5);

    const auto queueAction = [&client](const QString &action, const QString &hashes)
    {
        return client.post(u"/api/v2/torrents/"_qs + action, WebAppTest::formEncode({{u"hashes"_qs, hashes}})).status;
    };
    // Raising all torrents together leaves the order as it was, since none can pass another.
    QCOMPARE(queueAction(u"increasePrio"_qs, u"all"_qs), 200);
    QCOMPARE(positions(), before);
    // The torrents at 4 and 5 move up as a pair and keep their order: positions 1 2 3 4 5 become 1
    // 2 5 3 4, so the one that was third is now last.
    QCOMPARE(queueAction(u"increasePrio"_qs, byPosition[3] + u'|' + byPosition[4]), 200);
    QTRY_COMPARE(positions().value(byPosition[3]), 3);
    QCOMPARE(positions().value(byPosition[4]), 4);
    QCOMPARE(positions().value(byPosition[2]), 5);

    QCOMPARE(queueAction(u"topPrio"_qs, byPosition[2]), 200);
    QTRY_COMPARE(positions().value(byPosition[2]), 1);
    QCOMPARE(queueAction(u"bottomPrio"_qs, byPosition[2]), 200);
    QTRY_COMPARE(positions().value(byPosition[2]), 5);
    // The previous two commands end with byPosition[2] last again and byPosition[0] first, so one
    // step down puts it at 2. The upper-case id shows that ids are matched without regard to case.
    QCOMPARE(queueAction(u"decreasePrio"_qs, byPosition[0].toUpper()), 200);
    QTRY_COMPARE(positions().value(byPosition[0]), 2);
}

void TestTorrentCommands::renaming()
{
    // The blank name is refused although the hash is unknown too, so the name is checked before
    // the torrent is looked up. With a usable name the same hash gives 404.
    Reply reply = post(u"rename"_qs, {{u"hash"_qs, u"0000"_qs}, {u"name"_qs, u" \r\n "_qs}});
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.body, QByteArray("Incorrect torrent name"));
    QCOMPARE(post(u"rename"_qs, {{u"hash"_qs, u"0000"_qs}, {u"name"_qs, u"x"_qs}}).status, 404);
    QCOMPARE(post(u"rename"_qs, {{u"hash"_qs, m_b}}).status, 400);

    // Line breaks at the ends are trimmed and each one inside becomes a single blank, with "\r\n"
    // counting as one: "a\r\nb\rc" gives "a b c".
    QCOMPARE(post(u"rename"_qs, {{u"hash"_qs, m_b}, {u"name"_qs, u"\na\r\nb\rc \r\n"_qs}}).status, 200);
    QTRY_COMPARE(record(m_b).value(u"name"_qs).toString(), u"a b c"_qs);
}

void TestTorrentCommands::exporting()
{
    const Reply reply = m_daemon->client().get(u"/api/v2/torrents/export?hash="_qs + m_a);
    QCOMPARE(reply.status, 200);
    // The info hash is worked out again from the exported bytes and must equal the id, so the
    // limits and tags set by earlier slots have not altered the torrent's info part.
    QCOMPARE(WebApiTest::infoHashByPython(reply.body), m_a);

    const Reply magnet = m_daemon->client().get(u"/api/v2/torrents/export?hash="_qs + m_magnet);
    QCOMPARE(magnet.status, 409);
    QCOMPARE(magnet.body, QByteArray("Unable to export torrent file. Error: Missing metadata"));
    QCOMPARE(m_daemon->client().get(u"/api/v2/torrents/export?hash=0000"_qs).status, 404);
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTorrentCommands)
#include "tst_torrentcommands.moc"
