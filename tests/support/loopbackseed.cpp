/*
 * Seeds a torrent from a loopback session of its own and makes that session connect out to the
 * program under test. Construction adds the torrent; offerUntilLogged() then alternates between
 * reading the program's log file and calling offer().
 */
#include "loopbackseed.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QElapsedTimer>
#include <QTest>

#include "appframeprogram.h"
#include "torrentfixtures.h"

AppFrameTest::LoopbackSeed::LoopbackSeed(const QByteArray &torrentData, const QString &contentFolder)
    : m_session {TorrentFixtures::startLoopbackSession()}
{
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span);
    params.save_path = contentFolder.toStdString();
    // Seed mode takes the content as complete without checking it first, so the folder must
    // already hold the right files.
    params.flags |= lt::torrent_flags::seed_mode;
    m_handle = m_session->add_torrent(params);
}

bool AppFrameTest::LoopbackSeed::offerUntilLogged(const ProfileFixture &fixture, const QString &logLine, const int timeoutMs)
{
    QElapsedTimer sinceConnect;
    return QTest::qWaitFor([&]
    {
        if (logLines(readFile(fixture.logFile())).contains(logLine))
            return true;
        // The timer is invalid on the first pass, so the first offer goes out at once.
        if (!sinceConnect.isValid() || (sinceConnect.elapsed() >= 500))
        {
            offer(fixture);
            sinceConnect.start();
        }
        return false;
    }, timeoutMs);
}

void AppFrameTest::LoopbackSeed::offer(const ProfileFixture &fixture)
{
    m_handle.connect_peer({lt::make_address_v4("127.0.0.1"), fixture.torrentingPort()});
}
