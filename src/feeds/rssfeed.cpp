#include "rssfeed.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimerEvent>
#include <QUrl>

#include "foundation/asyncfilestorage.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "netservices/downloadmanager.h"
#include "feedserializer.h"
#include "parsedate.h"
#include "rssarticle.h"
#include "rssparser.h"
#include "rsssession.h"

using namespace RSS;

namespace
{
    const int STORE_DELAY = 5000;
    // Site icons are a few KiB.
    const qint64 ICON_SIZE_LIMIT = 1024 * 1024;
    // A document at least this large leaves memory worth giving back.
    const qsizetype LARGE_DOCUMENT_SIZE = 1024 * 1024;

    const QString KEY_UID = u"uid"_qs;
    const QString KEY_URL = u"url"_qs;
    const QString KEY_TITLE = u"title"_qs;
    const QString KEY_LASTBUILDDATE = u"lastBuildDate"_qs;
    const QString KEY_ISLOADING = u"isLoading"_qs;
    const QString KEY_HASERROR = u"hasError"_qs;
    const QString KEY_ARTICLES = u"articles"_qs;

    QString uidHex(const QUuid &uid)
    {
        return QString::fromLatin1(uid.toRfc4122().toHex());
    }
}

Feed::Feed(const QUuid &uid, const QString &url, const QString &path, Session *session)
    : Item(path)
    , m_session {session}
    , m_uid {uid}
    , m_url {url}
{
    static const int resultType = qRegisterMetaType<Private::ParsingResult>("RSS::Private::ParsingResult");
    static const int listType = qRegisterMetaType<QList<QVariantHash>>("QList<QVariantHash>");
    Q_UNUSED(resultType);
    Q_UNUSED(listType);

    const QString hex = uidHex(m_uid);
    m_dataFileName = Path(hex + u".json");

    // Article files used to be named after the feed URL.
    const Path storageDir = m_session->dataFileStorage()->folder();
    const Path dataFilePath = storageDir / m_dataFileName;
    if (!dataFilePath.exists())
    {
        const Path legacyPath = storageDir / Path(Utils::FileSystem::sanitizeFileName(m_url, u"_"_qs) + u".json");
        if (legacyPath.exists())
            Utils::FileSystem::moveFile(legacyPath, dataFilePath);
    }

    m_iconPath = storageDir / Path(hex + u".ico");

    m_serializer = new Private::FeedSerializer;
    m_serializer->moveToThread(m_session->workingThread());
    connect(this, &QObject::destroyed, m_serializer, &QObject::deleteLater);
    connect(m_serializer, &Private::FeedSerializer::loadingFinished, this, &Feed::handleArticleLoadFinished);

    m_parser = new Private::Parser(m_lastBuildDate);
    m_parser->moveToThread(m_session->workingThread());
    connect(this, &QObject::destroyed, m_parser, &QObject::deleteLater);
    connect(m_parser, &Private::Parser::finished, this, &Feed::handleParsingFinished);

    connect(m_session, &Session::maxArticlesPerFeedChanged, this, &Feed::handleMaxArticlesPerFeedChanged);
    if (m_session->isProcessingEnabled())
        downloadIcon();
    else
        connect(m_session, &Session::processingStateChanged, this, &Feed::handleSessionProcessingEnabledChanged);

    Net::DownloadManager::instance()->markServiceSequential(Net::ServiceKey::fromURL(QUrl(m_url)));

    load();
}

Feed::~Feed()
{
    cancelDownloads();
    store();
    emit aboutToBeDestroyed(this);
}

QList<Article *> Feed::articles() const
{
    return m_articlesByDate;
}

int Feed::unreadCount() const
{
    return m_unreadCount;
}

void Feed::markAsRead()
{
    const int oldUnreadCount = m_unreadCount;
    for (Article *article : std::as_const(m_articles))
    {
        if (!article->isRead())
        {
            article->disconnect(this);
            article->markAsRead();
            --m_unreadCount;
            emit articleRead(article);
        }
    }

    if (m_unreadCount != oldUnreadCount)
    {
        m_dirty = true;
        store();
        emit unreadCountChanged(this);
    }
}

