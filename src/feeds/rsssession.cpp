/*
 * Keeps a tree of RSS folders and feeds and the settings that govern it. One map holds the items
 * by full path, with the root folder under the empty path, and two more find feeds by UID and by
 * URL. Changes go through checkNewItemPath, then addItem or a move, then store, which hands the
 * whole tree as JSON to a storage on the worker thread. Entries leave the maps when an item
 * announces its own destruction. At start the tree comes from the JSON file or, if there is none,
 * from old settings; the refresh timer runs only while processing is enabled.
 */
#include "rsssession.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include "foundation/asyncfilestorage.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "rssfeed.h"
#include "rssfolder.h"
#include "rssitem.h"

using namespace RSS;

// A QPointer turns null by itself when the session is destroyed, also when the constructor throws
// after setting it, so no code here resets it.
QPointer<Session> Session::m_instance;

namespace
{
    const QString CONF_FOLDER_NAME = u"rss"_qs;
    const QString DATA_FOLDER_NAME = u"rss/articles"_qs;
    const QString FEEDS_FILE_NAME = u"feeds.json"_qs;

    // Brings a value into the range and warns only if that changed it: 0 with a minimum of 1 gives
    // 1 and a warning. The minimum must not exceed the maximum, or std::clamp is undefined.
    int clampSetting(const int value, const int minimum, const int maximum, const QString &what)
    {
        const int clamped = std::clamp(value, minimum, maximum);
        if (clamped != value)
        {
            logMessage(QObject::tr("%1 %2 is out of range, %3 is used instead.")
                .arg(what, QString::number(value), QString::number(clamped)), Log::WARNING);
        }
        return clamped;
    }

    // A stored value that is not a number is the default, not 0.
    int storedInt(const QString &key, const int defaultValue)
    {
        bool ok = false;
        const int value = SettingsStorage::instance()->value(key).toInt(&ok);
        return ok ? value : defaultValue;
    }

    int clampRefreshInterval(const int minutes)
    {
        return clampSetting(minutes, Session::MinRefreshInterval, Session::MaxRefreshInterval
            , QObject::tr("RSS refresh interval (minutes)"));
    }

    // The upper bound is the largest int, so only values below 1 are changed. The parser reads 0
    // or less as "all articles", and that meaning cannot be reached through this setting.
    int clampMaxArticles(const int n)
    {
        return clampSetting(n, 1, std::numeric_limits<int>::max(), QObject::tr("Maximum number of articles per feed"));
    }

    int clampMaxFeedSize(const int mebibytes)
    {
        return clampSetting(mebibytes, 1, Session::MaxMaxFeedSize, QObject::tr("Maximum RSS feed size (MiB)"));
    }

    // The storage has no parent, which moveToThread requires; its life is tied to the thread
    // instead, whose finished signal deletes it. The direct connection runs the logging lambda in
    // whichever thread emits failed. The message needs both placeholders, %1 for the file and %2
    // for the error.
    AsyncFileStorage *makeStorage(const Path &folder, QThread *thread, const QString &failureMessage)
    {
        auto *storage = new AsyncFileStorage(folder);
        storage->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, storage, &QObject::deleteLater);
        QObject::connect(storage, &AsyncFileStorage::failed, storage, [failureMessage](const Path &fileName, const QString &errorString)
        {
            logMessage(failureMessage.arg(fileName.toString(), errorString), Log::WARNING);
        }, Qt::DirectConnection);
        return storage;
    }
}

