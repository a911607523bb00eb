#pragma once

#include <memory>

#include <QBasicTimer>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "foundation/cachedsetting.h"
#include "foundation/exceptions.h"
#include "rssautodownloadrule.h"

class AsyncFileStorage;
class QThread;
class QTimer;
class QTimerEvent;

namespace RSS
{
    class Article;

    class ParsingError final : public RuntimeError
    {
    public:
        using RuntimeError::RuntimeError;
    };

    struct ProcessingJob
    {
        QString feedURL;
        QVariantHash articleData;
        // Set once a rule took the article and its torrent is on its way.
        QString ruleName;
        QStringList episodes;
    };

    // Keeps the auto-download rules in "download_rules.json" and, while
    // processing is on, adds the torrent of every unread article a rule of
    // its feed accepts.
    class AutoDownloader final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(AutoDownloader)

    public:
        AutoDownloader();
        ~AutoDownloader() override;

        static AutoDownloader *instance();

        bool isProcessingEnabled() const;
        void setProcessingEnabled(bool enabled);

        // settings only: readable while RSS is not running
        static QStringList smartEpisodeFilters();
        void setSmartEpisodeFilters(const QStringList &filters);
        QRegularExpression smartEpisodeRegex() const;

        static bool downloadRepacks();
        void setDownloadRepacks(bool enabled);

        bool hasRule(const QString &ruleName) const;
        AutoDownloadRule ruleByName(const QString &ruleName) const;
        QList<AutoDownloadRule> rules() const;

        void setRule(const AutoDownloadRule &rule);
        bool renameRule(const QString &ruleName, const QString &newRuleName);
        void removeRule(const QString &ruleName);

        static QString computeSmartEpisodeRegex(const QStringList &filters);
        // Why the filters cannot be used together, naming the first one at
        // fault; empty when they can.
        static QString smartEpisodeFiltersError(const QStringList &filters);
        // Only these ever reach the session from a feed.
        static bool isSupportedTorrentAddress(const QString &address);

        // The rules of a "download_rules.json" content, in its order.
        static QList<AutoDownloadRule> loadRules(const QByteArray &data);

    signals:
        void processingStateChanged(bool enabled);
        void ruleAdded(const QString &ruleName);
        void ruleChanged(const QString &ruleName);
        void ruleRenamed(const QString &ruleName, const QString &oldRuleName);
        void ruleAboutToBeRemoved(const QString &ruleName);

    private slots:
        void process();
        void handleTorrentDownloadFinished(const QString &url);
        void handleTorrentDownloadFailed(const QString &url);
        void handleNewArticle(const RSS::Article *article);

    private:
        void timerEvent(QTimerEvent *event) override;
        void load();
        void importOldRules();
        void loadRulesSafely(const QByteArray &data);
        void keepDamagedFile(const QByteArray *data);
        void store();
        void scheduleStore();
        void insertRule(const AutoDownloadRule &rule);
        void startProcessing();
        void requeueUnreadArticles();
        void queueArticle(const Article *article);
        void processJob(const QSharedPointer<ProcessingJob> &job);
        void markArticleRead(const ProcessingJob &job) const;
        void recordMatch(const ProcessingJob &job);
        QStringList pendingEpisodes(const QString &ruleName) const;
        static QString usableSmartEpisodeRegex(const QStringList &filters);
        QDateTime pendingLastMatch(const QString &ruleName) const;

        CachedSetting<bool> m_storeProcessingEnabled;
        QTimer *m_processingTimer = nullptr;
        QThread *m_ioThread = nullptr;
        AsyncFileStorage *m_fileStorage = nullptr;
        QHash<QString, AutoDownloadRule> m_rules;
        QList<QSharedPointer<ProcessingJob>> m_processingQueue;
        QHash<QString, QSharedPointer<ProcessingJob>> m_waitingJobs;
        bool m_dirty = false;
        QBasicTimer m_savingTimer;
        QRegularExpression m_smartEpisodeRegex;

        static QPointer<AutoDownloader> m_instance;
    };
}
