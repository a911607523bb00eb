/*
 * Converts feed date text to a UTC date-time and a date-time to the text kept in article files.
 * Parsing tries two anchored patterns, collects the pieces as text, then turns them into numbers,
 * applies the zone and checks the outcome. Failures differ on purpose: unusable text gives the
 * current time, while an unusable zone gives an invalid date-time. The zone is judged before the
 * date, so text with both faults comes out invalid.
 */
#include "parsedate.h"

#include <cstdlib>
#include <optional>

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "foundation/global.h"

namespace
{
    // The position plus one is the month number. The names are fixed English and compared with
    // case, independent of the system locale.
    const QStringList MONTHS = {u"Jan"_qs, u"Feb"_qs, u"Mar"_qs, u"Apr"_qs, u"May"_qs, u"Jun"_qs,
                                u"Jul"_qs, u"Aug"_qs, u"Sep"_qs, u"Oct"_qs, u"Nov"_qs, u"Dec"_qs};

    // Offset east of UTC in seconds; an unknown name of ASCII letters
    // counts as UTC, anything else has no offset at all.
    std::optional<int> namedZoneOffset(const QString &zone)
    {
        if ((zone == u"UT") || (zone == u"GMT"))
            return 0;
        if (zone == u"EDT")
            return -4 * 3600;
        if ((zone == u"EST") || (zone == u"CDT"))
            return -5 * 3600;
        if ((zone == u"CST") || (zone == u"MDT"))
            return -6 * 3600;
        if ((zone == u"MST") || (zone == u"PDT"))
            return -7 * 3600;
        if (zone == u"PST")
            return -8 * 3600;

        // "Z" or "CET" passes the loop and counts as UTC, while "GMT+1" has other characters and
        // yields no offset. The zone is never empty here, as the pattern demands at least one
        // character.
        for (const QChar c : zone)
        {
            const char16_t u = c.unicode();
            if (!(((u >= u'A') && (u <= u'Z')) || ((u >= u'a') && (u <= u'z'))))
                return std::nullopt;
        }
        return 0;
    }
}