// The lambdas of the number settings ignore their argument and read the key again through
// storedInt, so that stored text gives the default and a number out of range is clamped with a
// warning. Each default stands twice, as an argument and in the lambda, and the two must stay
// equal.
Session::Session()
    : m_storeProcessingEnabled {u"RSS/Session/EnableProcessing"_qs, false}
    , m_storeRefreshInterval {u"RSS/Session/RefreshInterval"_qs, 30
        , [](int) { return clampRefreshInterval(storedInt(u"RSS/Session/RefreshInterval"_qs, 30)); }}
    , m_storeMaxArticlesPerFeed {u"RSS/Session/MaxArticlesPerFeed"_qs, 50
        , [](int) { return clampMaxArticles(storedInt(u"RSS/Session/MaxArticlesPerFeed"_qs, 50)); }}
    , m_storeMaxFeedSize {u"RSS/Session/MaxFeedSize"_qs, DefaultMaxFeedSize
        , [](int) { return clampMaxFeedSize(storedInt(u"RSS/Session/MaxFeedSize"_qs, DefaultMaxFeedSize)); }}
    , m_workingThread {new QThread}
{
    Q_ASSERT(!m_instance);
    m_instance = this;

    // The storages throw when their folder cannot be prepared; nothing may
    // be left behind then, the thread included.
    try
    {
        m_confFileStorage = makeStorage((profileFolderPath(ProfileFolder::Config) / Path(CONF_FOLDER_NAME))
            , m_workingThread, tr("Couldn't save RSS session configuration. File: \"%1\". Error: \"%2\""));
        m_dataFileStorage = makeStorage((profileFolderPath(ProfileFolder::Data) / Path(DATA_FOLDER_NAME))
            , m_workingThread, tr("Couldn't save RSS session data. File: \"%1\". Error: \"%2\""));
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the cleanup has to happen
        // here. The thread has not been started yet, hence its finished signal cannot do the
        // deleting.
        delete m_confFileStorage;
        delete m_workingThread;
        throw;
    }

    // The root must be in the map before load, which looks up parent folders by path. It bypasses
    // addItem, so its destruction is not reported to handleItemAboutToBeDestroyed.
    m_itemsByPath.insert(u""_qs, new Folder);

    m_workingThread->start();
    load();

    connect(&m_refreshTimer, &QTimer::timeout, this, &Session::refresh);
    if (isProcessingEnabled())
    {
        startRefreshTimer();
        refresh();
    }

    // These keys may go only after load, because importOldFeeds reads the old list and its aliases
    // from two of them. Removed earlier, the old feeds would be lost.
    const QStringList obsoleteKeys {
        u"Rss/streamList"_qs, u"Rss/streamAlias"_qs, u"Rss/open_folders"_qs, u"Rss/qt5/splitter_h"_qs
        , u"Rss/qt5/splitterMain"_qs, u"Rss/hosts_cookies"_qs, u"RSS/streamList"_qs, u"RSS/streamAlias"_qs
        , u"RSS/open_folders"_qs, u"RSS/qt5/splitter_h"_qs, u"RSS/qt5/splitterMain"_qs, u"RSS/hosts_cookies"_qs
        , u"Rss/Session/EnableProcessing"_qs, u"Rss/Session/RefreshInterval"_qs, u"Rss/Session/MaxArticlesPerFeed"_qs
        , u"Rss/AutoDownloader/EnableProcessing"_qs};
    for (const QString &key : obsoleteKeys)
        SettingsStorage::instance()->remove(key);
}

Session::~Session()
{
    // Feeds queue their last article writes as they go; the thread runs
    // them all before it finishes.
    delete m_itemsByPath.value(u""_qs);
    // The root was never connected to the handler that erases entries, so its dangling pointer is
    // dropped here.
    m_itemsByPath.clear();

    // Writes queued so far run in order before this returns: quitting the
    // thread alone would drop them.
    QMetaObject::invokeMethod(m_confFileStorage, [] {}, Qt::BlockingQueuedConnection);
    // The storages are deleted through the thread's finished signal, so only the thread object is
    // left to delete. It must have stopped by then, since destroying a running QThread is fatal.
    m_workingThread->quit();
    m_workingThread->wait();
    delete m_workingThread;
}

Session *Session::instance()
{
    return m_instance;
}

bool Session::isProcessingEnabled() const
{
    return m_storeProcessingEnabled;
}

// Setting the current value again does nothing and emits nothing. Enabling refreshes at once
// instead of waiting a whole interval; disabling only stops the timer and does not itself cancel a
// refresh under way.
void Session::setProcessingEnabled(const bool enabled)
{
    if (enabled == isProcessingEnabled())
        return;

    m_storeProcessingEnabled = enabled;
    if (enabled)
    {
        startRefreshTimer();
        refresh();
    }
    else
    {
        m_refreshTimer.stop();
    }

    emit processingStateChanged(enabled);
}

int Session::refreshInterval() const
{
    return m_storeRefreshInterval;
}

// The comparison uses the clamped value, so a request out of range that ends at the current
// interval leaves the timer alone. With processing off the value is only stored, as starting the
// timer would refresh feeds regardless.
void Session::setRefreshInterval(const int minutes)
{
    const int value = clampRefreshInterval(minutes);
    if (value == refreshInterval())
        return;

    m_storeRefreshInterval = value;
    if (isProcessingEnabled())
        startRefreshTimer();
}

