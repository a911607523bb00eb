/*
 * Turns web requests into calls on the RSS session and the auto-downloader. The actions read their
 * parameters, reach both services through the helpers at the top, and either set a JSON result,
 * end silently on success or throw an APIError. Because those helpers throw when a service is
 * missing, the actions use what they get back without null checks. Rule definitions are checked
 * completely before they are stored, so a refused one leaves the stored rules as they were.
 */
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
        // Both services are tested here, so a caller that got a session may also take the
        // downloader's instance as present.
        RSS::Session *session = RSS::Session::instance();
        if (!session || !RSS::AutoDownloader::instance())
            throw APIError(APIErrorKind::Conflict, RSSController::tr("RSS is not available."));
        return session;
    }

    RSS::AutoDownloader *autoDownloader()
    {
        // Called only for its check: it throws before a null downloader could be returned.
        rssSession();
        return RSS::AutoDownloader::instance();
    }

    // Success passes without effect; a failure leaves the action as a Conflict carrying the
    // service's own text.
    void checkResult(const nonstd::expected<void, QString> &result)
    {
        if (!result)
            throw APIError(APIErrorKind::Conflict, result.error());
    }

    // as the tree's own operations answer for a path that names nothing
    RSS::Item *requireItem(const QString &itemPath)
    {
        // Callers may dereference the result at once, since a path without an item ends in the
        // throw.
        RSS::Item *item = rssSession()->itemByPath(itemPath);
        if (!item)
            throw APIError(APIErrorKind::Conflict, RSS::Session::tr("Item doesn't exist: %1.").arg(itemPath));
        return item;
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
    // The path is trimmed before this test, so one made only of blanks counts as empty and the
    // feed is added under its URL.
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
    const bool withData = boolParameter(u"withData"_qs).value_or(false);
    setResult(rssSession()->rootFolder()->toJsonValue(withData).toObject());
}

void RSSController::markAsReadAction()
{
    requireParameters({u"itemPath"_qs});
    const QString itemPath = params()[u"itemPath"_qs];
    // Not among the required parameters: an empty id selects the whole item instead of one
    // article.
    const QString articleId = params()[u"articleId"_qs];

    RSS::Item *item = requireItem(itemPath);
    if (articleId.isEmpty())
    {
        item->markAsRead();
        return;
    }

    // only a feed holds articles
    const auto *feed = qobject_cast<RSS::Feed *>(item);
    // A folder fails the cast and leaves feed null, so it gets the same NotFound as a feed that
    // lacks the article.
    RSS::Article *article = feed ? feed->articleByGUID(articleId) : nullptr;
    if (!article)
        throw APIError(APIErrorKind::NotFound, tr("Article doesn't exist: %1.").arg(articleId));
    article->markAsRead();
}

void RSSController::refreshItemAction()
{
    requireParameters({u"itemPath"_qs});
    requireItem(params()[u"itemPath"_qs])->refresh();
}

void RSSController::setRuleAction()
{
    requireParameters({u"ruleName"_qs, u"ruleDef"_qs});
    const QString ruleName = params()[u"ruleName"_qs].trimmed();
    const QByteArray ruleDef = params()[u"ruleDef"_qs].trimmed().toUtf8();

    if (ruleName.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Rule name cannot be empty"));

    // Stored at its defaults, a definition that does not parse would make a
    // rule that downloads what the user never asked for.
    QJsonParseError parseError;
    // Two tests are needed: "[1]" parses without error but is no object, while "{" already fails
    // in the parser.
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(ruleDef, &parseError);
    if ((parseError.error != QJsonParseError::NoError) || !jsonDoc.isObject())
        throw APIError(APIErrorKind::BadRequest, tr("Invalid rule definition: a JSON object is expected"));

    // The rule takes its name from the request parameter. The episode filter is then tested on the
    // finished rule, before setRule can store it.
    const RSS::AutoDownloadRule rule = RSS::AutoDownloadRule::fromJsonObject(jsonDoc.object(), ruleName);
    if (!RSS::AutoDownloadRule::isValidEpisodeFilter(rule.episodeFilter()))
        throw APIError(APIErrorKind::BadRequest, tr("Invalid episode filter: %1").arg(rule.episodeFilter()));
    autoDownloader()->setRule(rule);
}

void RSSController::renameRuleAction()
{
    requireParameters({u"ruleName"_qs, u"newRuleName"_qs});
    const QString ruleName = params()[u"ruleName"_qs].trimmed();
    const QString newRuleName = params()[u"newRuleName"_qs].trimmed();

    if (newRuleName.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Rule name cannot be empty"));
    // Asking hasRule first separates the two failures: an unknown old name is NotFound, so a false
    // from renameRule can be reported as a name already taken.
    RSS::AutoDownloader *downloader = autoDownloader();
    if (!downloader->hasRule(ruleName))
        throw APIError(APIErrorKind::NotFound, tr("Rule doesn't exist: %1.").arg(ruleName));
    if (!downloader->renameRule(ruleName, newRuleName))
        throw APIError(APIErrorKind::Conflict, tr("A rule with the name \"%1\" already exists.").arg(newRuleName));
}

void RSSController::removeRuleAction()
{
    requireParameters({u"ruleName"_qs});
    autoDownloader()->removeRule(params()[u"ruleName"_qs].trimmed());
}

void RSSController::rulesAction()
{
    // Rules are keyed by name; without rules the answer is an empty object.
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
    // Only the feeds the rule names are tested, and a URL the session has no feed for is skipped
    // rather than failing the request.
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

        // Feeds without a match are left out, so an empty object means that nothing matched.
        if (!matchingArticles.isEmpty())
            jsonObj.insert(feed->name(), matchingArticles);
    }

    setResult(jsonObj);
}
