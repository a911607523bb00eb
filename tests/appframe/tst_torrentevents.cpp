// What the real program does when torrents are added and finish: the
// external programs with their placeholders (no shell involved) and the
// exit once everything is downloaded.

#include <algorithm>
#include <csignal>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include "foundation/global.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "support/appframeprogram.h"
#include "support/programseeding.h"
#include "support/sessionfixture.h"
#include "support/torrentfixtures.h"
#include "support/webapifixtures.h"
#include "support/webapptestenv.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // A name a shell would take for two commands.
    const QString HOSTILE_NAME = u"a b; touch x"_qs;
    const qint64 CONTENT_SIZE = 1024 * 1024;

    const QString KEY_SHUTDOWN = u"Preferences/Downloads/AutoShutDownOnCompletion"_qs;
    const QString KEY_SUSPEND = u"Preferences/Downloads/AutoSuspendOnCompletion"_qs;
    const QString KEY_HIBERNATE = u"Preferences/Downloads/AutoHibernateOnCompletion"_qs;
    const QString KEY_QUIT = u"Preferences/Downloads/AutoShutDownfWHOnCompletion"_qs;

    // The children of the process that have ended but were not waited for.
    int zombieChildren(const qint64 pid)
    {
        int count = 0;
        const QByteArray children = readFile(u"/proc/%1/task/%1/children"_qs.arg(pid)).trimmed();
        for (const QByteArray &child : children.split(' '))
        {
            const QByteArray stat = readFile(u"/proc/%1/stat"_qs.arg(QString::fromLatin1(child)));
            if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
                ++count;
        }
        return count;
    }

    // Starts the program on the torrent (its content below root/seed, seeded
    // from there) and feeds it until the program has ended by itself.
    bool downloadUntilExit(ProfileFixture &fixture, QProcess &proc, const QByteArray &torrentData)
    {
        const QString torrentFile = fixture.root() + u"/downloaded.torrent"_qs;
        SessionFixture::Seeder seeder;
        if (!writeFile(torrentFile, torrentData) || !seeder.start(torrentData, fixture.root() + u"/seed"_qs))
            return false;

        // where a shell would have run "touch x"
        proc.setWorkingDirectory(fixture.root());
        fixture.start(proc, {(u"--save-path="_qs + fixture.root() + u"/downloads"_qs), torrentFile});
        return fixture.waitUntilWebUI(proc) && ProgramSeeding::offerUntil(seeder.handle, fixture.torrentingPort()
            , [&proc] { return proc.state() == QProcess::NotRunning; });
    }

    bool waitForLogLine(const ProfileFixture &fixture, const QString &line, const int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return logLines(readFile(fixture.logFile())).contains(line); }, timeout);
    }

    // A torrent of one file below root/seed; returns the .torrent bytes.
    QByteArray makeTorrent(const QString &root, const QString &fileName, const lt::create_flags_t flags = {})
    {
        const QString folder = root + u"/seed"_qs;
        QDir().mkpath(folder);
        TorrentFixtures::writeFiles(folder, {{fileName, CONTENT_SIZE}});
        TorrentFixtures::TorrentOptions options;
        options.flags = flags;
        return TorrentFixtures::createTorrent(folder + u'/' + fileName, options);
    }

    QString v2Hash(const QByteArray &torrentData)
    {
        const lt::torrent_info info {lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span};
        const lt::sha256_hash v2 = info.info_hashes().v2;
        return QString::fromLatin1(QByteArray(v2.data(), static_cast<int>(v2.size())).toHex());
    }

    // A program in a folder with a blank in its name, that writes its
    // argument count and its arguments (each ended by a NUL) beside itself,
    // and the list of the descriptors it was given.
    class ArgvRecorder
    {
    public:
        explicit ArgvRecorder(const QString &root)
            : m_folder {root + u"/bin folder"_qs}
        {
            QDir().mkpath(m_folder);
            writeFile(path(), "#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "ls -l /proc/$$/fd > \"$dir/fds\"\n"
                "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > \"$dir/argv.tmp\"\n"
                "mv \"$dir/argv.tmp\" \"$dir/argv\"\n");
            QFile::setPermissions(path(), (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        QString folder() const { return m_folder; }
        QString path() const { return m_folder + u"/my prog.sh"_qs; }

        bool wait() const
        {
            return QTest::qWaitFor([this] { return QFileInfo::exists(m_folder + u"/argv"_qs); }, 20000);
        }

        QByteArray descriptors() const
        {
            return readFile(m_folder + u"/fds"_qs);
        }

        QStringList arguments() const
        {
            const QByteArray recorded = readFile(m_folder + u"/argv"_qs);
            const qsizetype newline = recorded.indexOf('\n');
            const int count = recorded.left(newline).toInt();
            QList<QByteArray> parts = recorded.mid(newline + 1).split('\0');
            parts.removeLast();  // after the last NUL
            QStringList args;
            for (const QByteArray &part : parts)
                args.append(QString::fromUtf8(part));
            return (args.size() == count) ? args : QStringList {u"<count mismatch>"_qs};
        }

    private:
        QString m_folder;
    };
}

class TestTorrentEvents final : public QObject
{
    Q_OBJECT

private slots:
    // The name in quotes, a v1 hash that is not there, an empty category:
    // three arguments, each exactly as the torrent has it.
    void programOnAdded()
    {
        ProfileFixture fixture {PROGRAM};
        const ArgvRecorder recorder {fixture.root()};
        QVERIFY(fixture.putLoopbackSettings({{u"AutoRun/OnTorrentAdded/Enabled"_qs, true}
            , {u"AutoRun/OnTorrentAdded/Program"_qs, u"  \"%1\" \"%N\" %I %L  "_qs.arg(recorder.path())}}));
        const QByteArray torrentData = makeTorrent(fixture.root(), HOSTILE_NAME, lt::create_torrent::v2_only);
        const QString torrentFile = fixture.root() + u"/hostile.torrent"_qs;
        QVERIFY(writeFile(torrentFile, torrentData));
        const QString workingFolder = fixture.root() + u"/cwd"_qs;
        QVERIFY(QDir().mkpath(workingFolder));

        QProcess proc;
        proc.setWorkingDirectory(workingFolder);
        fixture.start(proc, {(u"--save-path="_qs + fixture.root() + u"/downloads"_qs), torrentFile});
        QVERIFY(fixture.waitUntilWebUI(proc));
        QVERIFY(recorder.wait());

        QCOMPARE(recorder.arguments(), (QStringList {HOSTILE_NAME, u"-"_qs, QString()}));
        QVERIFY(waitForLogLine(fixture, u"(N) Running external program. Torrent: \"%1\". Command: `\"%2\" \"%1\" - `"_qs
            .arg(HOSTILE_NAME, recorder.path())));
        for (const QString &folder : {workingFolder, recorder.folder(), fixture.root()})
            QVERIFY2(!QFileInfo::exists(folder + u"/x"_qs), qPrintable(folder));
        // None of the program's sockets (the engine's listening ones among
        // them) went with it.
        QVERIFY(recorder.descriptors().contains(" 0 -> "));
        QVERIFY2(!recorder.descriptors().contains("socket:"), recorder.descriptors().constData());
        // and the ended program does not linger as a zombie
        QTRY_COMPARE_WITH_TIMEOUT(zombieChildren(proc.processId()), 0, 10000);

        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }

    // After a real download: the program on finish runs (placeholders that
    // are no placeholders stay), then the power flags end the program and
    // are cleared, all three.
    void programOnFinishedAndPowerFlags()
    {
        ProfileFixture fixture {PROGRAM};
        const ArgvRecorder recorder {fixture.root()};
        const QString programText = u"\"%1\" %N %%N %X 100% %Z %C %J %L"_qs.arg(recorder.path());
        QVERIFY(fixture.putLoopbackSettings({{u"AutoRun/enabled"_qs, true}, {u"AutoRun/program"_qs, programText}
            , {KEY_SHUTDOWN, true}, {KEY_SUSPEND, true}, {KEY_HIBERNATE, true}}));
        const QByteArray torrentData = makeTorrent(fixture.root(), HOSTILE_NAME, lt::create_torrent::v2_only);
        QProcess proc;
        QVERIFY(downloadUntilExit(fixture, proc, torrentData));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);

        const QStringList lines = logLines(readFile(fixture.logFile()));
        QVERIFY(lines.contains(u"(N) Torrent download finished. Torrent: \"%1\""_qs.arg(HOSTILE_NAME)));
        QVERIFY(recorder.wait());
        QCOMPARE(recorder.arguments(), (QStringList {HOSTILE_NAME, u'%' + HOSTILE_NAME, u"%X"_qs, u"100%"_qs
            , QString::number(CONTENT_SIZE), u"1"_qs, v2Hash(torrentData), QString()}));
        QVERIFY(!QFileInfo::exists(fixture.root() + u"/x"_qs));

        QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        for (const QString &key : {KEY_SHUTDOWN, KEY_SUSPEND, KEY_HIBERNATE})
        {
            QVERIFY2(settings.contains(key), qPrintable(key));
            QVERIFY2(!settings.value(key).toBool(), qPrintable(key));
        }
    }

    // The placeholders of paths, tracker, tags and identifier, after a real
    // download announced to a real tracker: each becomes one argument (a
    // path with a blank too, an empty root path too).
    void pathPlaceholders_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("contentLayout");
        QTest::addColumn<QString>("contentPath");  // below the save path
        QTest::addColumn<QString>("rootPath");     // below the save path; "-": none

        QTest::newRow("one file") << QStringList {u"one.bin"_qs} << u"Original"_qs << u"/one.bin"_qs << u"-"_qs;
        QTest::newRow("folder") << QStringList {u"tree/a.bin"_qs, u"tree/sub/b.bin"_qs} << u"Original"_qs
            << u"/tree"_qs << u"/tree"_qs;
        QTest::newRow("folder without its top folder") << QStringList {u"tree/a.bin"_qs, u"tree/sub/b.bin"_qs}
            << u"NoSubfolder"_qs << QString() << u"-"_qs;
    }

    void pathPlaceholders()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, contentLayout);
        QFETCH(QString, contentPath);
        QFETCH(QString, rootPath);

        ProfileFixture fixture {PROGRAM};
        const ArgvRecorder recorder {fixture.root()};
        const QString savePath = fixture.root() + u"/save here"_qs;
        QVERIFY(QDir().mkpath(savePath));

        const QString seedFolder = fixture.root() + u"/seed"_qs;
        QList<TorrentFixtures::FileSpec> specs;
        for (const QString &file : files)
            specs.append({file, 300000});
        TorrentFixtures::writeFiles(seedFolder, specs);

        WebApiTest::OpenTracker tracker;
        TorrentFixtures::TorrentOptions options;
        options.trackers = QStringList {tracker.announceUrl()};
        const QByteArray torrentData = TorrentFixtures::createTorrent(seedFolder + u'/' + files.first().section(u'/', 0, 0), options);
        const lt::torrent_info info {lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span};
        const QString id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(info.info_hashes())).toString();
        const QString v1 = QString::fromLatin1(QByteArray(info.info_hashes().v1.data(), 20).toHex());
        QVERIFY(tracker.start({v1, id}));

        QVERIFY(fixture.putLoopbackSettings({{u"AutoRun/enabled"_qs, true}
            , {u"AutoRun/program"_qs, u"\"%1\" %F %R %D %T %G %K"_qs.arg(recorder.path())}}));
        QProcess proc;
        fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));
        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QCOMPARE(client.login().status, 200);
        QCOMPARE(client.post(u"/api/v2/torrents/createCategory"_qs
            , WebAppTest::formEncode({{u"category"_qs, u"films"_qs}})).status, 200);
        const WebAppTest::Reply added = WebApiTest::postMultipart(client, u"/api/v2/torrents/add"_qs
            , {{u"torrents"_qs, torrentData, u"t.torrent"_qs}, {u"savepath"_qs, savePath.toUtf8(), {}}
                , {u"category"_qs, "films", {}}, {u"tags"_qs, "beta,alpha", {}}, {u"autoTMM"_qs, "false", {}}
                , {u"contentLayout"_qs, contentLayout.toUtf8(), {}}});
        QCOMPARE(added.status, 200);
        QCOMPARE(added.body, QByteArray("Ok."));

        // the tracker has answered before the download ends: it is the current one
        QTRY_VERIFY_WITH_TIMEOUT([&]
        {
            const QJsonArray rows = QJsonDocument::fromJson(client.get(u"/api/v2/torrents/trackers?hash="_qs + id).body).array();
            return std::any_of(rows.cbegin(), rows.cend(), [&](const QJsonValue &row)
            {
                return (row[u"url"_qs].toString() == tracker.announceUrl()) && (row[u"status"_qs].toInt() == 2);
            });
        }(), 30000);

        SessionFixture::Seeder seeder;
        QVERIFY(seeder.start(torrentData, seedFolder));
        QVERIFY(ProgramSeeding::offerUntil(seeder.handle, fixture.torrentingPort()
            , [&recorder] { return QFileInfo::exists(recorder.folder() + u"/argv"_qs); }));
        QVERIFY(recorder.wait());

        QCOMPARE(recorder.arguments(), (QStringList {savePath + contentPath
            , ((rootPath == u"-") ? QString() : (savePath + rootPath)), savePath, tracker.announceUrl()
            , u"alpha,beta"_qs, id}));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }

    // The quit flag alone ends the program and stays set for the next run;
    // a program that cannot start is logged and changes nothing else.
    void quitFlagStays()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings({{u"AutoRun/enabled"_qs, true}
            , {u"AutoRun/program"_qs, u"/nonexistent/prog %N"_qs}, {KEY_QUIT, true}}));
        const QByteArray torrentData = makeTorrent(fixture.root(), u"payload.bin"_qs);
        QProcess proc;
        QVERIFY(downloadUntilExit(fixture, proc, torrentData));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);

        const QStringList lines = logLines(readFile(fixture.logFile()));
        QVERIFY(lines.contains(u"(N) Failed to run external program. Torrent: \"payload.bin\". Command: `/nonexistent/prog payload.bin`"_qs));
        QVERIFY(lines.contains(u"(N) Fernwhistle termination initiated"_qs));
        QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QVERIFY(settings.value(KEY_QUIT).toBool());
        for (const QString &key : {KEY_SHUTDOWN, KEY_SUSPEND, KEY_HIBERNATE})
            QVERIFY2(!settings.value(key).toBool(), qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestTorrentEvents)
#include "tst_torrentevents.moc"
