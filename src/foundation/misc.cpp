/*
 * Turns sizes, durations, locale codes and library versions into text for display. formatSize
 * scales a byte count and leaves the precision to sizeUnitDecimals and the label to sizeUnitName.
 * formatDuration shows at most the two largest units, and nativeLanguageName chooses by language
 * and, for a few, by territory. The version texts are built on first use and then kept, while
 * translated texts are looked up at each call.
 */
#include "misc.h"

#include <boost/version.hpp>
#include <libtorrent/version.hpp>
#include <openssl/crypto.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include "global.h"
#include "text.h"

namespace
{
    // The last unit formatSize may reach. Its cast from index to unit relies on SizeUnit counting
    // up by one from Byte at 0.
    const int MAX_UNIT_INDEX = static_cast<int>(Utils::Misc::SizeUnit::ExbiByte);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // One name for both Qt APIs, so that the comparisons with QLocale::China, QLocale::Brazil and
    // others below compile with either return type.
    QLocale::Territory territoryOf(const QLocale &locale)
    {
        return locale.territory();
    }
#else
    QLocale::Country territoryOf(const QLocale &locale)
    {
        return locale.country();
    }
#endif
}

// Context, source text and the third argument together form the key of a translation; changing one
// of them in the code alone loses the translated text.
QString Utils::Misc::sizeUnitName(const SizeUnit unit, const bool isSpeed)
{
    QString name;
    switch (unit)
    {
    case SizeUnit::Byte:
        name = QCoreApplication::translate("misc", "B", "bytes");
        break;
    case SizeUnit::KibiByte:
        name = QCoreApplication::translate("misc", "KiB", "kibibytes (1024 bytes)");
        break;
    case SizeUnit::MebiByte:
        name = QCoreApplication::translate("misc", "MiB", "mebibytes (1024 kibibytes)");
        break;
    case SizeUnit::GibiByte:
        name = QCoreApplication::translate("misc", "GiB", "gibibytes (1024 mibibytes)");
        break;
    case SizeUnit::TebiByte:
        name = QCoreApplication::translate("misc", "TiB", "tebibytes (1024 gibibytes)");
        break;
    case SizeUnit::PebiByte:
        name = QCoreApplication::translate("misc", "PiB", "pebibytes (1024 tebibytes)");
        break;
    case SizeUnit::ExbiByte:
        name = QCoreApplication::translate("misc", "EiB", "exbibytes (1024 pebibytes)");
        break;
    }
    // The suffix is translated separately and joined on, so "KiB" becomes "KiB/s" without a second
    // set of unit names.
    if (isSpeed)
        name += QCoreApplication::translate("misc", "/s", "per second");
    return name;
}

// Larger units get more decimals, because one step of the last digit stands for more bytes; TiB
// and above share the default of 3.
int Utils::Misc::sizeUnitDecimals(const SizeUnit unit)
{
    switch (unit)
    {
    case SizeUnit::Byte:
        return 0;
    case SizeUnit::KibiByte:
    case SizeUnit::MebiByte:
        return 1;
    case SizeUnit::GibiByte:
        return 2;
    default:
        return 3;
    }
}

QString Utils::Misc::formatSize(const qint64 bytes, const bool isSpeed)
{
    // Negative sizes stand for unknown, and no unit is added.
    if (bytes < 0)
        return QCoreApplication::translate("misc", "Unknown", "Unknown (size)");

    auto value = static_cast<double>(bytes);
    int unitIndex = 0;
    // 1023 stays in bytes, 1024 becomes 1 KiB. 1536 is divided once to 1.5 with index 1, so it is
    // shown in KiB with one decimal. The index limit keeps the cast below within the enum.
    while ((value >= 1024.0) && (unitIndex < MAX_UNIT_INDEX))
    {
        value /= 1024.0;
        ++unitIndex;
    }

    const auto unit = static_cast<SizeUnit>(unitIndex);
    return Utils::Text::formatDecimal(value, sizeUnitDecimals(unit)) + u' ' + sizeUnitName(unit, isSpeed);
}