int Session::maxArticlesPerFeed() const
{
    return m_storeMaxArticlesPerFeed;
}

void Session::setMaxArticlesPerFeed(const int n)
{
    const int value = clampMaxArticles(n);
    if (value == maxArticlesPerFeed())
        return;

    m_storeMaxArticlesPerFeed = value;
    // Listeners get the clamped number, not the one asked for: a call with 0 reports 1.
    emit maxArticlesPerFeedChanged(value);
}

int Session::maxFeedSize() const
{
    return m_storeMaxFeedSize;
}

void Session::setMaxFeedSize(const int mebibytes)
{
    m_storeMaxFeedSize = clampMaxFeedSize(mebibytes);
}

qint64 Session::maxFeedSizeBytes() const
{
    // The cast comes before the multiplication because 2048 MiB is 2147483648 bytes, one more than
    // a 32-bit int can hold.
    return static_cast<qint64>(maxFeedSize()) * 1024 * 1024;
}

std::chrono::milliseconds Session::feedTransferTimeout() const
{
    return m_feedTransferTimeout;
}

void Session::setFeedTransferTimeoutForTesting(const std::chrono::milliseconds timeout)
{
    m_feedTransferTimeout = timeout;
}

void Session::noteLargeFeed()
{
    m_memoryTrimmer.noteLargeWork();
}

QThread *Session::workingThread() const
{
    return m_workingThread;
}

AsyncFileStorage *Session::dataFileStorage() const
{
    return m_dataFileStorage;
}

Folder *Session::rootFolder() const
{
    // The cast holds because the constructor puts a Folder under the empty path, and both moveItem
    // and removeItem refuse that path.
    return static_cast<Folder *>(m_itemsByPath.value(u""_qs));
}

Item *Session::itemByPath(const QString &path) const
{
    return m_itemsByPath.value(path);
}

Feed *Session::feedByURL(const QString &url) const
{
    return m_feedsByURL.value(url);
}

QList<Item *> Session::items() const
{
    return m_itemsByPath.values();
}

bool Session::isSupportedFeedURL(const QString &url)
{
    // Text without a scheme, such as an empty string or a bare host name, yields an empty scheme
    // and is refused.
    const QString scheme = QUrl(url).scheme().toLower();
    return (scheme == u"http") || (scheme == u"https");
}

// The folder is created only after the path has passed, so a failed call leaves the tree and the
// file untouched. Parents are not created on the way; they must exist.
nonstd::expected<void, QString> Session::addFolder(const QString &path)
{
    const auto result = checkNewItemPath(path);
    if (!result)
        return nonstd::make_unexpected(result.error());

    addItem(new Folder(path), result.value());
    store();
    return {};
}

nonstd::expected<void, QString> Session::addFeed(const QString &url, const QString &path)
{
    // URLs are compared as plain text, so two spellings of one address, say with and without a
    // final slash, count as different feeds.
    if (m_feedsByURL.contains(url))
        return nonstd::make_unexpected(tr("RSS feed with given URL already exists: %1.").arg(url));

    // Feeds are fetched through the download manager, which takes nothing
    // but the web; the check comes first so that the text names the cause.
    if (!isSupportedFeedURL(url))
        return nonstd::make_unexpected(tr("RSS feed URL must use http or https: %1.").arg(url));

    const auto result = checkNewItemPath(path);
    if (!result)
        return nonstd::make_unexpected(result.error());

    auto *feed = new Feed(generateUID(), url, path, this);
    addItem(feed, result.value());
    store();
    if (isProcessingEnabled())
        feed->refresh();

    return {};
}

nonstd::expected<void, QString> Session::moveItem(const QString &itemPath, const QString &destPath)
{
    if (itemPath.isEmpty())
        return nonstd::make_unexpected(tr("Cannot move root folder."));

    Item *item = m_itemsByPath.value(itemPath);
    if (!item)
        return nonstd::make_unexpected(tr("Item doesn't exist: %1.").arg(itemPath));

    return moveItem(item, destPath);
}

