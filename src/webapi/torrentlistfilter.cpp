/*
 * Decides, one torrent at a time, whether it belongs in a requested list. The constructor stores
 * the restrictions and turns the state name into a type; match() then requires the state,
 * identifier, category and tag tests to pass together. It reads the torrent's state at the time of
 * the call and keeps no result, so a torrent that passed once may fail later.
 */
#include "torrentlistfilter.h"

#include <QHash>

#include "foundation/global.h"
#include "torrent/torrent.h"

TorrentListFilter::TorrentListFilter(const QString &filter, const std::optional<TorrentIDSet> &idSet
    , const std::optional<QString> &category, const std::optional<QString> &tag)
    : m_category {category}
    , m_tag {tag}
    , m_idSet {idSet}
{
    setTypeFromText(filter);
}

bool TorrentListFilter::setType(const Type type)
{
    if (m_type == type)
        return false;
    m_type = type;
    return true;
}

bool TorrentListFilter::setTypeFromText(const QString &filter)
{
    static const QHash<QString, Type> types {
        {u"downloading"_qs, Downloading},
        {u"seeding"_qs, Seeding},
        {u"completed"_qs, Completed},
        {u"resumed"_qs, Resumed},
        {u"paused"_qs, Paused},
        {u"active"_qs, Active},
        {u"inactive"_qs, Inactive},
        {u"stalled"_qs, Stalled},
        {u"stalled_uploading"_qs, StalledUploading},
        {u"stalled_downloading"_qs, StalledDownloading},
        {u"checking"_qs, Checking},
        {u"moving"_qs, Moving},
        {u"errored"_qs, Errored}
    };
    // A name missing from the table, such as "all" or a capitalised "Paused", selects All and is
    // not reported as an error. On a filter already at All it therefore returns false, just as a
    // repeated name does.
    return setType(types.value(filter, All));
}

bool TorrentListFilter::match(const BitTorrent::Torrent *torrent) const
{
    // Has to come first, since the helpers below dereference the pointer unchecked.
    if (!torrent)
        return false;
    return matchState(torrent) && matchHash(torrent) && matchCategory(torrent) && matchTag(torrent);
}

bool TorrentListFilter::matchState(const BitTorrent::Torrent *torrent) const
{
    switch (m_type)
    {
    case All:
        return true;
    case Downloading:
        return torrent->isDownloading();
    case Seeding:
        return torrent->isUploading();
    case Completed:
        return torrent->isCompleted();
    case Resumed:
        return torrent->isResumed();
    case Paused:
        return torrent->isPaused();
    case Active:
        return torrent->isActive();
    case Inactive:
        return torrent->isInactive();
    case Stalled:
        return (torrent->state() == BitTorrent::stalledUP) || (torrent->state() == BitTorrent::stalledDL);
    case StalledUploading:
        return torrent->state() == BitTorrent::stalledUP;
    case StalledDownloading:
        return torrent->state() == BitTorrent::stalledDL;
    case Checking:
        return (torrent->state() == BitTorrent::checkingUP)
            || (torrent->state() == BitTorrent::checkingDL)
            || (torrent->state() == BitTorrent::checkingResumeData);
    case Moving:
        return torrent->isMoving();
    case Errored:
        return torrent->isErrored();
    }
    // Reached only by a value outside the enumerators, which then matches no torrent.
    return false;
}

bool TorrentListFilter::matchHash(const BitTorrent::Torrent *torrent) const
{
    // A missing set lifts the restriction, but a set that is present and empty rejects every
    // torrent.
    return !m_idSet || m_idSet->contains(torrent->id());
}

bool TorrentListFilter::matchCategory(const BitTorrent::Torrent *torrent) const
{
    return !m_category || torrent->isInCategory(*m_category);
}

bool TorrentListFilter::matchTag(const BitTorrent::Torrent *torrent) const
{
    if (!m_tag)
        return true;
    // A tag that is present but empty asks for untagged torrents, which differs from no tag at
    // all.
    if (m_tag->isEmpty())
        return torrent->tags().isEmpty();
    return torrent->hasTag(*m_tag);
}
