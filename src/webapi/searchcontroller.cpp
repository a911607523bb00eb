/*
 * Runs searches and manages search plug-ins on behalf of web requests. A started search gets a
 * random id, under which its handler is kept and later requests find it; a second set of ids tells
 * which searches count against the concurrency limit. When a search ends, its results stay
 * readable until a timer fires, too many ended searches pile up or the client deletes it, and
 * forgetSearch then clears every trace of the id. The plug-in actions work on one manager shared
 * by all controllers, so its signals may stem from another session's request.
 */
#include "searchcontroller.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/randomsource.h"
#include "foundation/text.h"
#include "searchplugins/searchhandler.h"
#include "searchplugins/searchpluginmanager.h"
#include "searchplugins/searchresult.h"
#include "webserver/apierror.h"

namespace
{
    // A decimal 32-bit number with blanks around it; absent is 0. Anything
    // else is refused: read as 0 it would name every search or no limit.
    int intParameter(const APIController::StringMap &params, const QString &name)
    {
        // Looking the name up keeps absent apart from empty: a missing parameter gives 0, while ""
        // fails the conversion and is refused. " 12 " gives 12; "0x10" and "3000000000" are
        // refused.
        const auto iter = params.constFind(name);
        if (iter == params.cend())
            return 0;
        bool ok = false;
        const int value = iter->trimmed().toInt(&ok, 10);
        if (!ok)
            throw APIError(APIErrorKind::BadRequest, SearchController::tr("'%1': invalid argument").arg(name));
        return value;
    }

    // Created on first use. Failed installs and updates reach the log once
    // per manager, whichever web session asked for them.
    SearchPluginManager *pluginManager()
    {
        // The QPointer turns null when the manager is destroyed, so a successor is connected
        // afresh even if it lands at the same address.
        static QPointer<SearchPluginManager> loggedManager;
        SearchPluginManager *manager = SearchPluginManager::instance();
        if (loggedManager != manager)
        {
            loggedManager = manager;
            // The manager is also the context object, so the connection lasts as long as the
            // manager and does not depend on the controller whose request came first.
            QObject::connect(manager, &SearchPluginManager::pluginInstallationFailed, manager
                , [](const QString &name, const QString &reason)
            {
                logMessage(SearchController::tr("Couldn't install search plugin \"%1\". Reason: %2").arg(name, reason)
                    , Log::WARNING);
            });
            QObject::connect(manager, &SearchPluginManager::pluginUpdateFailed, manager
                , [](const QString &name, const QString &reason)
            {
                logMessage(SearchController::tr("Couldn't update search plugin \"%1\". Reason: %2").arg(name, reason)
                    , Log::WARNING);
            });
        }
        return manager;
    }

    // Builds one entry of the "results" array that resultsAction returns.
    QJsonObject resultObject(const SearchResult &result)
    {
        return {
            {u"fileName"_qs, result.fileName},
            {u"fileUrl"_qs, result.fileUrl},
            {u"fileSize"_qs, result.fileSize},
            {u"nbSeeders"_qs, result.nbSeeders},
            {u"nbLeechers"_qs, result.nbLeechers},
            {u"siteUrl"_qs, result.siteUrl},
            {u"descrLink"_qs, result.descrLink}
        };
    }
}

SearchController::SearchController(IApplication *app, QObject *parent)
    : APIController(app, parent)
{
}

// The jobs go with the controller; each kills its child's process group.
SearchController::~SearchController() = default;

void SearchController::setReleaseDelayForTesting(const std::chrono::milliseconds delay)
{
    // Read when a search ends, so timers already running keep the delay they were started with.
    m_releaseDelay = delay;
}