void Feed::refresh()
{
    if (!m_isInitialized)
    {
        m_pendingRefresh = true;
        return;
    }

    // The cancelled download reports as a failed one.
    if (m_downloadHandler)
        m_downloadHandler->cancel();

    m_downloadHandler = Net::DownloadManager::instance()->download(downloadRequest(m_url));
    connect(m_downloadHandler, &Net::DownloadHandler::finished, this, &Feed::handleDownloadFinished);

    if (!m_iconPath.exists())
        downloadIcon();

    m_isLoading = true;
    emit stateChanged(this);
}

QJsonValue Feed::toJsonValue(const bool withData) const
{
    QJsonObject jsonObj;
    jsonObj.insert(KEY_UID, m_uid.toString());
    jsonObj.insert(KEY_URL, m_url);

    if (withData)
    {
        jsonObj.insert(KEY_TITLE, m_title);
        jsonObj.insert(KEY_LASTBUILDDATE, m_lastBuildDate);
        jsonObj.insert(KEY_ISLOADING, isLoading());
        jsonObj.insert(KEY_HASERROR, m_hasError);

        QJsonArray jsonArr;
        for (const Article *article : std::as_const(m_articles))
        {
            QJsonObject articleObj = QJsonObject::fromVariantHash(article->data());
            articleObj.insert(Article::KeyDate, Private::formatDate(article->date()));
            jsonArr.append(articleObj);
        }
        jsonObj.insert(KEY_ARTICLES, jsonArr);
    }

    return jsonObj;
}

void Feed::cleanup()
{
    // Downloads of a removed feed would hold its server's queue.
    cancelDownloads();
    m_dirty = false;
    m_savingTimer.stop();
    Utils::FileSystem::deleteFile(dataFilePath());
    Utils::FileSystem::deleteFile(m_iconPath);
}

QUuid Feed::uid() const
{
    return m_uid;
}

QString Feed::url() const
{
    return m_url;
}

QString Feed::title() const
{
    return m_title;
}

QString Feed::lastBuildDate() const
{
    return m_lastBuildDate;
}

bool Feed::isLoading() const
{
    return m_isLoading || !m_isInitialized;
}

bool Feed::hasError() const
{
    return m_hasError;
}

Article *Feed::articleByGUID(const QString &guid) const
{
    return m_articles.value(guid);
}

void Feed::handleSessionProcessingEnabledChanged(const bool enabled)
{
    if (!enabled)
        return;

    downloadIcon();
    disconnect(m_session, &Session::processingStateChanged, this, &Feed::handleSessionProcessingEnabledChanged);
}

void Feed::handleMaxArticlesPerFeedChanged(const int n)
{
    while ((m_articlesByDate.size() > n) && !m_articlesByDate.isEmpty())
        dropOldestArticle();
}

void Feed::handleIconDownloadFinished(const Net::DownloadResult &result)
{
    m_iconDownloadHandler.clear();
    if (result.status == Net::DownloadStatus::Success)
        emit iconLoaded(this);
}

void Feed::handleDownloadFinished(const Net::DownloadResult &result)
{
    m_downloadHandler = nullptr;

    if (result.status == Net::DownloadStatus::Success)
    {
        logMessage(tr("RSS feed at '%1' is successfully downloaded. Starting to parse it.").arg(result.url));
        m_documentSize = result.data.size();
        QMetaObject::invokeMethod(m_parser, [parser = m_parser, data = result.data, max = m_session->maxArticlesPerFeed()]
        {
            parser->setMaxArticles(max);
            parser->parse(data);
        });
        return;
    }

    m_hasError = true;
    m_isLoading = false;
    logMessage(tr("Failed to download RSS feed at '%1'. Reason: %2").arg(result.url, result.errorString), Log::WARNING);
    emit stateChanged(this);
}

