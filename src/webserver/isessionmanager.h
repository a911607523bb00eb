#pragma once

#include <QString>

class ISession;

// What the authentication controller needs of the web application.
class ISessionManager
{
public:
    virtual ~ISessionManager() = default;
    virtual QString clientId() const = 0;
    virtual ISession *session() = 0;
    virtual void startSession() = 0;
    virtual void endSession() = 0;
};
