#pragma once

#include <chrono>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "foundation/cachedsetting.h"
#include "foundation/expected.h"
#include "foundation/idlememorytrimmer.h"

class AsyncFileStorage;
class QJsonObject;
class QThread;

namespace RSS
{
    class Feed;
    class Folder;
    class Item;

    // The feed tree, its indexes and "feeds.json"; refreshes every feed on a
    // timer while processing is on. Lives on the main thread; file writes,
    // parsing and article files go through the RSS worker thread it owns.
    class Session final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Session)

    public:
        // Refresh intervals are milliseconds in a signed 32-bit timer.
        static constexpr int MinRefreshInterval = 1;
        static constexpr int MaxRefreshInterval = 35791;
        // The largest feed document taken, in MiB: far above any real feed,
        // low enough that no feed server can take the daemon's memory.
        static constexpr int DefaultMaxFeedSize = 20;
        static constexpr int MaxMaxFeedSize = 1024;
        // How long one feed download may take before it counts as failed.
        static constexpr std::chrono::milliseconds DefaultFeedTransferTimeout = std::chrono::seconds(60);

        Session();
        ~Session() override;

        static Session *instance();

        bool isProcessingEnabled() const;
        void setProcessingEnabled(bool enabled);

        int refreshInterval() const;
        void setRefreshInterval(int minutes);

        int maxArticlesPerFeed() const;
        void setMaxArticlesPerFeed(int n);

        // In MiB; a larger feed document is refused.
        int maxFeedSize() const;
        void setMaxFeedSize(int mebibytes);
        qint64 maxFeedSizeBytes() const;

        std::chrono::milliseconds feedTransferTimeout() const;
        void setFeedTransferTimeoutForTesting(std::chrono::milliseconds timeout);

        // A feed was read from a large document: its memory goes back to the
        // system once the reading is over.
        void noteLargeFeed();

        QThread *workingThread() const;
        AsyncFileStorage *dataFileStorage() const;

        Folder *rootFolder() const;
        Item *itemByPath(const QString &path) const;
        Feed *feedByURL(const QString &url) const;
        QList<Item *> items() const;

        nonstd::expected<void, QString> addFolder(const QString &path);
        nonstd::expected<void, QString> addFeed(const QString &url, const QString &path);
        nonstd::expected<void, QString> moveItem(const QString &itemPath, const QString &destPath);
        nonstd::expected<void, QString> removeItem(const QString &itemPath);

        static bool isSupportedFeedURL(const QString &url);

        // What a "feeds.json" content holds, read without touching the tree.
        struct FeedsFile
        {
            struct Entry
            {
                QString path;
                bool isFolder = false;
                QString url;
                QUuid uid;  // null: the feed gets a new one
            };

            QList<Entry> entries;  // parents before their children
            QStringList warnings;
            bool needsRewrite = false;
            // false when anything of the file was left out
            bool isWhole = true;
        };
        static FeedsFile readFeedsFile(const QByteArray &data, const QString &fileName);

    signals:
        void processingStateChanged(bool enabled);
        void maxArticlesPerFeedChanged(int n);
        void itemAdded(RSS::Item *item);
        void itemPathChanged(RSS::Item *item);
        void itemAboutToBeRemoved(RSS::Item *item);
        void feedIconLoaded(RSS::Feed *feed);
        void feedStateChanged(RSS::Feed *feed);

    public slots:
        void refresh();

    private slots:
        void handleItemAboutToBeDestroyed(RSS::Item *item);
        void handleFeedTitleChanged(RSS::Feed *feed);

    private:
        nonstd::expected<void, QString> moveItem(Item *item, const QString &destPath);
        nonstd::expected<Folder *, QString> checkNewItemPath(const QString &path) const;
        void addItem(Item *item, Folder *destFolder);
        Feed *addFeedToFolder(const QUuid &uid, const QString &url, const QString &name, Folder *folder);
        Folder *addSubfolder(const QString &name, Folder *folder);
        QUuid generateUID() const;

        void load();
        static void readFolder(const QJsonObject &jsonObj, const QString &folderPath, FeedsFile &result, QSet<QUuid> &uids);
        void importOldFeeds();
        void store();
        // The file as it was on disk is the user's data: a copy is kept before
        // the first store replaces a file that did not load whole.
        void keepDamagedFile(const QByteArray *data);
        void startRefreshTimer();

        CachedSetting<bool> m_storeProcessingEnabled;
        CachedSetting<int> m_storeRefreshInterval;
        CachedSetting<int> m_storeMaxArticlesPerFeed;
        CachedSetting<int> m_storeMaxFeedSize;
        std::chrono::milliseconds m_feedTransferTimeout = DefaultFeedTransferTimeout;
        IdleMemoryTrimmer m_memoryTrimmer;
        QThread *m_workingThread = nullptr;
        AsyncFileStorage *m_confFileStorage = nullptr;
        AsyncFileStorage *m_dataFileStorage = nullptr;
        QTimer m_refreshTimer;
        QHash<QString, Item *> m_itemsByPath;
        QHash<QUuid, Feed *> m_feedsByUID;
        QHash<QString, Feed *> m_feedsByURL;

        static QPointer<Session> m_instance;
    };
}
