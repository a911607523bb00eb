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
            BadRequest,
            // a framing the server does not speak ("transfer-encoding")
            NotImplemented
        };

        struct ParseResult
        {
            ParseStatus status = ParseStatus::Incomplete;
            // Complete: the whole request. Incomplete with a whole head: the
            // head alone, so the connection can judge the announced body.
            Request request;
            qint64 bytesConsumed = 0;
            // the announced body length, known once the head is whole
            qint64 contentLength = -1;
        };

        static ParseResult parse(const QByteArray &data);

    private:
        RequestParser() = default;

        ParseResult doParse(const QByteArray &data);
        bool parseStartLineAndHeaders(const QString &data, bool *hasTransferEncoding);
        bool parseRequestLine(const QString &line);
        bool parsePostMessage(const QByteArray &data);
        bool parseFormData(const QByteArray &data);

        Request m_request;
    };
}
