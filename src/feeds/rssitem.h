#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QJsonValue;

namespace RSS
{
    class Article;

    // A node of the feed tree, known by its backslash-separated path; the
    // root folder's path is empty.
    class Item : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Item)

    public:
        static const QChar PathSeparator;

        ~Item() override = default;

        virtual QList<Article *> articles() const = 0;
        virtual int unreadCount() const = 0;
        virtual void markAsRead() = 0;
        virtual void refresh() = 0;
        virtual QJsonValue toJsonValue(bool withData = false) const = 0;
        // Removes what the item keeps on disk; for the session alone.
        virtual void cleanup() = 0;

        QString path() const;
        QString name() const;
        // For the session alone, when it moves or renames the item.
        void setPath(const QString &path);

        static bool isValidPath(const QString &path);
        static QString joinPath(const QString &path1, const QString &path2);
        static QStringList ancestorPaths(const QString &path);
        static QString parentPath(const QString &path);
        static QString relativeName(const QString &path);

    signals:
        void pathChanged(Item *item = nullptr);
        void unreadCountChanged(Item *item = nullptr);
        void aboutToBeDestroyed(Item *item = nullptr);
        void newArticle(Article *article);
        void articleRead(Article *article);
        void articleAboutToBeRemoved(Article *article);

    protected:
        explicit Item(const QString &path);

    private:
        QString m_path;
    };
}
