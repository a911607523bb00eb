#pragma once

// The real program for the web API tests: torrents stored in its profile
// before it starts, a logged-in client, uploads as multipart forms and an
// opentracker on 127.0.0.1 for torrents that must find a seed.

#include <memory>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantHash>

#include "torrent/tagset.h"
#include "appframeprogram.h"
#include "portreservation.h"
#include "torrentfixtures.h"
#include "webapptestenv.h"

namespace WebApiTest
{
    struct StoredTorrent
    {
        QString name;           // the content's name below the save path
        qint64 size = 0;        // 0: a magnet link without metadata
        bool writeContent = true;
        QString category {};
        BitTorrent::TagSet tags {};
        QStringList trackers {};
        bool autoTMM = false;
    };

    class Daemon
    {
    public:
        // program: the built program (FWH_TEST_PROGRAM); settings: written
        // over the loopback settings
        explicit Daemon(const QString &program, const QVariantHash &settings = {});
        ~Daemon();

        // Before start(): stores the torrent, paused, in the profile; its id.
        QString store(const StoredTorrent &torrent);

        // unprivileged: run as nobody through setpriv (needs root); the
        // whole fixture folder is handed to that user first.
        bool start(bool unprivileged = false);
        bool stop();

        QString root() const { return m_fixture.root(); }
        QString savePath() const { return m_fixture.root() + u"/data"; }
        QString baseUrl() const;
        QByteArray log() const;
        WebAppTest::Client &client() { return *m_client; }

        AppFrameTest::ProfileFixture &fixture() { return m_fixture; }

    private:
        AppFrameTest::ProfileFixture m_fixture;
        QString m_program;
        QProcess m_process;
        std::unique_ptr<WebAppTest::Client> m_client;
        int m_stored = 0;
    };

    struct FormPart
    {
        QString name;
        QByteArray value;
        QString fileName;  // empty: a plain field
    };

    WebAppTest::Reply postMultipart(WebAppTest::Client &client, const QString &path, const QList<FormPart> &parts);

    // Whether the process runs as root (the unprivileged cases need it).
    bool isRoot();

    // The info-hash (v1, hex) that python3-libtorrent reads from .torrent
    // bytes; empty when it cannot read them.
    QString infoHashByPython(const QByteArray &torrentData);

    // Debian's opentracker, which serves only the whitelisted info-hashes.
    class OpenTracker
    {
    public:
        OpenTracker();
        ~OpenTracker();

        bool start(const QStringList &hexInfoHashes);
        QString announceUrl() const;
        qint64 processId() const { return m_process.processId(); }

    private:
        QTemporaryDir m_dir;
        PortReservation m_port;
        QProcess m_process;
    };
}
