/*
 * Declares a value type that does its parsing in the constructor and afterwards only hands out
 * copies of the results.
 */
#pragma once

#include <libtorrent/add_torrent_params.hpp>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include "infohash.h"
#include "trackerentry.h"

namespace BitTorrent
{
    // A parsed magnet link, or a bare v1/v2 info-hash turned into one.
    class MagnetUri
    {
    public:
        // The default argument makes this the default constructor too, which gives an invalid
        // object.
        explicit MagnetUri(const QString &source = {});

        bool isValid() const;
        InfoHash infoHash() const;
        QString name() const;
        QList<TrackerEntry> trackers() const;
        QList<QUrl> urlSeeds() const;
        // For a bare hash this is the link built from it.
        QString url() const;

        lt::add_torrent_params addTorrentParams() const;

    private:
        bool m_valid = false;
        QString m_url;
        InfoHash m_infoHash;
        QString m_name;
        QList<TrackerEntry> m_trackers;
        QList<QUrl> m_urlSeeds;
        lt::add_torrent_params m_addTorrentParams;
    };
}

Q_DECLARE_METATYPE(BitTorrent::MagnetUri)
