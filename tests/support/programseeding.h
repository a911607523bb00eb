#pragma once

// Feeding the program under test from a seeding engine on 127.0.0.1.

#include <functional>

#include <libtorrent/torrent_handle.hpp>

#include <QtGlobal>

namespace ProgramSeeding
{
    // The program does not know the seed: the seed offers itself to the
    // program's torrenting port, again every 500 ms, until the condition
    // holds. False on timeout.
    bool offerUntil(const lt::torrent_handle &seed, quint16 port, const std::function<bool ()> &condition
        , int timeoutMs = 60000);
}
