/*
 * Keeps each restriction as an optional value, so that "not asked for" stays distinct from "asked
 * for with an empty value". The state type can be changed after construction through its setters,
 * while the other three restrictions have none.
 */
#pragma once

#include <optional>

#include <QSet>
#include <QString>

#include "torrent/torrentid.h"

namespace BitTorrent
{
    class Torrent;
}

using TorrentIDSet = QSet<BitTorrent::TorrentID>;

// Which torrents a list request asks for: a state type by name plus
// optional identifier, category and tag restrictions.
class TorrentListFilter
{
public:
    enum Type
    {
        All,
        Downloading,
        Seeding,
        Completed,
        Resumed,
        Paused,
        Active,
        Inactive,
        Stalled,
        StalledUploading,
        StalledDownloading,
        Checking,
        Moving,
        Errored
    };

    TorrentListFilter(const QString &filter, const std::optional<TorrentIDSet> &idSet
        , const std::optional<QString> &category, const std::optional<QString> &tag);

    // Both setters return whether the type changed: on a new All filter, setting Paused twice
    // gives true, then false.
    bool setType(Type type);
    bool setTypeFromText(const QString &filter);

    bool match(const BitTorrent::Torrent *torrent) const;

private:
    bool matchState(const BitTorrent::Torrent *torrent) const;
    bool matchHash(const BitTorrent::Torrent *torrent) const;
    bool matchCategory(const BitTorrent::Torrent *torrent) const;
    bool matchTag(const BitTorrent::Torrent *torrent) const;

    // Needs its initial value, because the constructor's call to setTypeFromText() already
    // compares against it.
    Type m_type = All;
    std::optional<QString> m_category;
    std::optional<QString> m_tag;
    std::optional<TorrentIDSet> m_idSet;
};
