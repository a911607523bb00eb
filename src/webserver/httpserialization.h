#pragma once

#include <QByteArray>
#include <QString>

#include "httptypes.h"

namespace Http
{
    QString httpDate();
    void compressContent(Response &response);
    QByteArray toByteArray(Response response);
    // A reply to HEAD carries the headers of the full reply (its length included) but no body.
    QByteArray toByteArray(Response response, bool includeContent);
    // The status line and headers of what toByteArray writes, the content
    // compressed in place first: a large content can then be sent after
    // its head without being copied behind it.
    QByteArray headOf(Response &response);
}
