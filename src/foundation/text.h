#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Utils
{
    // Natural order: digit runs compare as numbers (a longer run is the
    // greater one, so leading zeros count), everything else by UTF-16 unit.
    int numericAwareCompare(QStringView left, QStringView right, Qt::CaseSensitivity cs);
    // Case-insensitive natural order with a case-sensitive tie-break, so the
    // order is total and stable for names that differ only in case.
    bool numericAwareLess(QStringView left, QStringView right);
}

namespace Utils::Text
{
    std::optional<bool> boolFromText(const QString &text);
    std::optional<int> intFromText(const QString &text);
    std::optional<double> doubleFromText(const QString &text);

    // Rounds down (never up) before formatting with the default locale.
    QString formatDecimal(double number, int precision);

    // Unanchored glob-to-regex conversion, the same on every Qt version.
    QString wildcardAsRegex(QStringView wildcard);

    // Splits at spaces outside double quotes; the quotes stay in the pieces.
    QStringList splitCommandLine(QStringView command);

    // Text from outside (user names, headers, paths) made fit for a log line:
    // backslashes and control characters escaped, so it can never start a line
    // of its own, and cut after 256 characters with an ellipsis.
    QString forLog(QStringView text);
}
