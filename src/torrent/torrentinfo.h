/*
 * Declares a value type that joins a shared, read-only libtorrent object with the list translating
 * file indexes. Copies are cheap, since they share the native object and Qt's list data, and none
 * of them can change the metadata under another. Loading yields either a ready object or an error
 * text for the user.
 */
#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>
#include <libtorrent/units.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "foundation/expected.h"
#include "foundation/path.h"
#include "infohash.h"

namespace BitTorrent
{
    // Torrent metadata. File indexes are the program's: indexes into the
    // files with padding files left out; nativeIndexes() maps them back.
    class TorrentInfo
    {
        // Provides tr() for the loaders' messages without making this a QObject, which could not
        // be copied.
        Q_DECLARE_TR_FUNCTIONS(TorrentInfo)

    public:
        // Upper bound, in bytes, that loadFromFile() applies before reading; load() itself does
        // not test the size of its data.
        static constexpr qint64 MaxTorrentFileSize = 104857600;  // 100 MiB
        static constexpr int BdecodeDepthLimit = 100;
        static constexpr int BdecodeTokenLimit = 10000000;

        // A run of consecutive pieces. With size 0 last() lies one before first, so a loop from
        // first to last() does nothing; {1, 3} covers pieces 1 to 3.
        struct PieceRange
        {
            int first = 0;
            int size = 0;
            int last() const { return first + size - 1; }
            friend bool operator==(const PieceRange &left, const PieceRange &right)
            {
                return (left.first == right.first) && (left.size == right.size);
            }
        };

        // Leaves m_nativeInfo null, the state that isValid() reports as false.
        TorrentInfo() = default;
        explicit TorrentInfo(const lt::torrent_info &nativeInfo);
        // Shares the object instead of copying it: for metadata nothing else
        // changes any more.
        explicit TorrentInfo(std::shared_ptr<const lt::torrent_info> nativeInfo);
        TorrentInfo(const TorrentInfo &other) = default;
        TorrentInfo &operator=(const TorrentInfo &other) = default;

        static nonstd::expected<TorrentInfo, QString> load(const QByteArray &data) noexcept;
        static nonstd::expected<TorrentInfo, QString> loadFromFile(const Path &path) noexcept;

        bool isValid() const;
        InfoHash infoHash() const;
        QString name() const;
        QDateTime creationDate() const;
        QString creator() const;
        QString comment() const;
        bool isPrivate() const;
        qlonglong totalSize() const;
        int filesCount() const;
        int pieceLength() const;
        int piecesCount() const;
        Path filePath(int index) const;
        PathList filePaths() const;
        qlonglong fileSize(int index) const;
        PieceRange filePieces(int index) const;
        QList<int> fileIndexesOfPiece(int pieceIndex) const;
        PathList filesForPiece(int pieceIndex) const;
        QList<QByteArray> pieceHashes() const;

        std::shared_ptr<lt::torrent_info> nativeInfo() const;
        QList<lt::file_index_t> nativeIndexes() const;

    private:
        lt::file_index_t nativeIndex(int index) const;

        std::shared_ptr<const lt::torrent_info> m_nativeInfo;
        // Filled by the constructor only and kept in native order; it must always match
        // m_nativeInfo.
        QList<lt::file_index_t> m_nativeIndexes;
    };
}

Q_DECLARE_METATYPE(BitTorrent::TorrentInfo)
