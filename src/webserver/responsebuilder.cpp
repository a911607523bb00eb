/*
 * Fills one stored response step by step and hands out copies of it; body bytes accumulate until
 * clear() resets status, headers and content together.
 */
#include "responsebuilder.h"

using namespace Http;

void ResponseBuilder::status(const uint code, const QString &text)
{
    m_response.statusCode = code;
    m_response.statusText = text;
}

void ResponseBuilder::setHeader(const Header &header)
{
    m_response.headers.insert(header.name, header.value);
}

void ResponseBuilder::appendContent(const QByteArray &data, const QString &contentType)
{
    // The first append settles the content type: a later one with another type adds its bytes but
    // leaves the header.
    if (!m_response.headers.contains(HEADER_CONTENT_TYPE))
        m_response.headers.insert(HEADER_CONTENT_TYPE, contentType);
    m_response.content.append(data);
}

void ResponseBuilder::appendContent(const QString &data, const QString &contentType)
{
    appendContent(data.toUtf8(), contentType);
}

void ResponseBuilder::clear()
{
    m_response = Response();
}

Response ResponseBuilder::response() const
{
    return m_response;
}
