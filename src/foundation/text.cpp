/*
 * String helpers that share no state: natural-order comparison, parsing that returns an empty
 * optional on failure, decimal formatting, glob conversion, command-line splitting and escaping
 * for logs. The comparison walks both strings in step and takes digit runs as units, with
 * numericAwareLess running it a second time to break ties. The glob converter, the splitter and
 * the escaper read their input once from left to right and build the output as they go.
 */
#include "text.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "global.h"

namespace
{
    bool isDigit(const QChar c)
    {
        if ((c >= u'0') && (c <= u'9'))
            return true;
        // Digits outside the basic plane come as surrogate pairs, whose halves have another
        // category, so they do not count as digits.
        return (c.unicode() > 127) && (c.category() == QChar::Number_DecimalDigit);
    }

    qsizetype digitRunEnd(const QStringView text, qsizetype pos)
    {
        while ((pos < text.size()) && isDigit(text[pos]))
            ++pos;
        return pos;
    }
}

int Utils::numericAwareCompare(const QStringView left, const QStringView right, const Qt::CaseSensitivity cs)
{
    // Both positions stay equal: they advance by one together or by digit runs of the same length.
    // So the size difference has the right sign once a string is used up: "ab" against "abc" gives
    // 2 - 3 = -1.
    qsizetype posL = 0;
    qsizetype posR = 0;
    while (true)
    {
        if ((posL >= left.size()) || (posR >= right.size()))
            return static_cast<int>(left.size() - right.size());

        QChar l = left[posL];
        QChar r = right[posR];
        if (cs == Qt::CaseInsensitive)
        {
            l = l.toLower();
            r = r.toLower();
        }

        const bool lDigit = isDigit(l);
        const bool rDigit = isDigit(r);
        if ((l == r) && !lDigit)
        {
            ++posL;
            ++posR;
            continue;
        }

        if (lDigit && rDigit)
        {
            const qsizetype endL = digitRunEnd(left, posL);
            const qsizetype endR = digitRunEnd(right, posR);
            const qsizetype lenL = endL - posL;
            const qsizetype lenR = endR - posR;
            // "file9" against "file10" gives 1 - 2 = -1 without converting to a number, so a long
            // run cannot overflow.
            if (lenL != lenR)
                return static_cast<int>(lenL - lenR);

            for (qsizetype i = 0; i < lenL; ++i)
            {
                const QChar dl = left[posL + i];
                const QChar dr = right[posR + i];
                if (dl != dr)
                    return dl.unicode() - dr.unicode();
            }
            posL = endL;
            posR = endR;
            continue;
        }

        return l.unicode() - r.unicode();
    }
}

bool Utils::numericAwareLess(const QStringView left, const QStringView right)
{
    // "A" and "a" tie in this pass; the second gives 65 - 97 = -32, so "A" sorts first.
    int result = numericAwareCompare(left, right, Qt::CaseInsensitive);
    if (result == 0)
        result = numericAwareCompare(left, right, Qt::CaseSensitive);
    return result < 0;
}

std::optional<bool> Utils::Text::boolFromText(const QString &text)
{
    if (text.compare(u"true"_qs, Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false"_qs, Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<int> Utils::Text::intFromText(const QString &text)
{
    bool ok = false;
    // Text that is empty, not decimal or out of range for int clears ok, which keeps a parsed 0
    // distinct from a failure.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> Utils::Text::doubleFromText(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString Utils::Text::formatDecimal(const double number, const int precision)
{
    // 2.789 with precision 2 scales to 278.9, floors to 278 and prints as 2.78. Flooring goes
    // toward minus infinity, so -1.234 becomes -124 and prints as -1.24.
    const double factor = std::pow(10.0, precision);
    double scaled = number * factor;
    // Beyond 2^52 a double holds no fraction that flooring could drop.
    if (std::abs(scaled) < 4503599627370496.0)
        scaled = std::floor(scaled);
    return QLocale().toString((scaled / factor), 'f', precision);
}

QString Utils::Text::wildcardAsRegex(const QStringView wildcard)
{
    // Mirrors the toolkit's file-name glob conversion, minus the anchors
    // that Qt 5.15 cannot leave out.
    const qsizetype length = wildcard.size();
    QString rx;
    rx.reserve(length + (length / 16));

    qsizetype i = 0;
    while (i < length)
    {
        const QChar c = wildcard[i++];
        switch (c.unicode())
        {
        case u'*':
            rx += u"[^/]*";
            break;
        case u'?':
            rx += u"[^/]";
            break;
        case u'\\':
        case u'$':
        case u'(':
        case u')':
        case u'+':
        case u'.':
        case u'^':
        case u'{':
        case u'|':
        case u'}':
            rx += u'\\';
            rx += c;
            break;
        case u'[':
            rx += c;
            if (i < length)
            {
                if (wildcard[i] == u'!')
                {
                    rx += u'^';
                    ++i;
                }
                // A ']' right after "[" or "[!" is a member of the class, so it is copied before
                // the search for the closing one.
                if ((i < length) && (wildcard[i] == u']'))
                    rx += wildcard[i++];
                // The loop stops at the closing ']' without consuming it; the outer loop then
                // copies it through its default case.
                while ((i < length) && (wildcard[i] != u']'))
                {
                    // A '/' cannot be part of a file-name character class.
                    if (wildcard[i] == u'/')
                        return rx;
                    if (wildcard[i] == u'\\')
                        rx += u'\\';
                    rx += wildcard[i++];
                }
            }
            break;
        default:
            rx += c;
            break;
        }
    }
    return rx;
}

QStringList Utils::Text::splitCommandLine(const QStringView command)
{
    QStringList result;
    QString piece;
    bool inQuotes = false;
    for (const QChar c : command)
    {
        if (c == u'"')
        {
            // A quote does not end the piece, and one left open keeps the rest of the text in a
            // single piece.
            inQuotes = !inQuotes;
            piece += c;
        }
        else if ((c == u' ') && !inQuotes)
        {
            // Leading and repeated spaces find piece empty here and add nothing to the result.
            if (!piece.isEmpty())
            {
                result.append(piece);
                piece.clear();
            }
        }
        else
        {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        result.append(piece);
    return result;
}

QString Utils::Text::forLog(const QStringView text)
{
    const qsizetype maxLength = 256;

    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxLength) + 1);
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        QString piece;
        // Newline, return and tab must be tested before the category check: they are control
        // characters too and would come out as \x{a} and the like.
        if (c == u'\\')
            piece = u"\\\\"_qs;
        else if (c == u'\n')
            piece = u"\\n"_qs;
        else if (c == u'\r')
            piece = u"\\r"_qs;
        else if (c == u'\t')
            piece = u"\\t"_qs;
        else if ((c.category() == QChar::Other_Control) || (c.category() == QChar::Separator_Line)
            || (c.category() == QChar::Separator_Paragraph))
            piece = u"\\x{%1}"_qs.arg(c.unicode(), 0, 16);
        else if (c.isHighSurrogate() && ((i + 1) < text.size()) && text[i + 1].isLowSurrogate())
            piece = text.mid(i++, 2).toString();
        else
            piece = c;

        // an escape or a surrogate pair is never split
        if ((out.size() + piece.size()) > maxLength)
        {
            // The limit counts escaped text: after 254 characters a six-character escape such as
            // \x{1b} would make 260, so the ellipsis takes its place.
            out.append(QChar(0x2026));
            return out;
        }
        out.append(piece);
    }
    return out;
}
