#pragma once

#include "foundation/exceptions.h"

enum class APIErrorKind
{
    BadRequest = 0,
    UnsupportedMediaType = 1,
    NotFound = 2,
    Forbidden = 3,
    Conflict = 4
};

// Thrown by controller actions; the dispatcher maps the kind to an HTTP status.
class APIError : public RuntimeError
{
public:
    explicit APIError(APIErrorKind kind, const QString &message = {});

    APIErrorKind type() const;

private:
    APIErrorKind m_kind;
};
