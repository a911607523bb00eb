/*
 * Carries an error kind beside the message of a RuntimeError.
 */
#include "apierror.h"

APIError::APIError(const APIErrorKind kind, const QString &message)
    : RuntimeError(message)
    , m_kind {kind}
{
}

APIErrorKind APIError::type() const
{
    return m_kind;
}
