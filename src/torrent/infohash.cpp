/*
 * Wraps the engine's pair of hashes and treats an all-zero half as absent, handing out a default
 * digest in its place.
 */
#include "infohash.h"

InfoHash::InfoHash(const WrappedType &nativeHash)
    : m_valid {true}
    , m_nativeHash {nativeHash}
{
}

bool InfoHash::isValid() const
{
    return m_valid;
}

bool InfoHash::isHybrid() const
{
    return !m_nativeHash.v1.is_all_zeros() && !m_nativeHash.v2.is_all_zeros();
}

SHA1Digest InfoHash::v1() const
{
    return m_nativeHash.v1.is_all_zeros() ? SHA1Digest() : SHA1Digest(m_nativeHash.v1);
}

SHA256Digest InfoHash::v2() const
{
    return m_nativeHash.v2.is_all_zeros() ? SHA256Digest() : SHA256Digest(m_nativeHash.v2);
}

BitTorrent::TorrentID InfoHash::toTorrentID() const
{
    return BitTorrent::TorrentID::fromInfoHash(*this);
}

InfoHash::WrappedType InfoHash::toNative() const
{
    return m_nativeHash;
}

// The valid flag takes no part, so a default object equals one built from a pair of all-zero
// hashes.
bool operator==(const InfoHash &left, const InfoHash &right)
{
    return (left.m_nativeHash.v1 == right.m_nativeHash.v1)
        && (left.m_nativeHash.v2 == right.m_nativeHash.v2);
}
