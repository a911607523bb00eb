#pragma once

#include "webserver/apicontroller.h"

// The "transfer" scope: global figures and limits, the alternative limits
// switch and peer bans. All state lives in the session.
class TransferController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferController)

public:
    using APIController::APIController;

private slots:
    void infoAction();
    void speedLimitsModeAction();
    void setSpeedLimitsModeAction();
    void toggleSpeedLimitsModeAction();
    void uploadLimitAction();
    void downloadLimitAction();
    void setUploadLimitAction();
    void setDownloadLimitAction();
    void banPeersAction();

private:
    // The "limit" parameter as the session takes it: -1 (none) for 0, for
    // text that is no number and for values beyond 32 bits.
    int limitParameter() const;
};