// Moves or renames an item with everything below it. All checks come before the first change, so
// an error leaves the tree as it was. Moving an item to its present path fails too, because
// checkNewItemPath finds that path taken.
nonstd::expected<void, QString> Session::moveItem(Item *item, const QString &destPath)
{
    Q_ASSERT(item);
    Q_ASSERT(item != rootFolder());

    const auto result = checkNewItemPath(destPath);
    if (!result)
        return nonstd::make_unexpected(result.error());

    Folder *destFolder = result.value();
    if (auto *srcFolder = qobject_cast<Folder *>(item))
    {
        // Walks from the target folder up to the root. If folder A is to go into its own subfolder
        // B, the walk meets B and then A, and the move is refused; otherwise A would be cut off
        // from the root in a loop.
        for (Item *ancestor = destFolder; ancestor; ancestor = m_itemsByPath.value(Item::parentPath(ancestor->path())))
        {
            if (ancestor == srcFolder)
                return nonstd::make_unexpected(tr("Couldn't move folder into itself."));
            if (ancestor == rootFolder())
                break;
        }
    }

    auto *srcFolder = static_cast<Folder *>(m_itemsByPath.value(Item::parentPath(item->path())));
    // A rename within one folder needs no change of parent, only new paths.
    if (srcFolder != destFolder)
    {
        srcFolder->removeItem(item);
        destFolder->addItem(item);
    }

    const QString oldPath = item->path();
    // The separator at the end keeps siblings out: moving "news" must not take "newspaper" along.
    // The items are gathered first because the next loop changes the map, which must not happen
    // while iterating over it.
    const QString oldPrefix = oldPath + Item::PathSeparator;
    QList<Item *> moved {item};
    for (auto it = m_itemsByPath.cbegin(); it != m_itemsByPath.cend(); ++it)
    {
        if (it.key().startsWith(oldPrefix))
            moved.append(it.value());
    }

    for (Item *movedItem : std::as_const(moved))
    {
        // Only the leading part is replaced. When "news" becomes "archive", mid(4) of a child's
        // path leaves the separator and the child's name, which are appended to "archive".
        const QString newPath = destPath + movedItem->path().mid(oldPath.size());
        // The old key is read from the item itself, so setPath has to come last. By then the map
        // already holds the new key for anyone who reacts to the change.
        m_itemsByPath.remove(movedItem->path());
        m_itemsByPath.insert(newPath, movedItem);
        movedItem->setPath(newPath);
    }

    store();
    return {};
}

nonstd::expected<void, QString> Session::removeItem(const QString &itemPath)
{
    if (itemPath.isEmpty())
        return nonstd::make_unexpected(tr("Cannot delete root folder."));

    Item *item = m_itemsByPath.value(itemPath);
    if (!item)
        return nonstd::make_unexpected(tr("Item doesn't exist: %1.").arg(itemPath));

    // Listeners are told while the item is still whole and can be found by path. The map entries
    // are not erased here: deleting the item triggers handleItemAboutToBeDestroyed, which does
    // that.
    emit itemAboutToBeRemoved(item);
    item->cleanup();

    auto *folder = static_cast<Folder *>(m_itemsByPath.value(Item::parentPath(item->path())));
    folder->removeItem(item);
    delete item;

    store();
    return {};
}

// Returns the parent folder the item would go into, or the reason why the path cannot be used. It
// changes nothing, so callers can run it before creating or moving an item.
nonstd::expected<Folder *, QString> Session::checkNewItemPath(const QString &path) const
{
    if (!Item::isValidPath(path))
        return nonstd::make_unexpected(tr("Incorrect RSS Item path: %1.").arg(path));

    if (m_itemsByPath.contains(path))
        return nonstd::make_unexpected(tr("RSS item with given path already exists: %1.").arg(path));

    // A folder child named "url" would read back as a feed.
    const QString parentPath = Item::parentPath(path);
    // The name is allowed at the top level, because readFolder looks for a "url" key only in
    // nested objects, never in the outermost one.
    if (!parentPath.isEmpty() && (Item::relativeName(path) == u"url"))
        return nonstd::make_unexpected(tr("Incorrect RSS Item path: %1.").arg(path));

    // The cast gives null both for a missing parent and for a parent that is a feed, so both end
    // in the same error.
    auto *folder = qobject_cast<Folder *>(m_itemsByPath.value(parentPath));
    if (!folder)
        return nonstd::make_unexpected(tr("Parent folder doesn't exist: %1.").arg(parentPath));

    return folder;
}