QString Utils::Misc::formatDuration(const qint64 seconds, const qint64 maxCap)
{
    // A negative maxCap switches the limit off. Otherwise the limit itself already gives the
    // infinity sign, so a cap of 0 gives it for every duration.
    if ((seconds < 0) || ((maxCap >= 0) && (seconds >= maxCap)))
        return QString::fromUtf8("\u221E");
    if (seconds == 0)
        return u"0"_qs;
    // 1 to 59 seconds would come out as 0 minutes below, so they get a text of their own.
    if (seconds < 60)
        return QCoreApplication::translate("misc", "< 1m", "< 1 minute");

    // Each division drops the remainder: 119 seconds show as 1m.
    qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QCoreApplication::translate("misc", "%1m", "e.g: 10minutes").arg(minutes);

    qint64 hours = minutes / 60;
    if (hours < 24)
    {
        // Only what exceeds the full hours is kept: 3725 seconds are 62 minutes, giving 1h 2m.
        minutes -= hours * 60;
        return QCoreApplication::translate("misc", "%1h %2m", "e.g: 3hours 5minutes").arg(hours).arg(minutes);
    }

    qint64 days = hours / 24;
    if (days < 365)
    {
        // 200000 seconds are 55 full hours, giving 2d 7h; the minutes are no longer shown.
        hours -= days * 24;
        return QCoreApplication::translate("misc", "%1d %2h", "e.g: 2days 10hours").arg(days).arg(hours);
    }

    // A year counts as 365 days without leap days: 400 days give 1y 35d.
    const qint64 years = days / 365;
    days -= years * 365;
    return QCoreApplication::translate("misc", "%1y %2d", "e.g: 2years 10days").arg(years).arg(days);
}

