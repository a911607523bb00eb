#pragma once

#include <QByteArray>
#include <QString>

#include "httptypes.h"

namespace Http
{
    class RequestParser
    {
    public:
        enum class ParseStatus
        {
            Complete,
            Incomplete,
            BadRequest
        };

        struct ParseResult
        {
            ParseStatus status = ParseStatus::Incomplete;
            Request request;
            qint64 bytesConsumed = 0;
        };

        static ParseResult parse(const QByteArray &data);

    private:
        RequestParser() = default;

        ParseResult doParse(const QByteArray &data);
        bool parseStartLineAndHeaders(const QString &data);
        bool parseRequestLine(const QString &line);
        bool parsePostMessage(const QByteArray &data);
        bool parseFormData(const QByteArray &data);

        Request m_request;
    };
}
