/*
 * Keeps one IP geolocation database in memory, finds country codes in it and turns codes into
 * translated country names. Turning the feature on loads the saved file; if that fails, or the
 * file was built in an earlier month, a download follows. The downloaded data is unpacked, parsed
 * and compared with the current database before it takes its place and is written to the profile
 * folder. These steps share m_geoIPDatabase, m_download and m_clock, and report to the log rather
 * than to a caller. createInstance has to run before instance returns an object.
 */
#include "geoipmanager.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QLocale>
#include <QUrl>

#include <iterator>

#include "foundation/compression.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "downloadmanager.h"
#include "geoipdatabase.h"

namespace
{
    // Must stay equal to the context in the QT_TRANSLATE_NOOP entries below: the macro only marks
    // a text for the translation tools, and translate finds the translation by context and source
    // text together.
    const char CONTEXT[] = "Net::GeoIPManager";

    // Translated once: a translator installed later changes the fallback
    // only.
    QHash<QString, QString> buildCountryNames()
    {
        // The names are the source texts of the translations, so a changed spelling here needs the
        // same change in the translation files; without a match translate returns the English text
        // itself.
        const struct
        {
            const char *code;
            const char *name;
        } countries[] = {
            {"AD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Andorra")},
            {"AE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "United Arab Emirates")},
            {"AF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Afghanistan")},
            {"AG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Antigua and Barbuda")},
            {"AI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Anguilla")},
            {"AL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Albania")},
            {"AM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Armenia")},
            {"AO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Angola")},
            {"AQ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Antarctica")},
            {"AR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Argentina")},
            {"AS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "American Samoa")},
            {"AT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Austria")},
            {"AU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Australia")},
            {"AW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Aruba")},
            {"AX", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Aland Islands")},
            {"AZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Azerbaijan")},
            {"BA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bosnia and Herzegovina")},
            {"BB", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Barbados")},
            {"BD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bangladesh")},
            {"BE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Belgium")},
            {"BF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Burkina Faso")},
            {"BG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bulgaria")},
            {"BH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bahrain")},
            {"BI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Burundi")},
            {"BJ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Benin")},
            {"BL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Barthelemy")},
            {"BM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bermuda")},
            {"BN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Brunei Darussalam")},
            {"BO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bolivia, Plurinational State of")},
            {"BQ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bonaire, Sint Eustatius and Saba")},
            {"BR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Brazil")},
            {"BS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bahamas")},
            {"BT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bhutan")},
            {"BV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Bouvet Island")},
            {"BW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Botswana")},
            {"BY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Belarus")},
            {"BZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Belize")},
            {"CA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Canada")},
            {"CC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cocos (Keeling) Islands")},
            {"CD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Congo, The Democratic Republic of the")},
            {"CF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Central African Republic")},
            {"CG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Congo")},
            {"CH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Switzerland")},
            {"CI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cote d'Ivoire")},
            {"CK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cook Islands")},
            {"CL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Chile")},
            {"CM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cameroon")},
            {"CN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "China")},
            {"CO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Colombia")},
            {"CR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Costa Rica")},
            {"CU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cuba")},
            {"CV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cape Verde")},
            {"CW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Curacao")},
            {"CX", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Christmas Island")},
            {"CY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cyprus")},
            {"CZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Czech Republic")},
            {"DE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Germany")},
            {"DJ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Djibouti")},
            {"DK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Denmark")},
            {"DM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Dominica")},
            {"DO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Dominican Republic")},
            {"DZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Algeria")},
            {"EC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Ecuador")},
            {"EE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Estonia")},
            {"EG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Egypt")},
            {"EH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Western Sahara")},
            {"ER", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Eritrea")},
            {"ES", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Spain")},
            {"ET", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Ethiopia")},
            {"FI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Finland")},
            {"FJ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Fiji")},
            {"FK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Falkland Islands (Malvinas)")},
            {"FM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Micronesia, Federated States of")},
            {"FO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Faroe Islands")},
            {"FR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "France")},
            {"GA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Gabon")},
            {"GB", QT_TRANSLATE_NOOP("Net::GeoIPManager", "United Kingdom")},
            {"GD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Grenada")},
            {"GE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Georgia")},
            {"GF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "French Guiana")},
            {"GG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guernsey")},
            {"GH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Ghana")},
            {"GI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Gibraltar")},
            {"GL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Greenland")},
            {"GM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Gambia")},
            {"GN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guinea")},
            {"GP", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guadeloupe")},
            {"GQ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Equatorial Guinea")},
            {"GR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Greece")},
            {"GS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "South Georgia and the South Sandwich Islands")},
            {"GT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guatemala")},
            {"GU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guam")},
            {"GW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guinea-Bissau")},
            {"GY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Guyana")},
            {"HK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Hong Kong")},
            {"HM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Heard Island and McDonald Islands")},
            {"HN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Honduras")},
            {"HR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Croatia")},
            {"HT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Haiti")},
            {"HU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Hungary")},
            {"ID", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Indonesia")},
            {"IE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Ireland")},
            {"IL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Israel")},
            {"IM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Isle of Man")},
            {"IN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "India")},
            {"IO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "British Indian Ocean Territory")},
            {"IQ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Iraq")},
            {"IR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Iran, Islamic Republic of")},
            {"IS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Iceland")},
            {"IT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Italy")},
            {"JE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Jersey")},
            {"JM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Jamaica")},
            {"JO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Jordan")},
            {"JP", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Japan")},
            {"KE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Kenya")},
            {"KG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Kyrgyzstan")},
            {"KH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cambodia")},
            {"KI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Kiribati")},
            {"KM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Comoros")},
            {"KN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Kitts and Nevis")},
            {"KP", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Korea, Democratic People's Republic of")},
            {"KR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Korea, Republic of")},
            {"KW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Kuwait")},
            {"KY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Cayman Islands")},
            {"KZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Kazakhstan")},
            {"LA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Lao People's Democratic Republic")},
            {"LB", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Lebanon")},
            {"LC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Lucia")},
            {"LI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Liechtenstein")},
            {"LK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sri Lanka")},
            {"LR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Liberia")},
            {"LS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Lesotho")},
            {"LT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Lithuania")},
            {"LU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Luxembourg")},
            {"LV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Latvia")},
            {"LY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Libya")},
            {"MA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Morocco")},
            {"MC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Monaco")},
            {"MD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Moldova, Republic of")},
            {"ME", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Montenegro")},
            {"MF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Martin (French part)")},
            {"MG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Madagascar")},
            {"MH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Marshall Islands")},
            {"MK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Macedonia, The Former Yugoslav Republic of")},
            {"ML", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mali")},
            {"MM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Myanmar")},
            {"MN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mongolia")},
            {"MO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Macao")},
            {"MP", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Northern Mariana Islands")},
            {"MQ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Martinique")},
            {"MR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mauritania")},
            {"MS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Montserrat")},
            {"MT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Malta")},
            {"MU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mauritius")},
            {"MV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Maldives")},
            {"MW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Malawi")},
            {"MX", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mexico")},
            {"MY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Malaysia")},
            {"MZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mozambique")},
            {"NA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Namibia")},
            {"NC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "New Caledonia")},
            {"NE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Niger")},
            {"NF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Norfolk Island")},
            {"NG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Nigeria")},
            {"NI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Nicaragua")},
            {"NL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Netherlands")},
            {"NO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Norway")},
            {"NP", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Nepal")},
            {"NR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Nauru")},
            {"NU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Niue")},
            {"NZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "New Zealand")},
            {"OM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Oman")},
            {"PA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Panama")},
            {"PE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Peru")},
            {"PF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "French Polynesia")},
            {"PG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Papua New Guinea")},
            {"PH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Philippines")},
            {"PK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Pakistan")},
            {"PL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Poland")},
            {"PM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Pierre and Miquelon")},
            {"PN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Pitcairn")},
            {"PR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Puerto Rico")},
            {"PS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Palestine, State of")},
            {"PT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Portugal")},
            {"PW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Palau")},
            {"PY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Paraguay")},
            {"QA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Qatar")},
            {"RE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Reunion")},
            {"RO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Romania")},
            {"RS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Serbia")},
            {"RU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Russian Federation")},
            {"RW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Rwanda")},
            {"SA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saudi Arabia")},
            {"SB", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Solomon Islands")},
            {"SC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Seychelles")},
            {"SD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sudan")},
            {"SE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sweden")},
            {"SG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Singapore")},
            {"SH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Helena, Ascension and Tristan da Cunha")},
            {"SI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Slovenia")},
            {"SJ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Svalbard and Jan Mayen")},
            {"SK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Slovakia")},
            {"SL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sierra Leone")},
            {"SM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "San Marino")},
            {"SN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Senegal")},
            {"SO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Somalia")},
            {"SR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Suriname")},
            {"SS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "South Sudan")},
            {"ST", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sao Tome and Principe")},
            {"SV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "El Salvador")},
            {"SX", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Sint Maarten (Dutch part)")},
            {"SY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Syrian Arab Republic")},
            {"SZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Swaziland")},
            {"TC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Turks and Caicos Islands")},
            {"TD", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Chad")},
            {"TF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "French Southern Territories")},
            {"TG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Togo")},
            {"TH", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Thailand")},
            {"TJ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tajikistan")},
            {"TK", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tokelau")},
            {"TL", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Timor-Leste")},
            {"TM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Turkmenistan")},
            {"TN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tunisia")},
            {"TO", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tonga")},
            {"TR", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Turkey")},
            {"TT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Trinidad and Tobago")},
            {"TV", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tuvalu")},
            {"TW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Taiwan")},
            {"TZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Tanzania, United Republic of")},
            {"UA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Ukraine")},
            {"UG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Uganda")},
            {"UM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "United States Minor Outlying Islands")},
            {"US", QT_TRANSLATE_NOOP("Net::GeoIPManager", "United States")},
            {"UY", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Uruguay")},
            {"UZ", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Uzbekistan")},
            {"VA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Holy See (Vatican City State)")},
            {"VC", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Saint Vincent and the Grenadines")},
            {"VE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Venezuela, Bolivarian Republic of")},
            {"VG", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Virgin Islands, British")},
            {"VI", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Virgin Islands, U.S.")},
            {"VN", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Vietnam")},
            {"VU", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Vanuatu")},
            {"WF", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Wallis and Futuna")},
            {"WS", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Samoa")},
            {"YE", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Yemen")},
            {"YT", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Mayotte")},
            {"ZA", QT_TRANSLATE_NOOP("Net::GeoIPManager", "South Africa")},
            {"ZM", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Zambia")},
            {"ZW", QT_TRANSLATE_NOOP("Net::GeoIPManager", "Zimbabwe")},
            {"", QT_TRANSLATE_NOOP("Net::GeoIPManager", "N/A")},
        };

        QHash<QString, QString> names;
        names.reserve(static_cast<int>(std::size(countries)));
        // The hash compares case and the codes are stored in capitals, so a lower-case code is not
        // found.
        for (const auto &country : countries)
            names.insert(QString::fromLatin1(country.code), QCoreApplication::translate(CONTEXT, country.name));
        return names;
    }

    // This key also appears in the warning of downloadDatabaseFile, so that the user can find the
    // setting to correct.
    const QString DOWNLOAD_URL_KEY = u"Network/GeoIP/DownloadBaseURL"_qs;
    const QString DEFAULT_DOWNLOAD_BASE_URL = u"https://download.db-ip.com"_qs;
    // The year and month take the place of %1. The leading slash is needed because downloadBaseURL
    // returns its URL without a trailing one.
    const QString DOWNLOAD_PATH_PATTERN = u"/free/dbip-country-lite-%1.mmdb.gz"_qs;
    const QString GEODB_FOLDER_NAME = u"GeoDB"_qs;
    // The name carries no month, so downloadFinished and loadDatabase use the same file whatever
    // the age of its content.
    const QString GEODB_FILE_NAME = u"dbip-country-lite.mmdb"_qs;
    // The monthly country file is a few MiB; the cap keeps a bad answer
    // from filling the memory.
    const qint64 DOWNLOAD_LIMIT = 67108864;
    // A transfer that never ended would keep m_download set and hold off every later download, so
    // it needs a time limit.
    const std::chrono::milliseconds DOWNLOAD_TIME_LIMIT = std::chrono::minutes(5);

    // Used both for loading and for saving; the two must agree, or a saved database would not be
    // found at the next start.
    Path databaseFolder()
    {
        return profileFolderPath(ProfileFolder::Data) / Path(GEODB_FOLDER_NAME);
    }

    // The base URL setting, when it is an http or https URL that names a
    // host and nothing after the port.
    QString downloadBaseURL()
    {
        const SettingsStorage *settings = SettingsStorage::instance();
        const QString text = settings
            ? settings->value<QString>(DOWNLOAD_URL_KEY, DEFAULT_DOWNLOAD_BASE_URL).trimmed()
            : DEFAULT_DOWNLOAD_BASE_URL;
        // StrictMode reports malformed text as invalid, where the default tolerant mode would try
        // to repair it.
        const QUrl url {text, QUrl::StrictMode};
        const QString scheme = url.scheme().toLower();
        // The path pattern is later appended as plain text, so a path, query or fragment here
        // would end up in the middle of the final URL. A single slash is accepted because it is
        // removed below. User info is refused as well.
        if (!url.isValid() || ((scheme != u"https") && (scheme != u"http")) || url.host().isEmpty()
            || !url.userInfo().isEmpty() || !(url.path().isEmpty() || (url.path() == u"/"))
            || url.hasQuery() || url.hasFragment())
        {
            // An empty result makes downloadDatabaseFile log the setting as unusable; an invalid
            // setting does not fall back to the default.
            return {};
        }
        // A URL with port 8080 and a final slash comes back with the port but without the slash,
        // ready for the pattern.
        return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    }

    // A database without a valid build time counts as the oldest.
    bool isBuiltBefore(const GeoIPDatabase &left, const GeoIPDatabase &right)
    {
        const QDateTime leftTime = left.buildEpoch();
        const QDateTime rightTime = right.buildEpoch();
        // Nothing is older than a database without a build time, so a download lacking one does
        // not replace a current database, not even one that lacks it too.
        if (!rightTime.isValid())
            return false;
        // A valid time beats a missing one. Equal times give false, so the same build downloaded
        // again counts as no improvement.
        return !leftTime.isValid() || (leftTime < rightTime);
    }
}

// Set only after the constructor has returned, so instance still gives null while the constructor
// loads the first database.
Net::GeoIPManager *Net::GeoIPManager::m_instance = nullptr;

// The caller may supply the source of the current time and so decide what counts as today; an
// empty function is replaced by the system clock in UTC.
Net::GeoIPManager::GeoIPManager(Clock clock)
    : m_clock {clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })}
{
    // Applies the setting as it stands, since the signal connected below reports later changes
    // only. m_clock has to be set by now, because this call can lead to the age check and a
    // download.
    configure();
    if (Preferences *preferences = Preferences::instance())
        connect(preferences, &Preferences::changed, this, &GeoIPManager::configure);
}

Net::GeoIPManager::~GeoIPManager()
{
    // Its result has no one to go to.
    if (m_download)
    {
        // Disconnected before the cancel, so that a finished signal sent while cancelling cannot
        // reach an object in the middle of its destruction.
        m_download->disconnect(this);
        m_download->cancel();
    }
}

// Does nothing when an instance exists, and the clock passed then is dropped. Creation and
// destruction take no lock and belong on one thread.
void Net::GeoIPManager::createInstance(Clock clock)
{
    if (!m_instance)
        m_instance = new GeoIPManager(std::move(clock));
}

// Has no effect without an instance, as deleting a null pointer does nothing. Resetting the
// pointer lets createInstance build a new object later and keeps instance from returning a deleted
// one.
void Net::GeoIPManager::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

// Null before createInstance and after destroyInstance, so callers have to test the result.
Net::GeoIPManager *Net::GeoIPManager::instance()
{
    return m_instance;
}

// Returns the country code, or an empty string while the feature is off, no database is loaded or
// the address has no country. countryName turns the code into a name for display.
QString Net::GeoIPManager::lookup(const QHostAddress &hostAddr) const
{
    // Both tests are needed: the database can be absent while its download still runs, and a
    // download that ends after the feature was turned off still stores its database.
    if (m_enabled && m_geoIPDatabase)
        return m_geoIPDatabase->lookup(hostAddr);
    return {};
}

// Brings the database in line with the setting. It runs from the constructor and again whenever
// the preferences report a change, which may concern some other setting.
void Net::GeoIPManager::configure()
{
    const Preferences *preferences = Preferences::instance();
    // Without preferences the feature counts as on.
    const bool enabled = preferences ? preferences->resolvePeerCountries() : true;
    // An unchanged value must end here; otherwise any change of the preferences would retry the
    // load, and with it the download, while no database is present.
    if (enabled == m_enabled)
        return;

    m_enabled = enabled;
    // Turning the feature off frees the database, which holds the whole file in memory. Turning it
    // on loads the file only if no database is there, since a download that finished in the
    // meantime may have supplied one.
    if (!m_enabled)
        m_geoIPDatabase.reset();
    else if (!m_geoIPDatabase)
        loadDatabase();
}

// Loads the saved file, then lets the age check decide about a download. The check runs after a
// failed load too, because that is how the first database gets onto a new profile.
void Net::GeoIPManager::loadDatabase()
{
    // Frees the old database before the next file is read, so that two of them, each up to 64 MiB,
    // are not held together.
    m_geoIPDatabase.reset();

    const Path filePath = databaseFolder() / Path(GEODB_FILE_NAME);
    QString error;
    // The pointer takes ownership of the loaded object. After a failure it is null and error holds
    // the reason for the log.
    m_geoIPDatabase.reset(GeoIPDatabase::load(filePath, error));
    if (m_geoIPDatabase)
        logDatabaseLoaded();
    else
        logMessage(tr("Couldn't load IP geolocation database. Reason: %1").arg(error), Log::WARNING);

    refreshDatabaseIfOld();
}

// Needs a loaded database, as it reads through m_geoIPDatabase without a test; both callers have
// just made sure of one.
void Net::GeoIPManager::logDatabaseLoaded() const
{
    // the plain text form, in English whatever the locale
    const QString buildTime = QLocale::c().toString(m_geoIPDatabase->buildEpoch(), u"ddd MMM d HH:mm:ss yyyy"_qs);
    // Type and time go into one arg call, so a percent sign followed by a digit in the type, which
    // comes from the file, is not taken for a placeholder.
    logMessage(tr("IP geolocation database loaded. Type: %1. Build time: %2.")
        .arg(m_geoIPDatabase->type(), buildTime), Log::INFO);
}

// Downloads when there is no database, or when the loaded one was built in an earlier month than
// the current one.
void Net::GeoIPManager::refreshDatabaseIfOld()
{
    if (!m_geoIPDatabase)
    {
        // A missing database does not wait for the second day of the month, so this request goes
        // out on the first as well.
        downloadDatabaseFile();
        return;
    }

    // Both in UTC: the provider names its files by the UTC month, and a
    // local build date would shift across the turn of the month.
    const QDate today = m_clock().toUTC().date();
    // An invalid build time gives an invalid date, whose year is 0, so such a database counts as
    // old and is downloaded anew.
    const QDate buildDate = m_geoIPDatabase->buildEpoch().toUTC().date();
    // The month decides only within the same year: a December build seen in January is older
    // although 12 is more than 1. A build from a month later than today's does not count as old.
    const bool isOlderMonth = (buildDate.year() < today.year())
        || ((buildDate.year() == today.year()) && (buildDate.month() < today.month()));
    // the new month's file may not be out on its first day
    if ((today.day() >= 2) && isOlderMonth)
        downloadDatabaseFile();
}

// Requests the file of the current month; the result arrives in downloadFinished. When no request
// can be made, a warning in the log gives the reason.
void Net::GeoIPManager::downloadDatabaseFile()
{
    // The running download serves this load too.
    if (m_download)
        return;

    // Read anew for each download, so a changed setting applies from the next one on.
    const QString baseURL = downloadBaseURL();
    if (baseURL.isEmpty())
    {
        logMessage(tr("Couldn't download IP geolocation database file. Reason: %1")
            .arg(tr("the setting \"%1\" is not an http or https URL of a host (with an optional port)")
                .arg(DOWNLOAD_URL_KEY)), Log::WARNING);
        return;
    }

    // The C locale keeps the digits plain, where another locale may use its own numerals and spoil
    // the file name. UTC matches the age check in refreshDatabaseIfOld.
    const QString month = QLocale::c().toString(m_clock().toUTC(), u"yyyy-MM"_qs);
    // For March the name ends in -03.mmdb.gz. arg works on the pattern alone, before the base URL
    // is joined to it, so a percent sign in the URL is left as it is.
    const QString url = baseURL + DOWNLOAD_PATH_PATTERN.arg(month);
    DownloadManager *downloadManager = DownloadManager::instance();
    if (!downloadManager)
    {
        // m_download stays null here, so a later load can try again.
        logMessage(tr("Couldn't download IP geolocation database file. Reason: %1")
            .arg(tr("the download service is not running")), Log::WARNING);
        return;
    }

    // While m_download is set, a second download is held off and the destructor knows what to
    // cancel. The size limit is the same number that GeoIPDatabase::load applies to a file.
    m_download = downloadManager->download(DownloadRequest(url).setLimit(DOWNLOAD_LIMIT)
        .setTransferTimeout(DOWNLOAD_TIME_LIMIT));
    // The connection is made after download has returned, so this relies on finished not being
    // sent from within that call.
    connect(m_download, &DownloadHandler::finished, this, &GeoIPManager::downloadFinished);
}

// Handles the result in a fixed order: status, unpacking, parsing, comparison, exchange, saving. A
// failure in one of the first three logs a warning and leaves the current database and the saved
// file as they were.
void Net::GeoIPManager::downloadFinished(const DownloadResult &result)
{
    // Cleared before any return, since a pointer left set after a failure could make
    // downloadDatabaseFile treat this download as still running.
    m_download.clear();

    if (result.status != DownloadStatus::Success)
    {
        logMessage(tr("Couldn't download IP geolocation database file. Reason: %1").arg(result.errorString), Log::WARNING);
        return;
    }

    bool ok = false;
    const QByteArray data = Utils::Compression::gzipUnpack(result.data, &ok);
    if (!ok)
    {
        logMessage(tr("Could not decompress IP geolocation database file."), Log::WARNING);
        return;
    }

    QString error;
    // Parsed into an object of its own, so the current database stays in use if the new data is
    // rejected. load also applies its 64 MiB limit to the unpacked size here.
    std::unique_ptr<GeoIPDatabase> database {GeoIPDatabase::load(data, error)};
    if (!database)
    {
        logMessage(tr("Couldn't load IP geolocation database. Reason: %1").arg(error), Log::WARNING);
        return;
    }

    // Only a strictly newer build goes on; otherwise the download is dropped without a message and
    // nothing is written. With no current database the new one is taken whatever its build time.
    if (m_geoIPDatabase && !isBuiltBefore(*m_geoIPDatabase, *database))
        return;

    // The old database goes together with its cache of country codes, whose record numbers have a
    // meaning only in the file they came from.
    m_geoIPDatabase = std::move(database);
    logDatabaseLoaded();

    const Path folder = databaseFolder();
    // a failure shows in the write
    Utils::FileSystem::makeFolderPath(folder);
    // The unpacked bytes are saved, so loadDatabase can read them without a gzip step. Writing
    // comes after parsing, so only data that GeoIPDatabase has accepted gets this far.
    const nonstd::expected<void, QString> written = Utils::FileSystem::writeWholeFile(folder / Path(GEODB_FILE_NAME), data);
    // A failed write does not undo the exchange: the new database stays in use in memory, and the
    // next load starts from whatever file is on disk.
    if (written)
        logMessage(tr("Successfully updated IP geolocation database."), Log::INFO);
    else
        logMessage(tr("Couldn't save downloaded IP geolocation database file. Reason: %1").arg(written.error()), Log::WARNING);
}

// Gives the display name for a code as returned by lookup. The table is translated on the first
// call, so the translators have to be installed before it for the names to follow the user's
// language.
QString Net::GeoIPManager::countryName(const QString &countryISOCode)
{
    // built once; C++ makes concurrent first calls wait for it
    static const QHash<QString, QString> names = buildCountryNames();

    const auto it = names.constFind(countryISOCode);
    if (it != names.cend())
        return *it;
    // A code the table does not hold gets this text, translated anew at each call.
    return QCoreApplication::translate(CONTEXT, "N/A");
}
