#pragma once

#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantHash>

#include "foundation/path.h"
#include "rssitem.h"

class QTimerEvent;

namespace Net
{
    class DownloadHandler;
    class DownloadRequest;
    struct DownloadResult;
}

namespace RSS
{
    class Article;
    class Session;

    namespace Private
    {
        class FeedSerializer;
        class Parser;
        struct ParsingResult;
    }

    // One subscribed feed: its articles in memory and in its own file,
    // refreshed by download and parse on request.
    class Feed final : public Item
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Feed)

    public:
        Feed(const QUuid &uid, const QString &url, const QString &path, Session *session);
        ~Feed() override;

        QList<Article *> articles() const override;
        int unreadCount() const override;
        void markAsRead() override;
        void refresh() override;
        QJsonValue toJsonValue(bool withData = false) const override;
        void cleanup() override;

        QUuid uid() const;
        QString url() const;
        QString title() const;
        QString lastBuildDate() const;
        bool isLoading() const;
        bool hasError() const;
        Article *articleByGUID(const QString &guid) const;

    signals:
        void iconLoaded(RSS::Feed *feed = nullptr);
        void titleChanged(RSS::Feed *feed = nullptr);
        void stateChanged(RSS::Feed *feed = nullptr);

    private slots:
        void handleSessionProcessingEnabledChanged(bool enabled);
        void handleMaxArticlesPerFeedChanged(int n);
        void handleIconDownloadFinished(const Net::DownloadResult &result);
        void handleDownloadFinished(const Net::DownloadResult &result);
        void handleParsingFinished(const RSS::Private::ParsingResult &result);
        void handleArticleRead(RSS::Article *article);
        void handleArticleLoadFinished(const QList<QVariantHash> &articles);

    private:
        void timerEvent(QTimerEvent *event) override;
        void downloadIcon();
        void cancelDownloads();
        Net::DownloadRequest downloadRequest(const QString &url) const;
        void load();
        void store();
        void scheduleStore();
        int updateArticles(const QList<QVariantHash> &loadedArticles);
        bool addArticle(const QVariantHash &articleData);
        void dropOldestArticle();
        void increaseUnreadCount();
        void decreaseUnreadCount();
        Path dataFilePath() const;

        Session *m_session = nullptr;
        Private::Parser *m_parser = nullptr;
        Private::FeedSerializer *m_serializer = nullptr;
        const QUuid m_uid;
        const QString m_url;
        QString m_title;
        QString m_lastBuildDate;
        bool m_hasError = false;
        bool m_isLoading = false;
        bool m_isInitialized = false;
        bool m_pendingRefresh = false;
        QHash<QString, Article *> m_articles;
        QList<Article *> m_articlesByDate;
        int m_unreadCount = 0;
        Path m_iconPath;
        Path m_dataFileName;
        QBasicTimer m_savingTimer;
        bool m_dirty = false;
        QPointer<Net::DownloadHandler> m_downloadHandler;
        // Kept only so that a removed feed stops what it started.
        QPointer<Net::DownloadHandler> m_iconDownloadHandler;
        qsizetype m_documentSize = 0;
    };
}
