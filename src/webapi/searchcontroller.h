#pragma once

#include <memory>

#include <QHash>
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
    explicit SearchController(IApplication *app, QObject *parent = nullptr);
    ~SearchController() override;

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

    const int m_maxConcurrentSearches = 5;
    QSet<int> m_activeSearches;
    QHash<int, std::shared_ptr<SearchHandler>> m_searchHandlers;
};
