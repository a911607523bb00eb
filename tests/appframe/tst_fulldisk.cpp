// The real program with its profile and downloads on a small tmpfs that runs
// full while a torrent downloads and settings change.

#include <csignal>

#include <libtorrent/bdecode.hpp>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/loopbackseed.h"
#include "support/programseeding.h"
#include "support/smalldisk.h"
#include "support/torrentfixtures.h"
#include "support/webapidaemon.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    bool isBencodedDict(const QByteArray &data)
    {
        lt::error_code ec;
        const lt::bdecode_node node = lt::bdecode({data.constData(), static_cast<std::ptrdiff_t>(data.size())}, ec);
        return !ec && (node.type() == lt::bdecode_node::dict_t);
    }

    // Lines matching the pattern that were logged in a later second than
    // `since` (the log's stamps have whole seconds).
    int countLinesAfter(const QByteArray &log, const QString &pattern, const QDateTime &since)
    {
        const QRegularExpression re {pattern};
        const qint64 sinceSecs = since.toSecsSinceEpoch();
        int count = 0;
        for (const QString &line : QString::fromUtf8(log).split(u'\n', Qt::SkipEmptyParts))
        {
            if (!re.match(line).hasMatch())
                continue;
            const QDateTime stamp = QDateTime::fromString(line.mid(4, 19), u"yyyy-MM-dd'T'HH:mm:ss"_qs);
            if (!stamp.isValid() || (stamp.toSecsSinceEpoch() > sinceSecs))
                ++count;
        }
        return count;
    }

    // The log with the parts it has rotated away.
    QByteArray readLogs(const QString &log)
    {
        const QFileInfo info {log};
        QByteArray all;
        for (const QFileInfo &part : QDir(info.path()).entryInfoList({info.fileName() + u"*"_qs}, QDir::Files))
            all += readFile(part.filePath());
        return all;
    }

    QJsonObject jsonObject(const QByteArray &data)
    {
        return QJsonDocument::fromJson(data).object();
    }
}

