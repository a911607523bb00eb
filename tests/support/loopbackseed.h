#pragma once

#include <memory>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QByteArray>
#include <QString>

namespace AppFrameTest
{
    class ProfileFixture;

    // A bare engine on 127.0.0.1 seeding a torrent's content from its folder
    // to the program under test.
    class LoopbackSeed
    {
    public:
        LoopbackSeed(const QByteArray &torrentData, const QString &contentFolder);

        // Offers itself to the program's torrenting port every 500 ms until
        // the program's log holds the line; false on timeout.
        bool offerUntilLogged(const ProfileFixture &fixture, const QString &logLine, int timeoutMs = 60000);

        // One offer, for callers that wait in a loop of their own.
        void offer(const ProfileFixture &fixture);

        const lt::torrent_handle &handle() const { return m_handle; }

    private:
        std::unique_ptr<lt::session> m_session;
        lt::torrent_handle m_handle;
    };
}
