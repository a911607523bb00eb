/*
 * Turns a magnet link or a bare info-hash into separate fields, all within the constructor. The
 * engine's parser fills m_addTorrentParams, and the hash, name, trackers and web seeds are then
 * copied out of it. After an empty source or a parse error the object stays invalid with those
 * copies at their defaults, while url() still returns the text.
 */
#include "magneturi.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/magnet_uri.hpp>

#include <QRegularExpression>

#include "foundation/global.h"

namespace
{
    const int magnetUriTypeId = qRegisterMetaType<BitTorrent::MagnetUri>("BitTorrent::MagnetUri");

    bool isHexHash(const QString &text, const int length)
    {
        static const QRegularExpression nonHex {u"[^0-9A-Fa-f]"_qs};
        return (text.size() == length) && !text.contains(nonHex);
    }

    // 32 characters of 5 bits each make 160 bits, the size of a v1 hash.
    bool isBase32Hash(const QString &text)
    {
        static const QRegularExpression nonBase32 {u"[^2-7A-Za-z]"_qs};
        return (text.size() == 32) && !text.contains(nonBase32);
    }

    QString fromUtf8(const std::string &text)
    {
        return QString::fromStdString(text);
    }
}

BitTorrent::MagnetUri::MagnetUri(const QString &source)
    : m_url {source}
{
    if (source.isEmpty())
        return;

    // The lengths 64, 40 and 32 keep the three forms apart. Any other text goes to the parser
    // unchanged.
    if (isHexHash(source, 64))
        m_url = u"magnet:?xt=urn:btmh:1220"_qs + source;  // 1220: multihash prefix of SHA-256
    else if (isHexHash(source, 40) || isBase32Hash(source))
        m_url = u"magnet:?xt=urn:btih:"_qs + source;

    lt::error_code ec;
    lt::parse_magnet_uri(m_url.toStdString(), m_addTorrentParams, ec);
    if (ec)
        return;

    m_valid = true;
    m_infoHash = InfoHash(m_addTorrentParams.info_hashes);
    m_name = fromUtf8(m_addTorrentParams.name);

    m_trackers.reserve(static_cast<qsizetype>(m_addTorrentParams.trackers.size()));
    const std::vector<int> &tiers = m_addTorrentParams.tracker_tiers;
    int tier = 0;
    for (std::size_t i = 0; i < m_addTorrentParams.trackers.size(); ++i)
    {
        // The tier list may be shorter than the tracker list; a tracker without a tier of its own
        // takes the last one read. With three trackers and two tiers, the third shares the
        // second's tier.
        if (i < tiers.size())
            tier = TrackerEntry::clampedTier(tiers[i]);

        TrackerEntry entry;
        entry.url = fromUtf8(m_addTorrentParams.trackers[i]);
        entry.tier = tier;
        m_trackers.append(entry);
    }

    m_urlSeeds.reserve(static_cast<qsizetype>(m_addTorrentParams.url_seeds.size()));
    for (const std::string &urlSeed : m_addTorrentParams.url_seeds)
        m_urlSeeds.append(QUrl(fromUtf8(urlSeed), QUrl::TolerantMode));
}

bool BitTorrent::MagnetUri::isValid() const
{
    return m_valid;
}

InfoHash BitTorrent::MagnetUri::infoHash() const
{
    return m_infoHash;
}

QString BitTorrent::MagnetUri::name() const
{
    return m_name;
}

QList<BitTorrent::TrackerEntry> BitTorrent::MagnetUri::trackers() const
{
    return m_trackers;
}

QList<QUrl> BitTorrent::MagnetUri::urlSeeds() const
{
    return m_urlSeeds;
}

QString BitTorrent::MagnetUri::url() const
{
    return m_url;
}

lt::add_torrent_params BitTorrent::MagnetUri::addTorrentParams() const
{
    return m_addTorrentParams;
}
