/*
 * Builds torrent keys from hex text, info hashes and digests, and gives them an order and a hash
 * for use in containers. Text of the wrong length yields the all-zero id rather than an error, so
 * callers have to check for it.
 */
#include "torrentid.h"

#include <cstring>

#include <QByteArray>
#include <QHash>

#include "infohash.h"

namespace
{
    // The constant exists for its initialiser, which registers the type by name at program start.
    const int torrentIDTypeId = qRegisterMetaType<BitTorrent::TorrentID>("BitTorrent::TorrentID");

    // assign() copies exactly 20 bytes, so the buffer must hold at least that many; a 32-byte
    // SHA-256 hash is cut to its first 20.
    BitTorrent::TorrentID fromBytes(const char *bytes)
    {
        lt::sha1_hash native;
        native.assign(bytes);
        return BitTorrent::TorrentID(native);
    }
}

BitTorrent::TorrentID BitTorrent::TorrentID::fromString(const QString &hashString)
{
    if (hashString.size() != (length * 2))
        return TorrentID(lt::sha1_hash());

    // fromHex() skips non-hex characters, so one stray character still
    // leaves 39 digits that decode to 20 bytes
    const QByteArray raw = QByteArray::fromHex(hashString.toLatin1());
    // Two stray characters leave 38 digits, which decode to 19 bytes and are turned away here.
    if (raw.size() != length)
        return TorrentID(lt::sha1_hash());
    return fromBytes(raw.constData());
}

BitTorrent::TorrentID BitTorrent::TorrentID::fromInfoHash(const InfoHash &infoHash)
{
    const lt::info_hash_t native = infoHash.toNative();
    // A hybrid torrent has both hashes, so testing v2 first decides its key.
    if (!native.v2.is_all_zeros())
        return fromBytes(native.v2.data());
    return TorrentID(native.v1);
}

BitTorrent::TorrentID BitTorrent::TorrentID::fromSHA1Digest(const SHA1Digest &digest)
{
    return TorrentID(digest.toNative());
}

BitTorrent::TorrentID BitTorrent::TorrentID::fromSHA256Digest(const SHA256Digest &digest)
{
    return fromBytes(digest.bytes());
}

bool BitTorrent::operator<(const TorrentID &left, const TorrentID &right)
{
    return std::memcmp(left.bytes(), right.bytes(), TorrentID::length) < 0;
}

QtHashSeed BitTorrent::qHash(const TorrentID &key, const QtHashSeed seed)
{
    // fromRawData() wraps the key's bytes without copying them, which is enough as the key
    // outlives the call.
    return ::qHash(QByteArray::fromRawData(key.bytes(), TorrentID::length), 0) ^ seed;
}
