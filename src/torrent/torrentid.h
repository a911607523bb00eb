#pragma once

#include <QMetaType>
#include <QString>

#include "qthashseed.h"
#include "sha1digest.h"
#include "sha256digest.h"

class InfoHash;

namespace BitTorrent
{
    // The 20-byte key of a torrent: the first 20 bytes of its v2 hash when
    // it has one, else its v1 hash.
    class TorrentID : public SHA1Digest
    {
    public:
        using SHA1Digest::SHA1Digest;

        static TorrentID fromString(const QString &hashString);
        static TorrentID fromInfoHash(const InfoHash &infoHash);
        static TorrentID fromSHA1Digest(const SHA1Digest &digest);
        static TorrentID fromSHA256Digest(const SHA256Digest &digest);

        friend bool operator<(const TorrentID &left, const TorrentID &right);
    };

    bool operator<(const TorrentID &left, const TorrentID &right);
    QtHashSeed qHash(const TorrentID &key, QtHashSeed seed = 0);
}

Q_DECLARE_METATYPE(BitTorrent::TorrentID)
