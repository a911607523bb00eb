#include "rssfolder.h"

#include <algorithm>

#include <QJsonObject>
#include <QJsonValue>

#include "rssarticle.h"

using namespace RSS;

Folder::Folder(const QString &path)
    : Item(path)
{
}

Folder::~Folder()
{
    emit aboutToBeDestroyed(this);

    for (Item *item : std::as_const(m_items))
        delete item;
}

QList<Article *> Folder::articles() const
{
    QList<Article *> news;

    // Every child's list is already newest first: merging run by run keeps
    // the whole list so without sorting it, and equal dates keep the order
    // of the children.
    const QList<Item *> children = items();
    for (const Item *item : children)
    {
        const qsizetype newsSize = news.size();
        news += item->articles();
        std::inplace_merge(news.begin(), (news.begin() + newsSize), news.end()
                , [](const Article *a1, const Article *a2)
        {
            return Article::dateIsAfter(a1, a2->date());
        });
    }

    return news;
}

int Folder::unreadCount() const
{
    int count = 0;
    const QList<Item *> children = items();
    for (const Item *item : children)
        count += item->unreadCount();
    return count;
}

void Folder::markAsRead()
{
    const QList<Item *> children = items();
    for (Item *item : children)
        item->markAsRead();
}

void Folder::refresh()
{
    const QList<Item *> children = items();
    for (Item *item : children)
        item->refresh();
}

QJsonValue Folder::toJsonValue(const bool withData) const
{
    QJsonObject jsonObj;
    const QList<Item *> children = items();
    for (const Item *item : children)
        jsonObj.insert(item->name(), item->toJsonValue(withData));
    return jsonObj;
}

void Folder::cleanup()
{
    const QList<Item *> children = items();
    for (Item *item : children)
        item->cleanup();
}

QList<Item *> Folder::items() const
{
    return m_items;
}

void Folder::addItem(Item *item)
{
    Q_ASSERT(item);
    Q_ASSERT(!m_items.contains(item));

    m_items.append(item);
    connect(item, &Item::newArticle, this, &Item::newArticle);
    connect(item, &Item::articleRead, this, &Item::articleRead);
    connect(item, &Item::articleAboutToBeRemoved, this, &Item::articleAboutToBeRemoved);
    connect(item, &Item::unreadCountChanged, this, &Folder::handleItemUnreadCountChanged);

    const QList<Article *> itemArticles = item->articles();
    for (Article *article : itemArticles)
        emit newArticle(article);

    if (item->unreadCount() > 0)
        emit unreadCountChanged(this);
}

void Folder::removeItem(Item *item)
{
    Q_ASSERT(item);

    const QList<Article *> itemArticles = item->articles();
    for (Article *article : itemArticles)
        emit articleAboutToBeRemoved(article);

    item->disconnect(this);
    m_items.removeOne(item);
    if (item->unreadCount() > 0)
        emit unreadCountChanged(this);
}

void Folder::handleItemUnreadCountChanged()
{
    emit unreadCountChanged(this);
}
