/*
 * Declares a family of exceptions with which code can give up on a request and name the HTTP
 * status to answer with. Catching HTTPError covers them all, and its two getters give the parts of
 * the status line. Catching RuntimeError covers them too, but without access to the status.
 */
#pragma once

#include "foundation/exceptions.h"

/* Can be thrown directly for a status that has no subclass below. */
class HTTPError : public RuntimeError
{
public:
    HTTPError(int statusCode, const QString &statusText, const QString &message);

    int statusCode() const;
    QString statusText() const;

private:
    int m_statusCode;
    QString m_statusText;
};

class BadRequestHTTPError : public HTTPError
{
public:
    explicit BadRequestHTTPError(const QString &message = {});
};

class UnauthorizedHTTPError : public HTTPError
{
public:
    explicit UnauthorizedHTTPError(const QString &message = {});
};

class ForbiddenHTTPError : public HTTPError
{
public:
    explicit ForbiddenHTTPError(const QString &message = {});
};

class NotFoundHTTPError : public HTTPError
{
public:
    explicit NotFoundHTTPError(const QString &message = {});
};

class MethodNotAllowedHTTPError : public HTTPError
{
public:
    explicit MethodNotAllowedHTTPError(const QString &message = {});
};

class ConflictHTTPError : public HTTPError
{
public:
    explicit ConflictHTTPError(const QString &message = {});
};

class UnsupportedMediaTypeHTTPError : public HTTPError
{
public:
    explicit UnsupportedMediaTypeHTTPError(const QString &message = {});
};

class InternalServerErrorHTTPError : public HTTPError
{
public:
    explicit InternalServerErrorHTTPError(const QString &message = {});
};
