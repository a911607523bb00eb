// Session statistics over a real download on 127.0.0.1, and the all-time
// totals kept in the statistics file between runs.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;

namespace
{
    const qint64 MiB = 1024 * 1024;

    QString statsFilePath()
    {
        return Profile::instance()->openSettings(u"Fernwhistle-data"_qs)->fileName();
    }

    QVariantHash storedTotals()
    {
        QSettings settings {statsFilePath(), QSettings::IniFormat};
        return settings.value(u"Stats/AllStats"_qs).toHash();
    }

    struct Peaks
    {
        qint64 payloadDownloadRate = 0;
        qint64 downloadRate = 0;
        qint64 peers = 0;
        qint64 averageJobTime = 0;
    };

    // Downloads the seeder's torrent into savePath, noting the highest figures seen.
    bool download(const SessionLoopback::Seeder &seeder, const QString &savePath, Peaks &peaks)
    {
        Session *session = Session::instance();
        QObject context;
        QObject::connect(session, &Session::statsUpdated, &context, [&peaks, session]()
        {
            const SessionStatus &status = session->status();
            peaks.payloadDownloadRate = std::max(peaks.payloadDownloadRate, status.payloadDownloadRate);
            peaks.downloadRate = std::max(peaks.downloadRate, status.downloadRate);
            peaks.peers = std::max(peaks.peers, status.peersCount);
            peaks.averageJobTime = std::max(peaks.averageJobTime, session->cacheStatus().averageJobTime);
        });

        QSignalSpy addedSpy {session, &Session::torrentAdded};
        QSignalSpy finishedSpy {session, &Session::torrentFinished};
        AddTorrentParams params;
        params.savePath = Path(savePath);
        if (!session->addTorrent(seeder.torrentPath, params) || !addedSpy.wait(20000))
            return false;
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        return SessionLoopback::connectUntil(torrent, seeder.port, [&finishedSpy]() { return !finishedSpy.isEmpty(); }, 60000);
    }
}

class TestSessionStatistics final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_downloads;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        SessionLoopback::applySettings(m_downloads.path());
    }

    void cleanup()
    {
        Session::destroyInstance();
        SessionImpl::setAllTimeStatsSaveInterval(15 * 60 * 1000);
    }

    // Run in this order: each one starts from the file the one before left.
    void downloadCountsAndIsKept()
    {
        QFile::remove(statsFilePath());
        SessionLoopback::Seeder seeder;
        QVERIFY(seeder.start(u"big"_qs, {{u"big.bin"_qs, 16 * MiB}}));
        QVERIFY(SessionLoopback::startSession());
        // about two seconds, so that several samples fall inside the transfer
        Session::instance()->setGlobalDownloadSpeedLimit(8 * MiB);

        Peaks peaks;
        QVERIFY(download(seeder, m_downloads.path(), peaks));
        QTRY_VERIFY_WITH_TIMEOUT(Session::instance()->status().totalPayloadDownload >= 16 * MiB, 10000);
        const SessionStatus status = Session::instance()->status();
        QVERIFY(peaks.payloadDownloadRate > 0);
        QVERIFY(peaks.downloadRate >= peaks.payloadDownloadRate);
        QVERIFY(peaks.peers >= 1);
        QVERIFY(peaks.averageJobTime > 0);
        QVERIFY(status.totalDownload > status.totalPayloadDownload);
        QVERIFY(status.totalUpload > 0);
        QCOMPARE(status.allTimeDownload, status.totalDownload);
        QCOMPARE(status.allTimeUpload, status.totalUpload);
        QCOMPARE(status.dhtNodes, 0);

        // 15 minutes have not passed: only the shutdown writes
        QVERIFY(!QFile::exists(statsFilePath()));
        Session::destroyInstance();
        const QVariantHash totals = storedTotals();
        QVERIFY(totals.value(u"AlltimeDL"_qs).toLongLong() >= status.totalDownload);
        QVERIFY(totals.value(u"AlltimeUL"_qs).toLongLong() >= status.totalUpload);
        QCOMPARE(totals.size(), 2);
    }

    void nextRunAddsToTheTotals()
    {
        const QVariantHash before = storedTotals();
        const qint64 storedDownload = before.value(u"AlltimeDL"_qs).toLongLong();
        QVERIFY(storedDownload >= 16 * MiB);

        // a short save interval: the file follows the download while it runs
        SessionImpl::setAllTimeStatsSaveInterval(200);
        SessionLoopback::Seeder seeder;
        QVERIFY(seeder.start(u"small"_qs, {{u"small.bin"_qs, 2 * MiB}}));
        QVERIFY(SessionLoopback::startSession());
        Peaks peaks;
        QVERIFY(download(seeder, m_downloads.path(), peaks));
        QTRY_VERIFY_WITH_TIMEOUT(Session::instance()->status().totalPayloadDownload >= 2 * MiB, 10000);
        const SessionStatus &status = Session::instance()->status();
        QCOMPARE(status.allTimeDownload, storedDownload + status.totalDownload);
        QTRY_VERIFY_WITH_TIMEOUT(storedTotals().value(u"AlltimeDL"_qs).toLongLong() >= storedDownload + (2 * MiB), 10000);
        Session::destroyInstance();
        QVERIFY(storedTotals().value(u"AlltimeDL"_qs).toLongLong() >= storedDownload + (2 * MiB));
    }

    void idleRunLeavesTheFileAlone()
    {
        QFile file {statsFilePath()};
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const QDateTime modified = QFileInfo(file).lastModified();
        QVERIFY(!bytes.isEmpty());

        // no torrents: the ones restored would try their old peers
        QVERIFY(QDir((profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs)).data()).removeRecursively());
        SessionImpl::setAllTimeStatsSaveInterval(0);
        QVERIFY(SessionLoopback::startSession());
        QSignalSpy statsSpy {Session::instance(), &Session::statsUpdated};
        QTRY_VERIFY_WITH_TIMEOUT(statsSpy.count() >= 5, 10000);
        QCOMPARE(Session::instance()->status().totalDownload, 0);
        QVERIFY(Session::instance()->status().allTimeDownload > 16 * MiB);
        Session::destroyInstance();

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(QFileInfo(file).lastModified(), modified);
    }

    void storedTotalsAreTheBase()
    {
        {
            QSettings settings {statsFilePath(), QSettings::IniFormat};
            settings.setValue(u"Stats/AllStats"_qs, QVariantHash {{u"AlltimeDL"_qs, 1000}, {u"AlltimeUL"_qs, 7}});
        }
        // what a kill during a write left: the copy being written and the
        // toolkit's own copy of it
        QString interrupted = statsFilePath();
        interrupted.insert(interrupted.lastIndexOf(u".conf"_qs), u"_new"_qs);
        const QStringList leftovers {interrupted, (interrupted + u".Xa12bC"_qs)};
        for (const QString &path : leftovers)
        {
            QFile file {path};
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Stats]\nAllStats=@Variant(\\0\\0");
        }
        QVERIFY(SessionLoopback::startSession());
        for (const QString &path : leftovers)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        QSignalSpy statsSpy {Session::instance(), &Session::statsUpdated};
        QVERIFY(statsSpy.wait(10000));
        QCOMPARE(Session::instance()->status().allTimeDownload, 1000);
        QCOMPARE(Session::instance()->status().allTimeUpload, 7);
        QCOMPARE(Session::instance()->cacheStatus().averageJobTime, 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionStatistics)
#include "tst_sessionstatistics.moc"
