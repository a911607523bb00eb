#pragma once

#include <libtorrent/bitfield.hpp>

#include <QBitArray>

namespace BitTorrent
{
    // The engine keeps bit i under 0x80 >> (i % 8), QBitArray under 1 << (i % 8).
    QBitArray toBitArray(const lt::bitfield &bits);
}
