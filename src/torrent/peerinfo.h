/*
 * Holds one libtorrent peer_info record and answers for it in Qt types, numbers and plain
 * booleans. The record is kept by value, so a snapshot lives on after the engine's peer list has
 * gone. The torrent's pieces are not kept as a member, so the relevance has to be worked out while
 * the constructor's argument is at hand.
 */
#pragma once

#include <libtorrent/peer_info.hpp>

#include <QBitArray>
#include <QCoreApplication>
#include <QString>

#include "peeraddress.h"

namespace BitTorrent
{
    // A snapshot of one connected peer, made fresh for every peer listing.
    class PeerInfo
    {
        Q_DECLARE_TR_FUNCTIONS(PeerInfo)

    public:
        // torrentPieces: the pieces the torrent has (empty without metadata)
        PeerInfo(const QBitArray &torrentPieces, const lt::peer_info &nativeInfo);

        bool fromDHT() const;
        bool fromPeX() const;
        bool fromLSD() const;

        bool isInteresting() const;
        bool isChoked() const;
        bool isRemoteInterested() const;
        bool isRemoteChoked() const;
        bool isLocalConnection() const;
        bool isConnecting() const;
        bool isSeed() const;
        bool optimisticUnchoke() const;
        bool isSnubbed() const;
        bool isUTPSocket() const;
        bool isRC4Encrypted() const;
        bool isPlaintextEncrypted() const;

        PeerAddress address() const;
        QString client() const;
        QString peerIdClient() const;
        qreal progress() const;
        int payloadUpSpeed() const;
        int payloadDownSpeed() const;
        qlonglong totalUpload() const;
        qlonglong totalDownload() const;
        QBitArray pieces() const;
        QString connectionType() const;
        qreal relevance() const;
        QString flags() const;
        QString flagsDescription() const;
        QString country() const;
        int downloadingPieceIndex() const;

    private:
        // Takes the torrent's pieces as an argument because the class stores only the peer's side;
        // m_relevance is the place for the result.
        qreal calcRelevance(const QBitArray &torrentPieces) const;
        void determineFlags();

        lt::peer_info m_nativeInfo;
        qreal m_relevance = 0;
        QString m_flags;
        QString m_flagsDescription;
        // Mutable so that a const method such as country() may fill it in later.
        mutable QString m_country;
    };
}
