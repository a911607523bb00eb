#pragma once

#include "webserver/apicontroller.h"

// The "rss" scope: the feed tree and the auto-download rules. Holds no state
// between requests.
class RSSController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RSSController)

public:
    using APIController::APIController;

private slots:
    void addFolderAction();
    void addFeedAction();
    void removeItemAction();
    void moveItemAction();
    void itemsAction();
    void markAsReadAction();
    void refreshItemAction();
    void setRuleAction();
    void renameRuleAction();
    void removeRuleAction();
    void rulesAction();
    void matchingArticlesAction();
};
