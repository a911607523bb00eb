/*
 * Declares the API controller whose slots return log messages and peer events.
 */
#pragma once

#include "apicontroller.h"

class LogController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogController)

public:
    using APIController::APIController;

private slots:
    void mainAction();
    void peersAction();
};