void Feed::handleParsingFinished(const Private::ParsingResult &result)
{
    m_hasError = !result.error.isEmpty();

    if (!result.title.isEmpty() && (result.title != m_title))
    {
        m_title = result.title;
        m_dirty = true;
        emit titleChanged(this);
    }

    if (!result.lastBuildDate.isEmpty())
    {
        m_lastBuildDate = result.lastBuildDate;
        m_dirty = true;
    }

    const int newArticlesCount = updateArticles(result.articles);
    store();

    if (m_hasError)
    {
        logMessage(tr("Failed to parse RSS feed at '%1'. Reason: %2").arg(m_url, result.error), Log::WARNING);
    }
    logMessage(tr("RSS feed at '%1' updated. Added %2 new articles.").arg(m_url, QString::number(newArticlesCount)));

    m_isLoading = false;
    emit stateChanged(this);

    if (std::exchange(m_documentSize, 0) >= LARGE_DOCUMENT_SIZE)
        m_session->noteLargeFeed();
}

void Feed::handleArticleRead(Article *article)
{
    article->disconnect(this);
    decreaseUnreadCount();
    emit articleRead(article);
    m_dirty = true;
    scheduleStore();
}

void Feed::handleArticleLoadFinished(const QList<QVariantHash> &articles)
{
    const int max = m_session->maxArticlesPerFeed();
    const qsizetype count = std::clamp<qsizetype>(max, 0, articles.size());
    m_articles.reserve(count);
    m_articlesByDate.reserve(count);

    for (qsizetype i = 0; i < count; ++i)
    {
        const QVariantHash &data = articles.at(i);
        const QString guid = data.value(Article::KeyId).toString();
        if (m_articles.contains(guid))
            continue;

        auto *article = new Article(this, data);
        m_articles.insert(guid, article);
        m_articlesByDate.append(article);
        if (!article->isRead())
        {
            ++m_unreadCount;
            connect(article, &Article::read, this, &Feed::handleArticleRead);
        }
        emit newArticle(article);
    }

    if (m_unreadCount > 0)
        emit unreadCountChanged(this);

    m_isInitialized = true;
    emit stateChanged(this);

    if (m_pendingRefresh)
    {
        m_pendingRefresh = false;
        refresh();
    }
}

void Feed::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    store();
}

