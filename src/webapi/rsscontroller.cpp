#include "rsscontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "feeds/rssarticle.h"
#include "feeds/rssautodownloader.h"
#include "feeds/rssautodownloadrule.h"
#include "feeds/rssfeed.h"
#include "feeds/rssfolder.h"
#include "feeds/rsssession.h"
#include "foundation/global.h"
#include "foundation/text.h"
#include "webserver/apierror.h"

namespace
{
    // RSS may have failed to start (its storage unusable); the program runs
    // on without it.
    RSS::Session *rssSession()
    {
        RSS::Session *session = RSS::Session::instance();
        if (!session || !RSS::AutoDownloader::instance())
            throw APIError(APIErrorKind::Conflict, RSSController::tr("RSS is not available."));
        return session;
    }

    RSS::AutoDownloader *autoDownloader()
    {
        rssSession();
        return RSS::AutoDownloader::instance();
    }

    void checkResult(const nonstd::expected<void, QString> &result)
    {
        if (!result)
            throw APIError(APIErrorKind::Conflict, result.error());
    }
}

void RSSController::addFolderAction()
{
    requireParameters({u"path"_qs});
    checkResult(rssSession()->addFolder(params()[u"path"_qs].trimmed()));
}

void RSSController::addFeedAction()
{
    requireParameters({u"url"_qs, u"path"_qs});
    const QString url = params()[u"url"_qs].trimmed();
    const QString path = params()[u"path"_qs].trimmed();
    checkResult(rssSession()->addFeed(url, (path.isEmpty() ? url : path)));
}

void RSSController::removeItemAction()
{
    requireParameters({u"path"_qs});
    checkResult(rssSession()->removeItem(params()[u"path"_qs].trimmed()));
}

void RSSController::moveItemAction()
{
    requireParameters({u"itemPath"_qs, u"destPath"_qs});
    checkResult(rssSession()->moveItem(params()[u"itemPath"_qs].trimmed(), params()[u"destPath"_qs].trimmed()));
}

void RSSController::itemsAction()
{
    const bool withData = Utils::Text::boolFromText(params()[u"withData"_qs]).value_or(false);
    setResult(rssSession()->rootFolder()->toJsonValue(withData).toObject());
}

void RSSController::markAsReadAction()
{
    requireParameters({u"itemPath"_qs});
    const QString itemPath = params()[u"itemPath"_qs];
    const QString articleId = params()[u"articleId"_qs];

    RSS::Item *item = rssSession()->itemByPath(itemPath);
    if (!item)
        return;

    if (articleId.isEmpty())
    {
        item->markAsRead();
    }
    else if (auto *feed = qobject_cast<RSS::Feed *>(item))
    {
        if (RSS::Article *article = feed->articleByGUID(articleId))
            article->markAsRead();
    }
}

void RSSController::refreshItemAction()
{
    requireParameters({u"itemPath"_qs});
    if (RSS::Item *item = rssSession()->itemByPath(params()[u"itemPath"_qs]))
        item->refresh();
}

void RSSController::setRuleAction()
{
    requireParameters({u"ruleName"_qs, u"ruleDef"_qs});
    const QString ruleName = params()[u"ruleName"_qs].trimmed();
    const QByteArray ruleDef = params()[u"ruleDef"_qs].trimmed().toUtf8();

    // a definition that does not parse gives a rule at its defaults
    const QJsonObject jsonObj = QJsonDocument::fromJson(ruleDef).object();
    autoDownloader()->setRule(RSS::AutoDownloadRule::fromJsonObject(jsonObj, ruleName));
}

void RSSController::renameRuleAction()
{
    requireParameters({u"ruleName"_qs, u"newRuleName"_qs});
    // a missing or taken name changes nothing and is no error
    static_cast<void>(autoDownloader()->renameRule(params()[u"ruleName"_qs].trimmed()
        , params()[u"newRuleName"_qs].trimmed()));
}

void RSSController::removeRuleAction()
{
    requireParameters({u"ruleName"_qs});
    autoDownloader()->removeRule(params()[u"ruleName"_qs].trimmed());
}

void RSSController::rulesAction()
{
    QJsonObject jsonObj;
    const QList<RSS::AutoDownloadRule> rules = autoDownloader()->rules();
    for (const RSS::AutoDownloadRule &rule : rules)
        jsonObj.insert(rule.name(), rule.toJsonObject());
    setResult(jsonObj);
}

void RSSController::matchingArticlesAction()
{
    requireParameters({u"ruleName"_qs});
    const RSS::Session *session = rssSession();
    // a copy: the test must leave the stored rule as it is
    const RSS::AutoDownloadRule rule = autoDownloader()->ruleByName(params()[u"ruleName"_qs]);

    QJsonObject jsonObj;
    const QStringList feedURLs = rule.affectedFeeds();
    for (const QString &feedURL : feedURLs)
    {
        const RSS::Feed *feed = session->feedByURL(feedURL);
        if (!feed)
            continue;

        QJsonArray matchingArticles;
        const QList<RSS::Article *> articles = feed->articles();
        for (const RSS::Article *article : articles)
        {
            if (rule.matches(article->data()))
                matchingArticles.append(article->title());
        }

        if (!matchingArticles.isEmpty())
            jsonObj.insert(feed->name(), matchingArticles);
    }

    setResult(jsonObj);
}
