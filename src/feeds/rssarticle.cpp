/*
 * Holds one feed item, unpacked from a record into typed fields while the full record is kept
 * beside them. The accessors answer from the fields, and data() gives the record back for saving
 * or matching. markAsRead is the one method that changes state, and it updates both.
 */
#include "rssarticle.h"

#include <QMetaType>

#include "foundation/global.h"
#include "rssitem.h"

using namespace RSS;

// These are the field names in stored article files: changing one makes existing files lose that
// field on loading.
const QString Article::KeyId = u"id"_qs;
const QString Article::KeyDate = u"date"_qs;
const QString Article::KeyTitle = u"title"_qs;
const QString Article::KeyAuthor = u"author"_qs;
const QString Article::KeyDescription = u"description"_qs;
const QString Article::KeyTorrentURL = u"torrentURL"_qs;
const QString Article::KeyLink = u"link"_qs;
const QString Article::KeyIsRead = u"isRead"_qs;

namespace
{
    // Text that is not in ISO form gives an invalid date.
    QDateTime dateFromVariant(const QVariant &value)
    {
        // An article file written by hand may hold the date as text.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        if (value.typeId() == QMetaType::QString)
#else
        if (value.type() == QVariant::String)
#endif
            return QDateTime::fromString(value.toString(), Qt::ISODate);
        return value.toDateTime();
    }
}

// Missing keys give empty strings, an invalid date and an unread article.
Article::Article(Item *feed, const QVariantHash &varHash)
    : QObject(feed)
    , m_feed {feed}
    , m_guid {varHash.value(KeyId).toString()}
    , m_date {dateFromVariant(varHash.value(KeyDate))}
    , m_title {varHash.value(KeyTitle).toString()}
    , m_author {varHash.value(KeyAuthor).toString()}
    , m_description {varHash.value(KeyDescription).toString()}
    , m_torrentURL {varHash.value(KeyTorrentURL).toString()}
    , m_link {varHash.value(KeyLink).toString()}
    , m_isRead {varHash.value(KeyIsRead, false).toBool()}
    , m_data {varHash}
{
}

QString Article::guid() const
{
    return m_guid;
}

const QDateTime &Article::date() const
{
    return m_date;
}

QString Article::title() const
{
    return m_title;
}

QString Article::author() const
{
    return m_author;
}

QString Article::description() const
{
    return m_description;
}

QString Article::torrentUrl() const
{
    // Feeds without a separate torrent address fall back to the link.
    return m_torrentURL.isEmpty() ? m_link : m_torrentURL;
}

QString Article::link() const
{
    return m_link;
}

bool Article::isRead() const
{
    return m_isRead;
}

QVariantHash Article::data() const
{
    return m_data;
}

Item *Article::feed() const
{
    return m_feed;
}

void Article::markAsRead()
{
    // Keeps read from being emitted again for an article already read.
    if (m_isRead)
        return;

    m_isRead = true;
    // The record must follow the flag, or data() would still report the article as unread.
    m_data[KeyIsRead] = true;
    emit read(this);
}

bool Article::dateIsAfter(const Article *article, const QDateTime &dateTime)
{
    // Equal dates count as not after, and an undated article is never after anything.
    const QDateTime &articleDate = article->date();
    if (!articleDate.isValid())
        return false;
    if (!dateTime.isValid())
        return true;
    return dateTime < articleDate;
}