// Registers an item whose path is known to be free; nothing is checked here and nothing is saved.
// Signals and maps are set up before itemAdded, so that a listener can already look the item up.
void Session::addItem(Item *item, Folder *destFolder)
{
    if (auto *feed = qobject_cast<Feed *>(item))
    {
        connect(feed, &Feed::titleChanged, this, &Session::handleFeedTitleChanged);
        connect(feed, &Feed::iconLoaded, this, &Session::feedIconLoaded);
        connect(feed, &Feed::stateChanged, this, &Session::feedStateChanged);
        m_feedsByUID.insert(feed->uid(), feed);
        // addFeed refuses a URL in use, but a loaded file may hold one twice. The later feed then
        // takes this entry, while both stay reachable by UID and path.
        m_feedsByURL.insert(feed->url(), feed);
    }

    connect(item, &Item::pathChanged, this, &Session::itemPathChanged);
    connect(item, &Item::aboutToBeDestroyed, this, &Session::handleItemAboutToBeDestroyed);
    m_itemsByPath.insert(item->path(), item);
    destFolder->addItem(item);
    emit itemAdded(item);
}

// Used while loading: unlike addFeed it neither checks the URL, nor saves, nor refreshes, since
// readFolder has checked the entry and the file is being read.
Feed *Session::addFeedToFolder(const QUuid &uid, const QString &url, const QString &name, Folder *folder)
{
    auto *feed = new Feed(uid, url, Item::joinPath(folder->path(), name), this);
    addItem(feed, folder);
    return feed;
}

Folder *Session::addSubfolder(const QString &name, Folder *folder)
{
    auto *subfolder = new Folder(Item::joinPath(folder->path(), name));
    addItem(subfolder, folder);
    return subfolder;
}

QUuid Session::generateUID() const
{
    QUuid uid = QUuid::createUuid();
    while (m_feedsByUID.contains(uid))
        uid = QUuid::createUuid();
    return uid;
}

void Session::refresh()
{
    rootFolder()->refresh();
}

// The signal must be emitted while the Feed part of the object still exists, or the cast below
// gives null and the UID and URL entries are left pointing at a dead feed.
void Session::handleItemAboutToBeDestroyed(Item *item)
{
    // A moved item is keyed by its new path already; only its own entry goes.
    const auto it = m_itemsByPath.constFind(item->path());
    if ((it != m_itemsByPath.cend()) && (it.value() == item))
        m_itemsByPath.erase(it);

    if (auto *feed = qobject_cast<Feed *>(item))
    {
        if (m_feedsByUID.value(feed->uid()) == feed)
            m_feedsByUID.remove(feed->uid());

        // Another feed of the same URL takes the index entry over.
        if (m_feedsByURL.value(feed->url()) == feed)
        {
            m_feedsByURL.remove(feed->url());
            for (Feed *other : std::as_const(m_feedsByUID))
            {
                if ((other != feed) && (other->url() == feed->url()))
                {
                    m_feedsByURL.insert(other->url(), other);
                    break;
                }
            }
        }
    }
}

// Renames a feed after its title only while its name is still its URL. A name chosen by the user
// is therefore kept, and after one successful rename later titles are ignored.
void Session::handleFeedTitleChanged(Feed *feed)
{
    // A taken or unusable title keeps the URL as the name, silently. The
    // title is the server's text: a separator in it must not move the feed
    // into another folder.
    if (feed->name() != feed->url())
        return;

    QString name = feed->title();
    name.replace(Item::PathSeparator, u'/');
    static_cast<void>(moveItem(feed, Item::joinPath(Item::parentPath(feed->path()), name)));
}

void Session::startRefreshTimer()
{
    // Minutes become milliseconds, 30 giving 1800000. The product is an int, so the largest
    // interval allowed must not exceed 35791 minutes. Starting a running timer begins the wait
    // anew.
    m_refreshTimer.start(refreshInterval() * 60000);
}

