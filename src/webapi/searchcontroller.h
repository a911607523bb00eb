#pragma once

#include <chrono>
#include <memory>

#include <QHash>
#include <QList>
#include <QSet>

#include "webserver/apicontroller.h"

class SearchHandler;
class SearchPluginManager;

// The "search" scope: searches and search plug-ins. The searches belong to
// the web session whose controller started them and go with it.
class SearchController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchController)

public:
    // An ended search gives its results back this long after its end, or
    // when more ended searches than MAX_KEPT_SEARCHES are kept; its id is
    // then unknown, as after "delete".
    static constexpr std::chrono::milliseconds RELEASE_DELAY {std::chrono::minutes(30)};
    static constexpr qsizetype MAX_KEPT_SEARCHES = 10;

    explicit SearchController(IApplication *app, QObject *parent = nullptr);
    ~SearchController() override;

    void setReleaseDelayForTesting(std::chrono::milliseconds delay);

private slots:
    void startAction();
    void stopAction();
    void statusAction();
    void resultsAction();
    void deleteAction();
    void pluginsAction();
    void installPluginAction();
    void uninstallPluginAction();
    void enablePluginAction();
    void updatePluginsAction();

private:
    int generateSearchId() const;
    std::shared_ptr<SearchHandler> searchHandler(int id) const;
    QJsonObject statusObject(int id) const;
    void searchEnded(int id);
    void forgetSearch(int id);

    const int m_maxConcurrentSearches = 5;
    QSet<int> m_activeSearches;
    QHash<int, std::shared_ptr<SearchHandler>> m_searchHandlers;
    // The ended searches still kept, oldest first.
    QList<int> m_endedSearches;
    std::chrono::milliseconds m_releaseDelay = RELEASE_DELAY;
};
