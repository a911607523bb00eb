#pragma once

#include <libtorrent/info_hash.hpp>

#include "sha1digest.h"
#include "sha256digest.h"
#include "torrentid.h"

// A torrent's v1 (SHA-1) and v2 (SHA-256) hash pair as the engine reports
// it; either part may be absent (all zero).
class InfoHash
{
public:
    using WrappedType = lt::info_hash_t;

    InfoHash() = default;
    InfoHash(const WrappedType &nativeHash);

    bool isValid() const;
    bool isHybrid() const;
    SHA1Digest v1() const;
    SHA256Digest v2() const;
    BitTorrent::TorrentID toTorrentID() const;
    WrappedType toNative() const;

    friend bool operator==(const InfoHash &left, const InfoHash &right);
    friend bool operator!=(const InfoHash &left, const InfoHash &right) { return !(left == right); }

private:
    bool m_valid = false;
    WrappedType m_nativeHash;
};

namespace BitTorrent
{
    using ::InfoHash;
}
