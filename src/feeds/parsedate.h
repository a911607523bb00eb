#pragma once

#include <QDateTime>

class QString;

namespace RSS::Private
{
    // An RSS "pubDate": RFC 2822 with its obsolete forms, or the fixed form
    // "Tue Jun 10 04:00:00 2003". Gives UTC, the current local time when the
    // text is unusable, or an invalid date-time for an unknown zone.
    QDateTime parseDate(const QString &string);

    // The stored form: "dd MMM yyyy hh:mm:ss " in English and the offset as
    // +hhmm; empty for an invalid date-time.
    QString formatDate(const QDateTime &dateTime);
}