void Session::load()
{
    const Path filePath = m_confFileStorage->folder() / Path(FEEDS_FILE_NAME);
    QFile file {filePath.data()};
    if (!file.exists())
    {
        // The list is stored even if nothing was imported, so that the file exists from now on and
        // the next start takes the normal path.
        importOldFeeds();
        store();
        return;
    }

    if (!file.open(QIODevice::ReadOnly))
    {
        logMessage(tr("Couldn't read RSS session data. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), file.errorString()), Log::WARNING);
        // Null says that the contents could not be read. Returning without store leaves the
        // existing file as it is for now.
        keepDamagedFile(nullptr);
        return;
    }

    const QByteArray data = file.readAll();
    // readAll returns what it got before a failure and reports nothing itself. Without this test a
    // cut-off list could be parsed as if it were the full one.
    if (file.error() != QFileDevice::NoError)
    {
        logMessage(tr("Couldn't read RSS session data. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), file.errorString()), Log::WARNING);
        keepDamagedFile(nullptr);
        return;
    }

    const FeedsFile feedsFile = readFeedsFile(data, filePath.toString());
    for (const QString &warning : feedsFile.warnings)
        logMessage(warning, Log::WARNING);

    for (const FeedsFile::Entry &entry : feedsFile.entries)
    {
        auto *folder = static_cast<Folder *>(m_itemsByPath.value(Item::parentPath(entry.path)));
        Q_ASSERT(folder);
        const QString name = Item::relativeName(entry.path);
        if (entry.isFolder)
            addSubfolder(name, folder);
        else
            addFeedToFolder((entry.uid.isNull() ? generateUID() : entry.uid), entry.url, name, folder);
    }

    // The copy is made before any store, because the tree lacks the entries that were refused.
    // Even when no rewrite is due now, the next change to the tree would write the file without
    // them.
    if (!feedsFile.isWhole)
        keepDamagedFile(&data);
    if (feedsFile.needsRewrite)
        store();
}

// Only collects entries, warnings and flags; the tree is built and the warnings are logged by
// load. Text that is not JSON, or whose outermost value is not an object, gives no entries and
// isWhole false.
Session::FeedsFile Session::readFeedsFile(const QByteArray &data, const QString &fileName)
{
    FeedsFile result;

    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        result.isWhole = false;
        result.warnings.append(tr("Couldn't parse RSS session data. File: \"%1\". Error: \"%2\"")
            .arg(fileName, jsonError.errorString()));
        return result;
    }

    if (!jsonDoc.isObject())
    {
        result.isWhole = false;
        result.warnings.append(tr("Couldn't load RSS session data. File: \"%1\". Error: Invalid data format.").arg(fileName));
        return result;
    }

    QSet<QUuid> uids;
    readFolder(jsonDoc.object(), u""_qs, result, uids);
    return result;
}

// A string, or an object with a "url" key, is a feed; another object is a folder and is read
// recursively. A bad entry is skipped with a warning and clears isWhole, while its siblings are
// still read. The UID set is shared by all levels, so a duplicate is noticed across folders; the
// first in key order stays.
void Session::readFolder(const QJsonObject &jsonObj, const QString &folderPath, FeedsFile &result, QSet<QUuid> &uids)
{
    const QStringList keys = jsonObj.keys();  // ascending
    for (const QString &key : keys)
    {
        const QJsonValue value = jsonObj.value(key);
        const QString label = folderPath + Item::PathSeparator + key;
        const QString path = Item::joinPath(folderPath, key);

        // Such a key could never be found again by its path.
        if (key.isEmpty() || key.contains(Item::PathSeparator))
        {
            result.warnings.append(tr("Couldn't load RSS item. Item: \"%1\". Invalid data format.").arg(label));
            result.isWhole = false;
            continue;
        }

        if (value.isString() || (value.isObject() && value.toObject().contains(u"url")))
        {
            const QJsonObject feedObj = value.toObject();
            if (value.isObject() && !feedObj.value(u"url").isString())
            {
                result.warnings.append(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: URL is required.").arg(label));
                result.isWhole = false;
                continue;
            }

            QString url = value.isString() ? value.toString() : feedObj.value(u"url").toString();
            // A feed written as an empty string has its URL as the key. An object with an empty
            // "url" gets no such help and fails the scheme test below.
            if (url.isEmpty() && value.isString())
                url = key;

            if (!isSupportedFeedURL(url))
            {
                result.warnings.append(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: unsupported URL scheme.").arg(label));
                result.isWhole = false;
                continue;
            }

            // Stays null when the file gives no UID. The load then draws one, and needsRewrite has
            // it saved, as the feed would otherwise get a different UID at every start.
            QUuid uid;
            if (value.isObject() && feedObj.contains(u"uid"))
            {
                // A UID that is not a string reads as empty text and so becomes null, which is
                // refused like a malformed one.
                uid = QUuid::fromString(feedObj.value(u"uid").toString());
                if (uid.isNull())
                {
                    result.warnings.append(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: UID is invalid.").arg(label));
                    result.isWhole = false;
                    continue;
                }

                if (uids.contains(uid))
                {
                    result.warnings.append(tr("Duplicate RSS feed found. UID: \"%1\". Error: Configuration seems to be corrupted.")
                        .arg(uid.toString()));
                    result.isWhole = false;
                    continue;
                }
                uids.insert(uid);
            }
            else
            {
                // a new UID is drawn when the feed is made
                result.needsRewrite = true;
            }

            result.entries.append({path, false, url, uid});
        }
        else if (value.isObject())
        {
            // The folder must be appended before its contents, because load creates entries in
            // this order and expects each parent to be in the map already.
            result.entries.append({path, true, {}, {}});
            readFolder(value.toObject(), path, result, uids);
        }
        else
        {
            result.warnings.append(tr("Couldn't load RSS item. Item: \"%1\". Invalid data format.").arg(label));
            result.isWhole = false;
        }
    }
}

// The two old lists run in parallel: the last part of each path is the feed's URL, and the alias
// at the same index is its name. With path "News" plus URL and alias "Daily", the feed becomes
// "Daily" inside "News"; without an alias the URL stays as the name until a title arrives. Missing
// keys give two empty lists, and nothing is imported.
void Session::importOldFeeds()
{
    const auto *settings = SettingsStorage::instance();
    const QVariant storedList = settings->value(u"Rss/streamList"_qs);
    const QVariant storedAlias = settings->value(u"Rss/streamAlias"_qs);
    const QStringList legacyFeedPaths = storedList.canConvert<QStringList>() ? storedList.toStringList() : QStringList();
    const QStringList feedAliases = storedAlias.canConvert<QStringList>() ? storedAlias.toStringList() : QStringList();
    if (legacyFeedPaths.size() != feedAliases.size())
    {
        logMessage(tr("Corrupted RSS list, not loading it."), Log::WARNING);
        return;
    }

    for (qsizetype i = 0; i < legacyFeedPaths.size(); ++i)
    {
        QString legacyPath = legacyFeedPaths.at(i);
        if (legacyPath.startsWith(Item::PathSeparator))
            legacyPath.remove(0, 1);

        const QString parentFolderPath = Item::parentPath(legacyPath);
        const QString feedUrl = Item::relativeName(legacyPath);

        // addFolder needs an existing parent, so the outer folders have to come before the inner
        // ones.
        const QStringList ancestors = Item::ancestorPaths(parentFolderPath);
        for (const QString &folderPath : ancestors)
            static_cast<void>(addFolder(folderPath));  // an existing folder is fine

        const QString feedPath = feedAliases.at(i).isEmpty()
            ? legacyPath : Item::joinPath(parentFolderPath, feedAliases.at(i));
        const auto result = addFeed(feedUrl, feedPath);
        // Only an unsupported scheme is reported. A feed refused for another reason, such as a URL
        // already added, is passed over without a message.
        if (!result && !isSupportedFeedURL(feedUrl))
        {
            logMessage(tr("Couldn't load RSS feed. Feed: \"%1\". Reason: unsupported URL scheme.").arg(feedPath)
                , Log::WARNING);
        }
    }
}

// The JSON is built here in full, so later changes to the tree cannot affect a write still
// waiting. A failed write is only logged, through the connection made in makeStorage; callers such
// as addFeed report success all the same.
void Session::store()
{
    const QByteArray data = QJsonDocument(rootFolder()->toJsonValue().toObject()).toJson();
    m_confFileStorage->store(Path(FEEDS_FILE_NAME), data);
}

// Takes the bytes already read, or null if reading failed. The outcome is only logged, and loading
// goes on either way.
void Session::keepDamagedFile(const QByteArray *data)
{
    const Path filePath = m_confFileStorage->folder() / Path(FEEDS_FILE_NAME);
    const auto result = Utils::FileSystem::keepDamagedFile(filePath, data);
    if (result)
    {
        logMessage(tr("Kept a copy of the RSS feed list that could not be loaded whole. File: \"%1\". Copy: \"%2\"")
            .arg(filePath.toString(), result.value().toString()), Log::WARNING);
    }
    else
    {
        logMessage(tr("Couldn't keep a copy of the RSS feed list that could not be loaded whole. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), result.error()), Log::WARNING);
    }
}