void SearchController::startAction()
{
    requireParameters({u"pattern"_qs, u"category"_qs, u"plugins"_qs});

    if (!SearchPluginManager::findPython().isValid())
        throw APIError(APIErrorKind::Conflict, tr("Python must be installed to use the Search Engine."));

    const QString pattern = params()[u"pattern"_qs].trimmed();
    const QString category = params()[u"category"_qs].trimmed();
    QStringList plugins = params()[u"plugins"_qs].split(u'|');

    SearchPluginManager *manager = pluginManager();
    // The words for groups of plug-ins count only when they stand alone, in any letter case. In
    // "all|x" both parts are taken as plug-in names.
    if (plugins.size() == 1)
    {
        const QString choice = plugins.first().toLower();
        if (choice == u"all")
            plugins = manager->allPlugins();
        else if ((choice == u"enabled") || (choice == u"multi"))
            plugins = manager->enabledPlugins();
    }

    // Only running searches count, not ended ones whose results are still kept. The test comes
    // before startSearch, so a refused request launches nothing.
    if (m_activeSearches.size() >= m_maxConcurrentSearches)
        throw APIError(APIErrorKind::Conflict, tr("Unable to create more than %1 concurrent searches.").arg(m_maxConcurrentSearches));

    const int id = generateSearchId();
    // The manager is the job's parent; it may go first only at shut-down.
    SearchHandler *job = manager->startSearch(pattern, category, plugins);
    const std::shared_ptr<SearchHandler> handler {job, [guard = QPointer<SearchHandler>(job)](SearchHandler *)
    {
        // Deletes through the guard and not the raw pointer: if the manager has already destroyed
        // its child, the guard is null and the delete does nothing.
        delete guard.data();
    }};
    // The lambdas capture the id, not the shared pointer; a handler owned by its own connection
    // would keep itself alive. Both kinds of ending lead to searchEnded.
    connect(handler.get(), &SearchHandler::searchFinished, this, [this, id] { searchEnded(id); });
    connect(handler.get(), &SearchHandler::searchFailed, this, [this, id] { searchEnded(id); });

    m_searchHandlers.insert(id, handler);
    m_activeSearches.insert(id);
    setResult(QJsonObject {{u"id"_qs, id}});
}

void SearchController::stopAction()
{
    requireParameters({u"id"_qs});
    const int id = intParameter(params(), u"id"_qs);
    // Throws NotFound for an unknown id. The local copy keeps the job alive during cancelSearch
    // even if a slot run by it drops the stored one.
    const std::shared_ptr<SearchHandler> handler = searchHandler(id);

    // Also a search whose child has not started yet: it never will.
    handler->cancelSearch();
    // Frees the place for another search at once, without waiting for the end signal. The handler
    // stays stored, so the results found so far can still be read.
    m_activeSearches.remove(id);
}

void SearchController::statusAction()
{
    // A missing id reads as 0 and asks for all searches; generateSearchId starts at 1, so 0 cannot
    // name a single one.
    const int id = intParameter(params(), u"id"_qs);
    if ((id != 0) && !m_searchHandlers.contains(id))
        throw APIError(APIErrorKind::NotFound);

    QJsonArray statuses;
    const QList<int> ids = (id == 0) ? m_searchHandlers.keys() : QList<int> {id};
    for (const int searchId : ids)
        statuses.append(statusObject(searchId));
    setResult(statuses);
}

void SearchController::resultsAction()
{
    requireParameters({u"id"_qs});
    const int id = intParameter(params(), u"id"_qs);
    const int limit = intParameter(params(), u"limit"_qs);
    int offset = intParameter(params(), u"offset"_qs);
    const std::shared_ptr<SearchHandler> handler = searchHandler(id);

    const QList<SearchResult> results = handler->results();
    const qsizetype size = results.size();
    // An offset equal to the size is allowed and gives an empty page, so a client can ask for what
    // follows the results it already has.
    if (offset > size)
        throw APIError(APIErrorKind::Conflict, tr("Offset is out of range"));
    if (offset < 0)
    {
        // A negative offset counts from the end: with 10 results, -3 becomes 7 and yields the last
        // three, while -11 becomes -1 and is refused.
        offset += size;
        if (offset < 0)
            throw APIError(APIErrorKind::Conflict, tr("Offset is out of range"));
    }

    // A limit of 0 or less means no limit. Otherwise the page is cut at the end of the list: with
    // size 10, offset 7 and limit 5, count is 3 and the loop reads indexes 7 to 9.
    const qsizetype count = (limit <= 0) ? (size - offset) : std::min<qsizetype>(limit, size - offset);
    QJsonArray page;
    for (qsizetype i = offset; i < (offset + count); ++i)
        page.append(resultObject(results.at(i)));

    // Reuses the status fields, less the id, which the caller supplied itself.
    QJsonObject result = statusObject(id);
    result.remove(u"id"_qs);
    result.insert(u"results"_qs, page);
    setResult(result);
}

void SearchController::deleteAction()
{
    requireParameters({u"id"_qs});
    const int id = intParameter(params(), u"id"_qs);
    const std::shared_ptr<SearchHandler> handler = searchHandler(id);
    handler->cancelSearch();
    // Drops the stored reference; the job is destroyed when the local handler goes out of scope at
    // the end of this action.
    forgetSearch(id);
}

