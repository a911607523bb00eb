#pragma once

#include <QJsonObject>

#include "webserver/apicontroller.h"

struct PreferenceChanges;

// The "app" scope: versions, build information, shutdown, the default save
// path, network interfaces, and the whole preference record read and written.
class AppController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppController)

public:
    using APIController::APIController;

private slots:
    void webapiVersionAction();
    void versionAction();
    void buildInfoAction();
    void shutdownAction();
    void preferencesAction();
    void setPreferencesAction();
    void defaultSavePathAction();
    void networkInterfaceListAction();
    void networkInterfaceAddressListAction();

private:
    QJsonObject preferenceRecord() const;
    void checkListeners(const PreferenceChanges &changes);
    void applyChanges(const PreferenceChanges &changes);
};
