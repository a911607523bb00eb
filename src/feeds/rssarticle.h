#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantHash>

namespace RSS
{
    class Item;

    // One item of a feed. Everything but the read flag is fixed when it is
    // made from its record.
    class Article final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Article)

    public:
        static const QString KeyId;
        static const QString KeyDate;
        static const QString KeyTitle;
        static const QString KeyAuthor;
        static const QString KeyDescription;
        static const QString KeyTorrentURL;
        static const QString KeyLink;
        static const QString KeyIsRead;

        // The feed is the parent object: the article goes with it.
        Article(Item *feed, const QVariantHash &varHash);

        QString guid() const;
        const QDateTime &date() const;
        QString title() const;
        QString author() const;
        QString description() const;
        QString torrentUrl() const;
        QString link() const;
        bool isRead() const;
        QVariantHash data() const;
        Item *feed() const;

        void markAsRead();

        // Invalid dates are earlier than every valid one.
        static bool dateIsAfter(const Article *article, const QDateTime &dateTime);

    signals:
        void read(Article *article = nullptr);

    private:
        Item *m_feed = nullptr;
        QString m_guid;
        QDateTime m_date;
        QString m_title;
        QString m_author;
        QString m_description;
        QString m_torrentURL;
        QString m_link;
        bool m_isRead = false;
        QVariantHash m_data;
    };
}