void SearchController::pluginsAction()
{
    SearchPluginManager *manager = pluginManager();
    QJsonArray plugins;
    const QStringList names = manager->allPlugins();
    for (const QString &name : names)
    {
        const SearchPluginEntry *plugin = manager->pluginInfo(name);
        if (!plugin)
            continue;

        // A copy, so that sorting leaves the manager's own entry in its order.
        QStringList categories = plugin->supportedCategories;
        std::sort(categories.begin(), categories.end(), [](const QString &left, const QString &right)
        {
            return (left.compare(right, Qt::CaseInsensitive) < 0);
        });

        // "all" is put in front by hand, so it stays first whatever the sorted categories are.
        QJsonArray supportedCategories {QJsonObject {{u"id"_qs, u"all"_qs}
            , {u"name"_qs, SearchPluginManager::categoryDisplayName(u"all"_qs)}}};
        for (const QString &category : std::as_const(categories))
        {
            supportedCategories.append(QJsonObject {{u"id"_qs, category}
                , {u"name"_qs, SearchPluginManager::categoryDisplayName(category)}});
        }

        plugins.append(QJsonObject {
            {u"name"_qs, plugin->name},
            {u"version"_qs, plugin->version.toString()},
            {u"fullName"_qs, plugin->fullName},
            {u"url"_qs, plugin->url},
            {u"supportedCategories"_qs, supportedCategories},
            {u"enabled"_qs, plugin->enabled}
        });
    }
    setResult(plugins);
}

void SearchController::installPluginAction()
{
    requireParameters({u"sources"_qs});
    SearchPluginManager *manager = pluginManager();
    const QStringList sources = params()[u"sources"_qs].split(u'|');

    // A source refused on the spot is the answer, so that the caller does not
    // take it for an installation under way; what ends later (downloads, the
    // framework's listing) is told by the log and the plug-in list.
    QStringList refusals;
    // The lambda writes to a local variable by reference, so this connection must be cut before
    // the function returns; a later signal would otherwise write to a list that is gone.
    const QMetaObject::Connection installFailed = connect(manager, &SearchPluginManager::pluginInstallationFailed, this
        , [&refusals](const QString &name, const QString &reason)
    {
        refusals.append(tr("Couldn't install search plugin \"%1\". Reason: %2").arg(name, reason));
    });
    // Watched as well, so that a refusal told through the update signal counts in the same way.
    const QMetaObject::Connection updateFailed = connect(manager, &SearchPluginManager::pluginUpdateFailed, this
        , [&refusals](const QString &name, const QString &reason)
    {
        refusals.append(tr("Couldn't update search plugin \"%1\". Reason: %2").arg(name, reason));
    });
    // One refused source does not stop the others from being tried.
    for (const QString &source : sources)
        manager->installPlugin(source);
    disconnect(installFailed);
    disconnect(updateFailed);

    // The reasons are joined one per line. A Conflict therefore does not mean that nothing was
    // installed: sources that were not refused are not undone.
    if (!refusals.isEmpty())
        throw APIError(APIErrorKind::Conflict, refusals.join(u'\n'));
}

void SearchController::uninstallPluginAction()
{
    requireParameters({u"names"_qs});
    SearchPluginManager *manager = pluginManager();
    const QStringList names = params()[u"names"_qs].split(u'|');
    for (const QString &name : names)
        manager->uninstallPlugin(name.trimmed());
}

void SearchController::enablePluginAction()
{
    requireParameters({u"names"_qs, u"enable"_qs});
    // "yes" or a typing error must not disable the plug-ins
    const std::optional<bool> enable = Utils::Text::boolFromText(params()[u"enable"_qs].trimmed());
    // An empty optional means the text was not understood. The throw comes before the loop, so no
    // plug-in is switched.
    if (!enable)
        throw APIError(APIErrorKind::BadRequest, tr("'%1': invalid argument").arg(u"enable"_qs));
    SearchPluginManager *manager = pluginManager();
    const QStringList names = params()[u"names"_qs].split(u'|');
    for (const QString &name : names)
        manager->enablePlugin(name.trimmed(), *enable);
}

