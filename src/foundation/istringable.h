/*
 * Interface for types that can give themselves as a QString.
 */
#pragma once

#include <QString>

class IStringable
{
public:
    virtual ~IStringable() = default;
    virtual QString toString() const = 0;
};
