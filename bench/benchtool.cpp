// Preparation for the benchmarks, done with the daemon's own code so that
// both sides of a comparison get exactly what the daemon would have:
//
//   fwh-bench-tool settings PROFILE OUT
//       starts the session on PROFILE (no torrents) and writes the engine
//       settings it applied, bencoded, for the bare client to load.
//   fwh-bench-tool generate PROFILE DATA_DIR COUNT [--sqlite | --v1-only]
//       makes COUNT small complete torrents (data in DATA_DIR) and stores
//       them in PROFILE's resume folder the way the session stores them, or
//       with --sqlite in its "torrents.db"; --v1-only makes torrents without
//       v2 hashes, for clients that read no other.
//   fwh-bench-tool ipfilter FILTER_FILE
//       parses an IP filter file with the session's parser and prints the
//       time from the start of the parse to its result, and the rule count.

#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "netservices/proxyconfigurationmanager.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/dbresumedatastorage.h"
#include "resumestore/storedtorrentparams.h"
#include "session/filterparserthread.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"

namespace
{
    // Serves as both the file size and the piece length, so each generated torrent is one file of
    // exactly one piece. It is also the smallest piece length that v2 torrents allow; a smaller
    // value would break the default mode of generate().
    const int PIECE_SIZE = 16 * 1024;

    // Hands back exit code 2, so that callers can write "return usage()"; failures at run time
    // exit with 1 instead.
    int usage()
    {
        std::fprintf(stderr, "usage: fwh-bench-tool settings PROFILE OUT | generate PROFILE DATA_DIR COUNT [--sqlite | --v1-only] | ipfilter FILTER_FILE\n");
        return 2;
    }