void SearchController::updatePluginsAction()
{
    SearchPluginManager *manager = pluginManager();

    // One answer per call: both connections go with whichever comes first.
    auto finished = std::make_shared<QMetaObject::Connection>();
    // Each lambda must cut both connections, yet neither connection exists when the first lambda
    // is made. Sharing the two objects lets them be filled in afterwards, and keeps them alive
    // when the check ends after this action has returned.
    auto failed = std::make_shared<QMetaObject::Connection>();
    *finished = connect(manager, &SearchPluginManager::checkForUpdatesFinished, this
        , [manager, finished, failed](const QHash<QString, PluginVersion> &updateInfo)
    {
        // Cut first, so that the result of a later check does not run this lambda again.
        disconnect(*finished);
        disconnect(*failed);
        if (updateInfo.isEmpty())
        {
            logMessage(tr("All plugins are already up to date."), Log::INFO);
            return;
        }

        logMessage(tr("Updating %1 plugins").arg(updateInfo.size()), Log::INFO);
        // Only the key, the plug-in's name, is used; the new version is not needed to start the
        // update.
        for (auto it = updateInfo.cbegin(); it != updateInfo.cend(); ++it)
        {
            logMessage(tr("Updating plugin %1").arg(it.key()), Log::INFO);
            manager->updatePlugin(it.key());
        }
    });
    // a check that cannot start is refused at once, not only logged
    auto refusal = std::make_shared<QString>();
    *failed = connect(manager, &SearchPluginManager::checkForUpdatesFailed, this
        , [finished, failed, refusal](const QString &reason)
    {
        disconnect(*finished);
        disconnect(*failed);
        *refusal = tr("Failed to check for plugin updates: %1").arg(reason);
        logMessage(*refusal, Log::INFO);
    });

    // A failure signalled during this call has filled refusal by the next line and becomes the
    // answer. One that comes later finds the request already answered and reaches only the log.
    manager->checkForUpdates();
    if (!refusal->isEmpty())
        throw APIError(APIErrorKind::Conflict, *refusal);
}

int SearchController::generateSearchId() const
{
    int id = 0;
    do
    {
        // Starts at 1 because 0 stands for all searches in statusAction, and draws again while the
        // id belongs to a search still kept.
        id = static_cast<int>(Utils::RandomSource::uniform(1, std::numeric_limits<int>::max()));
    }
    while (m_searchHandlers.contains(id));
    return id;
}

std::shared_ptr<SearchHandler> SearchController::searchHandler(const int id) const
{
    // value() gives a null pointer for an unknown id, so callers get either a usable handler or
    // the exception.
    const std::shared_ptr<SearchHandler> handler = m_searchHandlers.value(id);
    if (!handler)
        throw APIError(APIErrorKind::NotFound);
    return handler;
}

// The id must be stored in m_searchHandlers, since the handler is used without a null check;
// statusAction and resultsAction make sure of that first.
QJsonObject SearchController::statusObject(const int id) const
{
    const std::shared_ptr<SearchHandler> handler = m_searchHandlers.value(id);
    // a search counts as running from its start until it ends, also while
    // its child process is still being launched
    const bool running = m_activeSearches.contains(id) || handler->isActive();
    return {
        {u"id"_qs, id},
        {u"status"_qs, (running ? u"Running"_qs : u"Stopped"_qs)},
        {u"total"_qs, handler->results().size()},
        {u"failedPlugins"_qs, QJsonArray::fromStringList(handler->failedPlugins())}
    };
}

void SearchController::searchEnded(const int id)
{
    // Done before the early return, so the place is freed even on a repeated report.
    m_activeSearches.remove(id);
    const std::shared_ptr<SearchHandler> handler = m_searchHandlers.value(id);
    // a crash reports its end twice
    if (!handler || m_endedSearches.contains(id))
        return;

    // Ids are appended as searches end, so the first is the oldest. Going one over the limit drops
    // just that one, whose results then can no longer be asked for.
    m_endedSearches.append(id);
    // never the one that reports its end now
    while (m_endedSearches.size() > MAX_KEPT_SEARCHES)
        forgetSearch(m_endedSearches.first());

    // The weak pointer keeps the pending timer from prolonging the handler's life, and with this
    // as context the timer does not fire after the controller is gone.
    QTimer::singleShot(static_cast<int>(m_releaseDelay.count()), this
        , [this, id, ended = std::weak_ptr<SearchHandler>(handler)]()
    {
        // the id may have been drawn again since
        const std::shared_ptr<SearchHandler> kept = ended.lock();
        // If the search was deleted meanwhile, lock() gives null; if its id now belongs to a new
        // search, the pointers differ and the new one is left alone.
        if (kept && (m_searchHandlers.value(id) == kept))
            forgetSearch(id);
    });
}

// Removes the id from all three containers together; left in m_endedSearches, it would go on
// counting towards the limit of kept searches. An id that is no longer there does no harm.
void SearchController::forgetSearch(const int id)
{
    m_activeSearches.remove(id);
    m_endedSearches.removeAll(id);
    m_searchHandlers.remove(id);
}
