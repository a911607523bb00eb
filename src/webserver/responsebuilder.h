/*
 * Assembles a reply in steps: status, headers and body collect in one response, which response()
 * copies out and clear() resets.
 */
#pragma once

#include "httptypes.h"

namespace Http
{
    class ResponseBuilder
    {
    public:
        void status(uint code = 200, const QString &text = QStringLiteral("OK"));
        void setHeader(const Header &header);
        void appendContent(const QByteArray &data, const QString &contentType);
        void appendContent(const QString &data, const QString &contentType);
        void clear();
        Response response() const;

    private:
        Response m_response;
    };
}