QString Utils::Misc::nativeLanguageName(const QString &localeText)
{
    // These two are decided by the start of the text, before QLocale is asked. Plain "lt" does not
    // match "ltg" and goes on to Lithuanian below.
    if (localeText.startsWith(u"eo", Qt::CaseInsensitive))
        return u"Esperanto"_qs;
    if (localeText.startsWith(u"ltg", Qt::CaseInsensitive))
        return QString::fromUtf8("Latgal\u012B\u0161u vol\u016Bda");

    // From here on the parsed language decides, so codes that differ only in territory share a
    // name unless their case looks at territoryOf.
    const QLocale locale {localeText};
    switch (locale.language())
    {
    case QLocale::Arabic: return QString::fromUtf8("عربي");
    case QLocale::Armenian: return QString::fromUtf8("Հայերեն");
    case QLocale::Azerbaijani: return QString::fromUtf8("Azərbaycan dili");
    case QLocale::Basque: return QString::fromUtf8("Euskara");
    case QLocale::Belarusian: return QString::fromUtf8("Беларуская");
    case QLocale::Bulgarian: return QString::fromUtf8("Български");
    case QLocale::Catalan: return QString::fromUtf8("Català");
    case QLocale::Chinese:
        switch (territoryOf(locale))
        {
        case QLocale::China: return QString::fromUtf8("简体中文");
        case QLocale::HongKong: return QString::fromUtf8("香港正體字");
        // Any other territory, such as Taiwan in "zh_TW", gets the name in traditional characters.
        default: return QString::fromUtf8("正體中文");
        }
    case QLocale::Croatian: return QString::fromUtf8("Hrvatski");
    case QLocale::Czech: return QString::fromUtf8("Čeština");
    case QLocale::Danish: return QString::fromUtf8("Dansk");
    case QLocale::Dutch: return QString::fromUtf8("Nederlands");
    case QLocale::English:
        switch (territoryOf(locale))
        {
        case QLocale::Australia: return QString::fromUtf8("English (Australia)");
        case QLocale::UnitedKingdom: return QString::fromUtf8("English (United Kingdom)");
        default: return QString::fromUtf8("English");
        }
    case QLocale::Estonian: return QString::fromUtf8("Eesti, eesti keel");
    case QLocale::Finnish: return QString::fromUtf8("Suomi");
    case QLocale::French: return QString::fromUtf8("Français");
    case QLocale::Galician: return QString::fromUtf8("Galego");
    case QLocale::Georgian: return QString::fromUtf8("ქართული");
    case QLocale::German: return QString::fromUtf8("Deutsch");
    case QLocale::Greek: return QString::fromUtf8("Ελληνικά");
    case QLocale::Hebrew: return QString::fromUtf8("עברית");
    case QLocale::Hindi: return QString::fromUtf8("हिन्दी, हिंदी");
    case QLocale::Hungarian: return QString::fromUtf8("Magyar");
    case QLocale::Icelandic: return QString::fromUtf8("Íslenska");
    case QLocale::Indonesian: return QString::fromUtf8("Bahasa Indonesia");
    case QLocale::Italian: return QString::fromUtf8("Italiano");
    case QLocale::Japanese: return QString::fromUtf8("日本語");
    case QLocale::Korean: return QString::fromUtf8("한국어");
    case QLocale::Latvian: return QString::fromUtf8("Latviešu valoda");
    case QLocale::Lithuanian: return QString::fromUtf8("Lietuvių");
    case QLocale::Malay: return QString::fromUtf8("بهاس ملايو");
    case QLocale::Mongolian: return QString::fromUtf8("Монгол хэл");
    case QLocale::NorwegianBokmal: return QString::fromUtf8("Norsk");
    case QLocale::Occitan: return QString::fromUtf8("lenga d'òc");
    case QLocale::Persian: return QString::fromUtf8("فارسی");
    case QLocale::Polish: return QString::fromUtf8("Polski");
    case QLocale::Portuguese:
        // Only Brazil has a name of its own; Portugal and other territories share the general one.
        if (territoryOf(locale) == QLocale::Brazil)
            return QString::fromUtf8("Português brasileiro");
        return QString::fromUtf8("Português");
    case QLocale::Romanian: return QString::fromUtf8("Română");
    case QLocale::Russian: return QString::fromUtf8("Русский");
    case QLocale::Serbian: return QString::fromUtf8("Српски");
    case QLocale::Slovak: return QString::fromUtf8("Slovenčina");
    case QLocale::Slovenian: return QString::fromUtf8("Slovenščina");
    case QLocale::Spanish: return QString::fromUtf8("Español");
    case QLocale::Swedish: return QString::fromUtf8("Svenska");
    case QLocale::Thai: return QString::fromUtf8("ไทย");
    case QLocale::Turkish: return QString::fromUtf8("Türkçe");
    case QLocale::Ukrainian: return QString::fromUtf8("Українська");
    // The string ends in U+200E, an invisible left-to-right mark, so it is one character longer
    // than it looks.
    case QLocale::Uzbek: return QString::fromUtf8("أۇزبېك\u200E");
    case QLocale::Vietnamese: return QString::fromUtf8("Tiếng Việt");
    default:
        {
            // A language without a case above still gets a usable name, in English, and leaves a
            // warning in the log output.
            const QString englishName = QLocale::languageToString(locale.language());
            qWarning("Unrecognized language name: %s", qUtf8Printable(englishName));
            return englishName;
        }
    }
}

QString Utils::Misc::libtorrentVersionText()
{
    // Asks the library in use at run time, not the headers, and converts the text once.
    static const QString version = QString::fromLatin1(lt::version());
    return version;
}

QString Utils::Misc::zlibVersionText()
{
    static const QString version = QString::fromLatin1(zlibVersion());
    return version;
}

// The second word of the text is taken; value(1) gives an empty string instead of failing if there
// is none.
QString Utils::Misc::opensslVersionText()
{
    // "OpenSSL 3.0.11 19 Sep 2023": keep the bare number.
    static const QString version = QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION))
        .split(u' ', Qt::SkipEmptyParts).value(1);
    return version;
}

QString Utils::Misc::boostVersionText()
{
    // BOOST_VERSION is fixed at compile time and packs three numbers into one: 102304 would split
    // into 1, 23 and 4.
    static const QString version = u"%1.%2.%3"_qs
        .arg(QString::number(BOOST_VERSION / 100000)
            , QString::number((BOOST_VERSION / 100) % 1000)
            , QString::number(BOOST_VERSION % 100));
    return version;
}