class TestFullDisk final : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsLastGoodCopiesAndRecovers()
    {
        // Plain file writes: the engine's memory-mapped storage reports a full
        // disk as a bad address and keeps failing after room returns.
        WebAPITest::Daemon daemon {PROGRAM, {{u"BitTorrent/Session/DiskIOType"_qs, u"Posix"_qs}}};
        ProfileFixture &fixture = daemon.fixture();
        // the log stays off the small disk, so what is said while it is full can be read
        QVERIFY(fixture.setLogFolder(fixture.root() + u"/logs"_qs));
        const SmallDisk disk {fixture.profileRoot(), u"24m"_qs};
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here (needs root): the full-disk case is not run");

        const QString downloads = fixture.profileRoot() + u"/downloads"_qs;
        const QString backup = fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs;
        const QString categoriesFile = fixture.configFolder() + u"/categories.json"_qs;
        QVERIFY(QDir().mkpath(downloads));

        // a finished torrent whose records get rewritten, and one to download
        TorrentFixtures::writeFiles(downloads, {{u"kept.bin"_qs, 64 * 1024}});
        const QByteArray keptData = TorrentFixtures::createTorrent(downloads + u"/kept.bin"_qs);
        const QString seedFolder = fixture.root() + u"/seed"_qs;
        QVERIFY(QDir().mkpath(seedFolder));
        TorrentFixtures::writeFiles(seedFolder, {{u"payload.bin"_qs, 8 * 1024 * 1024}});
        const QByteArray payloadData = TorrentFixtures::createTorrent(seedFolder + u"/payload.bin"_qs);

        const auto inDownloads = [&downloads](StoredTorrentParams &params)
        {
            params.ltAddTorrentParams.save_path = downloads.toStdString();
            params.savePath = Path(downloads);
        };
        const QString kept = daemon.storeTorrent(keptData, {true, false, inDownloads});
        const QString payload = daemon.storeTorrent(payloadData, {false, false, inDownloads});
        QVERIFY(daemon.start(2));

        QCOMPARE(daemon.post(u"torrents/createCategory"_qs, {{u"category"_qs, u"music"_qs}}).status, 200);
        QCOMPARE(daemon.post(u"torrents/setCategory"_qs, {{u"hashes"_qs, kept}, {u"category"_qs, u"music"_qs}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(jsonObject(readFile(categoriesFile)).contains(u"music"_qs), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(backup + u'/' + kept + u".fastresume"_qs).contains("5:music"), 10000);
        QCOMPARE(daemon.post(u"app/setPreferences"_qs, {{u"json"_qs, u"{\"max_connec\":301}"_qs}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(fixture.settingsFile()).contains("MaxConnections=301"), 15000);

        // Fill the disk to within 2 MiB: the download runs out of room on the way.
        const QString filler = fixture.profileRoot() + u"/filler"_qs;
        {
            QFile file {filler};
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block(1024 * 1024, 'f');
            while (disk.freeBytes() > (3 * 1024 * 1024))
                QVERIFY(file.write(block) == block.size());
            QVERIFY(file.flush());
        }

        const auto state = [&daemon](const QString &hash)
        {
            const QJsonArray list = daemon.getArray(u"torrents/info"_qs, u"hashes="_qs + hash);
            return list.isEmpty() ? QString() : list.first().toObject().value(u"state"_qs).toString();
        };

        LoopbackSeed seed {payloadData, seedFolder};
        // Meanwhile every store of the profile has to write: settings,
        // categories, the torrents' records.
        int round = 0;
        const auto change = [&]
        {
            ++round;
            const QString tag = u"tag%1"_qs.arg(round);
            QCOMPARE(daemon.post(u"torrents/addTags"_qs, {{u"hashes"_qs, kept}, {u"tags"_qs, tag}}).status, 200);
            QCOMPARE(daemon.post(u"torrents/createCategory"_qs, {{u"category"_qs, u"cat%1"_qs.arg(round)}}).status, 200);
            QCOMPARE(daemon.post(u"app/setPreferences"_qs, {{u"json"_qs, u"{\"max_connec\":%1}"_qs.arg(400 + round)}}).status, 200);
            QCOMPARE(daemon.get(u"app/version"_qs).status, 200);
        };
        QVERIFY(ProgramSeeding::offerUntil(seed.handle(), fixture.torrentingPort(), [&]
        {
            change();
            return state(payload) == u"error"_qs;
        }, 60000));
        // what the download left over is taken too
        {
            QFile file {filler};
            QVERIFY(file.open(QIODevice::Append));
            const QByteArray page(4096, 'f');
            while (file.write(page) == page.size())
                ;
            file.flush();
        }
        QCOMPARE(disk.freeBytes(), 0);
        const QDateTime fullSince = QDateTime::currentDateTime();
        // the copies written while there was room are the last good ones
        const QByteArray goodSettings = readFile(fixture.settingsFile());
        const QByteArray goodCategories = readFile(categoriesFile);
        const QByteArray goodResume = readFile(backup + u'/' + kept + u".fastresume"_qs);

        // Keep changing for a while with the disk full: retries must not
        // flood the log.
        const QString log = fixture.logFile();
        QTRY_VERIFY_WITH_TIMEOUT((change(), (countLines(readFile(log), u"\\(C\\).*configuration file"_qs) >= 1)), 20000);
        // over two retry rounds of the stores, each change taken before the next
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < 10000)
        {
            change();
            QTRY_COMPARE_WITH_TIMEOUT(daemon.getObject(u"app/preferences"_qs).value(u"max_connec"_qs).toInt(), 400 + round, 5000);
        }
        // Each store reported its failing writes, and no more than once while
        // the disk stayed full. While the download filled it, stores could
        // still take turns at the last free pages, and a write that got
        // through ends one failure before the next begins.
        const QByteArray fullLog = readLogs(log);
        for (const QString &pattern : {u"^\\(C\\).*configuration file"_qs, u"^\\(C\\).*resume data"_qs
                , u"^\\([CW]\\).*Categories configuration"_qs})
        {
            QVERIFY2(countLines(fullLog, pattern) >= 1, qPrintable(pattern));
            QVERIFY2(countLinesAfter(fullLog, pattern, fullSince) <= 1, qPrintable(pattern));
        }
        QCOMPARE(state(payload), u"error"_qs);

        // the last good copies are untouched
        QCOMPARE(readFile(fixture.settingsFile()), goodSettings);
        QCOMPARE(readFile(categoriesFile), goodCategories);
        QCOMPARE(readFile(backup + u'/' + kept + u".fastresume"_qs), goodResume);
        QVERIFY(isBencodedDict(goodResume));
        QVERIFY(jsonObject(goodCategories).contains(u"music"_qs));
        {
            QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
            QCOMPARE(settings.status(), QSettings::NoError);
            QCOMPARE(settings.value(u"Preferences/WebUI/Port"_qs).toInt(), fixture.webUIPort());
        }
        QVERIFY(QDir(fixture.configFolder()).entryList({u"*_new*"_qs}, QDir::Files).isEmpty());

        // Room again: every store writes its latest state without further changes.
        QVERIFY(QFile::remove(filler));
        const QByteArray lastTag = u"tag%1"_qs.arg(round).toUtf8();
        const QString lastCategory = u"cat%1"_qs.arg(round);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(fixture.settingsFile()).contains(QByteArray("MaxConnections=").append(QByteArray::number(400 + round))), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(jsonObject(readFile(categoriesFile)).contains(lastCategory), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(backup + u'/' + kept + u".fastresume"_qs).contains(lastTag), 20000);

        // The failed download waits for the user, then finishes.
        QCOMPARE(state(payload), u"error"_qs);
        QCOMPARE(daemon.post(u"torrents/resume"_qs, {{u"hashes"_qs, payload}}).status, 200);
        // A new seed: the first one may have heard the program say it only
        // uploads (its state on the write error), and a seed never connects
        // to a peer it takes for a seed again.
        const LoopbackSeed freshSeed {payloadData, seedFolder};
        QVERIFY(ProgramSeeding::offerUntil(freshSeed.handle(), fixture.torrentingPort(), [&]
        {
            const QString now = state(payload);
            return (now == u"uploading"_qs) || (now == u"stalledUP"_qs);
        }, 60000));
        QCOMPARE(readFile(downloads + u"/payload.bin"_qs), readFile(seedFolder + u"/payload.bin"_qs));
        QVERIFY(daemon.stop());

        // What the daemon wrote after the disk had room is what it restores.
        // (The start waits for its own web UI line, not the last run's.)
        QVERIFY(QFile::remove(log));
        QVERIFY(daemon.start(2));
        const QJsonArray list = daemon.getArray(u"torrents/info"_qs, u"hashes="_qs + kept);
        QCOMPARE(list.size(), 1);
        QVERIFY(list.first().toObject().value(u"tags"_qs).toString().contains(QString::fromUtf8(lastTag)));
        QVERIFY(daemon.getObject(u"torrents/categories"_qs).contains(lastCategory));
        QVERIFY(daemon.stop());
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
