/*
 * Declares the interface through which a session's identifier is read.
 */
#pragma once

#include <QString>

class ISession
{
public:
    virtual ~ISession() = default;
    virtual QString id() const = 0;
};