QDateTime RSS::Private::parseDate(const QString &string)
{
    // Both patterns are anchored at each end, so surrounding whitespace would stop them from
    // matching.
    const QString text = string.trimmed();
    if (text.isEmpty())
        return QDateTime::currentDateTime();

    // Compiling the patterns costs far more than matching them: one set per
    // thread keeps the function reentrant without sharing anything.
    thread_local const QRegularExpression rfc2822Regex {
        u"^(?:([A-Z][a-z]+),\\s*)?(\\d{1,2})(\\s+|-)([^-\\s]+)(\\s+|-)(\\d{2,4})\\s+(\\d\\d):(\\d\\d)(?::(\\d\\d))?\\s+(\\S+)$"_qs};
    thread_local const QRegularExpression asctimeRegex {
        u"^([A-Z][a-z]+)\\s+(\\S+)\\s+(\\d\\d)\\s+(\\d\\d):(\\d\\d):(\\d\\d)\\s+(\\d\\d\\d\\d)$"_qs};

    QString dayText, monthText, yearText, hourText, minuteText, secondText, zoneText;
    bool hasZone = false;
    if (const QRegularExpressionMatch match = rfc2822Regex.match(text); match.hasMatch())
    {
        // The separators must agree: "10-Jun-2003" and "10 Jun 2003" pass, "10-Jun 2003" does not.
        // Only dash or no dash is compared, so the amount of whitespace may differ. The weekday is
        // matched but not checked against the date.
        const bool firstIsDash = (match.captured(3) == u"-");
        const bool secondIsDash = (match.captured(5) == u"-");
        if (firstIsDash != secondIsDash)
            return QDateTime::currentDateTime();

        dayText = match.captured(2);
        monthText = match.captured(4);
        yearText = match.captured(6);
        hourText = match.captured(7);
        minuteText = match.captured(8);
        secondText = match.captured(9);
        zoneText = match.captured(10);
        hasZone = true;
    }
    else if (const QRegularExpressionMatch match = asctimeRegex.match(text); match.hasMatch())
    {
        // This form puts the month before the day and carries no zone; hasZone stays false and the
        // time is taken as UTC.
        monthText = match.captured(2);
        dayText = match.captured(3);
        hourText = match.captured(4);
        minuteText = match.captured(5);
        secondText = match.captured(6);
        yearText = match.captured(7);
    }
    else
    {
        return QDateTime::currentDateTime();
    }

    bool ok = false;
    const int day = dayText.toInt(&ok);
    if (!ok)
        return QDateTime::currentDateTime();
    int year = yearText.toInt(&ok);
    if (!ok)
        return QDateTime::currentDateTime();
    const int hour = hourText.toInt(&ok);
    if (!ok)
        return QDateTime::currentDateTime();
    const int minute = minuteText.toInt(&ok);
    if (!ok)
        return QDateTime::currentDateTime();

    // Seconds are optional in the first form: "04:00" means 04:00:00.
    int second = 0;
    if (!secondText.isEmpty())
    {
        second = secondText.toInt(&ok);
        if (!ok)
            return QDateTime::currentDateTime();
    }
    // QTime accepts seconds up to 59 only, so 60 is lowered here and its position checked at the
    // end. 18:59:60 EST gives 68400 + 18000 = 86400, a whole day, and passes as 23:59:59 UTC;
    // 12:00:60 UTC gives 43260 and is refused.
    const bool leapSecond = (second == 60);
    if (leapSecond)
        second = 59;

    const int month = MONTHS.indexOf(monthText);

    // The number of digits decides, not the value: "03" is 2003, "49" is 2049, "50" is 1950 and
    // "103" is 2003, while "0003" stays year 3.
    if (yearText.size() < 4)
    {
        if ((yearText.size() == 2) && (year <= 49))
            year += 2000;
        else
            year += 1900;
    }

    int offset = 0;
    if (hasZone)
    {
        thread_local const QRegularExpression numericZoneRegex {u"^([+-])(\\d\\d)(\\d\\d)$"_qs};
        if (const QRegularExpressionMatch match = numericZoneRegex.match(zoneText); match.hasMatch())
        {
            const int zoneHours = match.captured(2).toInt();
            const int zoneMinutes = match.captured(3).toInt();
            // "+0575" has no valid minutes and is treated like an unknown zone.
            if (zoneMinutes > 59)
                return {};
            offset = (zoneHours * 3600) + (zoneMinutes * 60);
            if (match.captured(1) == u"-")
                offset = -offset;
        }
        else
        {
            const std::optional<int> named = namedZoneOffset(zoneText);
            if (!named)
                return {};
            offset = *named;
        }
    }

    // An unknown month has index -1 and becomes an invalid date, so the one check below also
    // covers days such as 30 February.
    const QDate date = (month >= 0) ? QDate(year, (month + 1), day) : QDate();
    if (!date.isValid())
        return QDateTime::currentDateTime();

    const QTime time {hour, minute, second};
    if (!time.isValid())
        return QDateTime::currentDateTime();

    // The local digits are first taken as UTC, then the offset is subtracted: 04:00 at -0400 has
    // offset -14400, so 14400 seconds are added and 08:00 UTC results.
    QDateTime result {date, time, Qt::UTC};
    if (offset != 0)
        result = result.addSecs(-offset);
    if (!result.isValid())
        return QDateTime::currentDateTime();

    // A leap second is only ever inserted at 23:59:60 UTC.
    if (leapSecond && ((((hour * 3600) + (minute * 60) + 60 - offset) % 86400) != 0))
        return QDateTime::currentDateTime();

    return result;
}

QString RSS::Private::formatDate(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};

    const int offset = dateTime.offsetFromUtc();
    // The sign is written once in front, so hours and minutes must come from the absolute value:
    // -19800 gives 5 and 30, hence "-0530".
    const int absOffset = std::abs(offset);
    const QString zone = QString::fromLatin1("%1%2%3")
            .arg(QChar((offset < 0) ? u'-' : u'+'))
            .arg((absOffset / 3600), 2, 10, QChar(u'0'))
            .arg(((absOffset % 3600) / 60), 2, 10, QChar(u'0'));
    // The C locale keeps month names English on every system, which the RFC 2822 reader of the
    // article file relies on.
    return QLocale::c().toString(dateTime, u"dd MMM yyyy hh:mm:ss "_qs) + zone;
}