    // Brings up a real session on the profile main() has opened, copies the settings out of its
    // native libtorrent session and writes them bencoded. Logger, profile, settings storage and
    // preferences must already exist.
    int dumpSettings(const QString &out)
    {
        // Created before the session and destroyed after it, so it exists for the session's whole
        // life.
        Net::ProxyConfigurationManager::createInstance();
        BitTorrent::Session::createInstance();
        auto *session = static_cast<BitTorrent::SessionImpl *>(BitTorrent::Session::instance());
        // Asked first because a restored signal emitted before the connect below would be lost,
        // and the loop would then sit out the full timeout.
        if (!session->isRestored())
        {
            QEventLoop loop;
            QObject::connect(session, &BitTorrent::Session::restored, &loop, &QEventLoop::quit);
            // Bounds the wait to 60 seconds. Timer and signal quit the same loop, so the state is
            // asked again afterwards to tell which of them ended it.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!session->isRestored())
        {
            std::fprintf(stderr, "fwh-bench-tool: the session did not start\n");
            return 1;
        }

        lt::session_params params;
        // get_settings() returns a copy, so the values outlive the session that is torn down
        // below. The save_settings flag limits the buffer to the settings, and the bare client
        // reads it with the same flag.
        params.settings = session->nativeSession()->get_settings();
        const std::vector<char> buf = lt::write_session_params_buf(params, lt::session_handle::save_settings);

        BitTorrent::Session::destroyInstance();
        Net::ProxyConfigurationManager::destroyInstance();

        QFile file {out};
        // A short write counts as a failure too, as a truncated bencoded file would not load.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || (file.write(buf.data(), static_cast<qint64>(buf.size())) != static_cast<qint64>(buf.size())))
        {
            std::fprintf(stderr, "fwh-bench-tool: cannot write %s\n", qPrintable(out));
            return 1;
        }
        return 0;
    }

    // Writes each payload, hashes it from disk, and stores the torrent as complete under the ID
    // derived from its hashes. With no flags libtorrent makes hybrid v1 and v2 torrents; v1_only
    // leaves the v2 hashes out.
    int generate(const QString &dataDir, const int count, const bool sqlite, const lt::create_flags_t flags = {})
    {
        // Zero is accepted and leaves a store to which nothing was added.
        if (count < 0)
            return usage();
        if (!QDir().mkpath(dataDir))
        {
            std::fprintf(stderr, "fwh-bench-tool: cannot create %s\n", qPrintable(dataDir));
            return 1;
        }

        const Path data = Profile::instance()->folderPath(ProfileFolder::Data);
        // the destructor carries out every queued write
        std::unique_ptr<BitTorrent::ResumeDataStorage> store;
        try
        {
            if (sqlite)
                store = std::make_unique<BitTorrent::DBResumeDataStorage>(data / Path(u"torrents.db"_qs));
            else
                store = std::make_unique<BitTorrent::BencodeResumeDataStorage>(data / Path(u"BT_backup"_qs));
        }
        catch (const RuntimeError &err)
        {
            std::fprintf(stderr, "fwh-bench-tool: %s\n", qPrintable(err.message()));
            return 1;
        }

        std::vector<char> payload(PIECE_SIZE);
        for (int i = 0; i < count; ++i)
        {
            // Zero-padded to five digits: i = 7 gives bench-00007.bin.
            const QString name = u"bench-%1.bin"_qs.arg(i, 5, 10, QChar(u'0'));
            // Only the low byte of the sum is kept: i = 1, b = 2 gives 131 + 14 = 145, or 0x91.
            // Torrents 0 and 256 get equal bytes, but the file name is part of the info dictionary
            // and keeps their hashes apart.
            for (std::size_t b = 0; b < payload.size(); ++b)
                payload[b] = static_cast<char>((i * 131) + (b * 7));
            QFile file {dataDir + u'/' + name};
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || (file.write(payload.data(), PIECE_SIZE) != PIECE_SIZE))
            {
                std::fprintf(stderr, "fwh-bench-tool: cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
            // QFile buffers its writes, so the file has to be closed before set_piece_hashes()
            // reads it back from disk.
            file.close();

            lt::file_storage storage;
            storage.add_file(name.toStdString(), PIECE_SIZE);
            lt::create_torrent ct {storage, PIECE_SIZE, flags};
            // Takes the parent folder, to which the names in the file storage are relative.
            lt::set_piece_hashes(ct, dataDir.toStdString());
            std::vector<char> buf;
            lt::bencode(std::back_inserter(buf), ct.generate());

            StoredTorrentParams params;
            // from_span picks the constructor that parses a buffer in memory rather than one that
            // opens a file.
            params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(buf, lt::from_span);
            params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
            params.ltAddTorrentParams.save_path = dataDir.toStdString();
            // One set bit per piece, here a single one, which marks the data as fully present and
            // agrees with hasSeedStatus below.
            params.ltAddTorrentParams.have_pieces.resize(params.ltAddTorrentParams.ti->num_pieces(), true);
            params.name = name;
            params.savePath = Path(dataDir);
            params.hasSeedStatus = true;

            const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(params.ltAddTorrentParams.info_hashes));
            store->store(id, params);
        }
        // Destroyed here rather than at the end of the scope, so that the count is printed only
        // once the queued writes are done.
        store.reset();
        std::printf("generated %d\n", count);
        return 0;
    }
}

namespace
{
    int parseIPFilter(const QString &filterFile)
    {
        FilterParserThread parser;
        // Stays negative unless a result arrives, which is how the error path is told from a
        // filter with zero rules.
        int ruleCount = -1;
        QEventLoop loop;
        // With the loop as context, the lambda runs on this thread even if the signal comes from
        // another one. Such a signal is queued, so a parse that ends before exec() is not missed.
        QObject::connect(&parser, &FilterParserThread::IPFilterParsed, &loop, [&](const int count)
        {
            ruleCount = count;
            loop.quit();
        });
        QObject::connect(&parser, &FilterParserThread::IPFilterError, &loop, &QEventLoop::quit);

        QElapsedTimer timer;
        timer.start();
        parser.startParsing(Path(filterFile));
        loop.exec();
        // Taken after the loop ends, so it includes delivery of the signal as well as the parse.
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (ruleCount < 0)
        {
            std::fprintf(stderr, "fwh-bench-tool: the IP filter parse failed\n");
            return 1;
        }
        std::printf("seconds %.6f\nrules %d\n", seconds, ruleCount);
        return 0;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    // the profile's folders are named after the application
    QCoreApplication::setApplicationName(u"Fernwhistle"_qs);
    const QStringList args = app.arguments().mid(1);
    // Handled ahead of the rest because it needs only the logger: no profile is opened, and its
    // two arguments would fail the count check below.
    if ((args.size() == 2) && (args[0] == u"ipfilter"))
    {
        Logger::createInstance();
        const int rc = parseIPFilter(args[1]);
        Logger::destroyInstance();
        return rc;
    }
    // Turns away unknown commands before a profile is opened. A known command with the wrong
    // number of arguments passes here and ends in the last branch below.
    if ((args.size() < 3) || !((args[0] == u"settings") || (args[0] == u"generate")))
        return usage();

    // Created in this order and destroyed in reverse at the end, so that whatever comes later can
    // rely on what came before.
    Logger::createInstance();
    Profile::createInstance(Path(args[1]), {}, false);
    SettingsStorage::createInstance();
    Preferences::createInstance();

    // The branches set rc instead of returning, so that the teardown below runs whatever the
    // outcome.
    int rc = 0;
    if ((args[0] == u"settings") && (args.size() == 3))
        rc = dumpSettings(args[2]);
    else if ((args[0] == u"generate") && (args.size() == 4))
        rc = generate(args[2], args[3].toInt(), false);
    else if ((args[0] == u"generate") && (args.size() == 5) && (args[4] == u"--sqlite"))
        rc = generate(args[2], args[3].toInt(), true);
    else if ((args[0] == u"generate") && (args.size() == 5) && (args[4] == u"--v1-only"))
        rc = generate(args[2], args[3].toInt(), false, lt::create_torrent::v1_only);
    else
        rc = usage();

    Preferences::destroyInstance();
    SettingsStorage::destroyInstance();
    Profile::destroyInstance();
    Logger::destroyInstance();
    return rc;
}