void Feed::downloadIcon()
{
    // The feed's own port, if it has one: the icon of a server on another
    // port is not this site's.
    const QUrl url {m_url};
    QString host = url.host(QUrl::FullyDecoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (url.port() != -1)
        host += u':' + QString::number(url.port());
    // One icon download at a time: more would only queue up behind it.
    if (m_iconDownloadHandler)
        return;

    const QString iconUrl = u"%1://%2/favicon.ico"_qs.arg(url.scheme(), host);
    const Net::DownloadRequest request = downloadRequest(iconUrl).setLimit(ICON_SIZE_LIMIT)
        .setDownloadToFile(true).setDestFileName(m_iconPath);
    m_iconDownloadHandler = Net::DownloadManager::instance()->download(request);
    connect(m_iconDownloadHandler, &Net::DownloadHandler::finished, this, &Feed::handleIconDownloadFinished);
}

Net::DownloadRequest Feed::downloadRequest(const QString &url) const
{
    // Like torrent files, a feed has a size limit: a server could send
    // without end. The time limit keeps a stalled server from holding the
    // feeds behind it on the same service.
    return Net::DownloadRequest(url).setLimit(m_session->maxFeedSizeBytes())
        .setTransferTimeout(m_session->feedTransferTimeout());
}

void Feed::cancelDownloads()
{
    // Each reports its end at once; this feed no longer listens.
    if (Net::DownloadHandler *handler = m_downloadHandler.data())
    {
        m_downloadHandler.clear();
        handler->disconnect(this);
        handler->cancel();
    }
    if (Net::DownloadHandler *handler = m_iconDownloadHandler.data())
    {
        m_iconDownloadHandler.clear();
        handler->disconnect(this);
        handler->cancel();
    }
}

void Feed::load()
{
    QMetaObject::invokeMethod(m_serializer, [serializer = m_serializer, path = dataFilePath(), url = m_url]
    {
        serializer->load(path, url);
    });
}

void Feed::store()
{
    if (!m_dirty)
        return;

    m_dirty = false;
    m_savingTimer.stop();

    QList<QVariantHash> articlesData;
    articlesData.reserve(m_articles.size());
    for (const Article *article : std::as_const(m_articles))
        articlesData.append(article->data());

    QMetaObject::invokeMethod(m_serializer, [serializer = m_serializer, path = dataFilePath(), articlesData]
    {
        serializer->store(path, articlesData);
    });
}

void Feed::scheduleStore()
{
    if (!m_savingTimer.isActive())
        m_savingTimer.start(STORE_DELAY, this);
}

int Feed::updateArticles(const QList<QVariantHash> &loadedArticles)
{
    if (loadedArticles.isEmpty())
        return 0;

    QDateTime dummyPubDate = QDateTime::currentDateTime();
    QList<QVariantHash> newArticles;
    newArticles.reserve(loadedArticles.size());
    for (QVariantHash article : loadedArticles)
    {
        // A known article dates the undated ones after it: they come just
        // before it, in the feed's order.
        const Article *existingArticle = articleByGUID(article.value(Article::KeyId).toString());
        if (existingArticle)
        {
            dummyPubDate = existingArticle->date().addMSecs(-1);
            continue;
        }

        if (!article.value(Article::KeyDate).toDateTime().isValid())
            article[Article::KeyDate] = dummyPubDate;
        newArticles.append(article);
    }

    if (newArticles.isEmpty())
        return 0;

    using ArticleSortAdaptor = std::pair<QDateTime, const QVariantHash *>;
    std::vector<ArticleSortAdaptor> sortData;
    sortData.reserve(m_articlesByDate.size() + newArticles.size());
    for (const Article *article : std::as_const(m_articlesByDate))
        sortData.emplace_back(article->date(), nullptr);
    for (const QVariantHash &article : std::as_const(newArticles))
        sortData.emplace_back(article.value(Article::KeyDate).toDateTime(), &article);

    // newest first; a valid date is newer than an invalid one
    std::sort(sortData.begin(), sortData.end(), [](const ArticleSortAdaptor &a1, const ArticleSortAdaptor &a2)
    {
        if (!a2.first.isValid())
            return a1.first.isValid();
        if (!a1.first.isValid())
            return false;
        return (a1.first > a2.first);
    });

    const int max = m_session->maxArticlesPerFeed();
    if ((max > 0) && (sortData.size() > static_cast<size_t>(max)))
        sortData.resize(max);

    int newArticlesCount = 0;
    for (auto it = sortData.crbegin(); it != sortData.crend(); ++it)
    {
        if (it->second && addArticle(*it->second))
            ++newArticlesCount;
    }

    return newArticlesCount;
}

bool Feed::addArticle(const QVariantHash &articleData)
{
    Q_ASSERT(!m_articles.contains(articleData.value(Article::KeyId).toString()));

    const int max = m_session->maxArticlesPerFeed();
    const QDateTime date = articleData.value(Article::KeyDate).toDateTime();
    const auto pos = std::lower_bound(m_articlesByDate.begin(), m_articlesByDate.end(), date
        , [](const Article *article, const QDateTime &dateTime)
    {
        return Article::dateIsAfter(article, dateTime);
    });

    if ((pos - m_articlesByDate.begin()) >= max)
        return false;

    auto *article = new Article(this, articleData);
    m_articles.insert(article->guid(), article);
    m_articlesByDate.insert(pos, article);
    if (!article->isRead())
    {
        increaseUnreadCount();
        connect(article, &Article::read, this, &Feed::handleArticleRead);
    }

    m_dirty = true;
    emit newArticle(article);

    if (m_articlesByDate.size() > max)
        dropOldestArticle();

    return true;
}

void Feed::dropOldestArticle()
{
    Article *oldestArticle = m_articlesByDate.last();
    emit articleAboutToBeRemoved(oldestArticle);

    m_articles.remove(oldestArticle->guid());
    m_articlesByDate.removeLast();
    const bool isRead = oldestArticle->isRead();
    delete oldestArticle;

    if (!isRead)
        decreaseUnreadCount();
}

void Feed::increaseUnreadCount()
{
    ++m_unreadCount;
    emit unreadCountChanged(this);
}

void Feed::decreaseUnreadCount()
{
    Q_ASSERT(m_unreadCount > 0);

    --m_unreadCount;
    emit unreadCountChanged(this);
}

Path Feed::dataFilePath() const
{
    return m_session->dataFileStorage()->folder() / m_dataFileName;
}
