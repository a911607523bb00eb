#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace RSSFixtures
{
    // An RSS 2.0 document with one item per (title, torrent address): guids
    // g0, g1, ..., dated 1 January 2024 from 10:00 an hour apart. Without a
    // channel title a feed keeps the name it was added under.
    QByteArray feedWithEnclosures(const QList<std::pair<QString, QString>> &items, const QString &channelTitle = {});
}
