#pragma once

// The real program as a child on a temporary loopback profile, with torrents
// stored in its resume folder before it starts, and a logged-in client: for
// the web API tests.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "resumestore/storedtorrentparams.h"
#include "support/appframeprogram.h"
#include "support/webapptestenv.h"

namespace WebAPITest
{
    struct StoreOptions
    {
        bool stopped = true;
        // file paths without the torrent's top folder, as when added so
        bool noSubfolder = false;
        // last changes to the record before it is stored
        std::function<void (StoredTorrentParams &params)> adjust;
    };

    class Daemon
    {
    public:
        // program: the built program (FWH_TEST_PROGRAM); settings: written
        // over the loopback settings of the profile
        explicit Daemon(const QString &program, const QVariantHash &settings = {});
        ~Daemon();

        AppFrameTest::ProfileFixture &fixture() { return m_fixture; }
        QString savePath() const;  // the default save folder, empty at first
        QString baseUrl() const;

        // Returns the torrent's identifier text.
        QString storeTorrent(const QByteArray &torrentData, const StoreOptions &options = {});
        QString storeMagnet(const QByteArray &v1Hash, const StoreOptions &options = {});

        // Starts the program, logs in and waits until it lists count torrents.
        bool start(int count);
        // SIGTERM; true on a clean exit.
        bool stop();

        WebAppTest::Client &client() { return *m_client; }

        WebAppTest::Reply get(const QString &action, const QString &query = {});
        WebAppTest::Reply post(const QString &action, const QList<QPair<QString, QString>> &fields);
        QJsonObject getObject(const QString &action, const QString &query = {});
        QJsonArray getArray(const QString &action, const QString &query = {});
        // the names torrents/files gives a torrent's files, in index order
        QStringList fileNames(const QString &hash);

    private:
        QString store(StoredTorrentParams params, const StoreOptions &options);

        AppFrameTest::ProfileFixture m_fixture;
        QProcess m_process;
        std::unique_ptr<WebAppTest::Client> m_client;
    };

    // The engine's record of the stored torrent, read back from the .torrent bytes.
    QString torrentIdOf(const QByteArray &torrentData);
}
