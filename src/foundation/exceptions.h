#pragma once

#include <QString>

// Thrown by value, caught by reference. Deliberately not derived from
// std::exception: the message is already translated for the user.
class Exception
{
public:
    explicit Exception(const QString &message) noexcept;
    QString message() const noexcept;

private:
    QString m_message;
};

class RuntimeError : public Exception
{
public:
    using Exception::Exception;
};

class InvalidArgument : public Exception
{
public:
    using Exception::Exception;
};
