#pragma once

#include <QList>

#include "rssitem.h"

namespace RSS
{
    // A folder owns its children and relays their article signals, so that
    // a listener on the root hears every feed.
    class Folder final : public Item
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Folder)

    public:
        explicit Folder(const QString &path = {});
        ~Folder() override;

        QList<Article *> articles() const override;
        int unreadCount() const override;
        void markAsRead() override;
        void refresh() override;
        QJsonValue toJsonValue(bool withData = false) const override;
        void cleanup() override;

        QList<Item *> items() const;

        // For the session alone.
        void addItem(Item *item);
        void removeItem(Item *item);

    private slots:
        void handleItemUnreadCountChanged();

    private:
        QList<Item *> m_items;
    };
}
