/*
 * Checks Net::GeoIPManager::countryName, which turns a two-letter country code into a name,
 * against the iso-codes list installed on the system. OVERRIDES holds the codes whose expected
 * name differs from that list; every code outside the list has to give "N/A". The order of the
 * slots matters, because Qt Test runs them as declared and the name table is built once per
 * process: the first slot needs a table not yet built, and the last one needs it built before a
 * translator is installed.
 */
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include <thread>
#include <vector>

#include "netservices/geoipmanager.h"

namespace
{
    // Names that keep an older or shorter form than iso-codes has now.
    const QHash<QString, QString> OVERRIDES {
        {QStringLiteral("AX"), QStringLiteral("Aland Islands")},
        {QStringLiteral("BL"), QStringLiteral("Saint Barthelemy")},
        {QStringLiteral("BN"), QStringLiteral("Brunei Darussalam")},
        {QStringLiteral("BO"), QStringLiteral("Bolivia, Plurinational State of")},
        {QStringLiteral("BQ"), QStringLiteral("Bonaire, Sint Eustatius and Saba")},
        {QStringLiteral("CC"), QStringLiteral("Cocos (Keeling) Islands")},
        {QStringLiteral("CD"), QStringLiteral("Congo, The Democratic Republic of the")},
        {QStringLiteral("CG"), QStringLiteral("Congo")},
        {QStringLiteral("CI"), QStringLiteral("Cote d'Ivoire")},
        {QStringLiteral("CV"), QStringLiteral("Cape Verde")},
        {QStringLiteral("CW"), QStringLiteral("Curacao")},
        {QStringLiteral("CZ"), QStringLiteral("Czech Republic")},
        {QStringLiteral("FK"), QStringLiteral("Falkland Islands (Malvinas)")},
        {QStringLiteral("FM"), QStringLiteral("Micronesia, Federated States of")},
        {QStringLiteral("GB"), QStringLiteral("United Kingdom")},
        {QStringLiteral("IR"), QStringLiteral("Iran, Islamic Republic of")},
        {QStringLiteral("KP"), QStringLiteral("Korea, Democratic People's Republic of")},
        {QStringLiteral("KR"), QStringLiteral("Korea, Republic of")},
        {QStringLiteral("LA"), QStringLiteral("Lao People's Democratic Republic")},
        {QStringLiteral("MD"), QStringLiteral("Moldova, Republic of")},
        {QStringLiteral("MF"), QStringLiteral("Saint Martin (French part)")},
        {QStringLiteral("MK"), QStringLiteral("Macedonia, The Former Yugoslav Republic of")},
        {QStringLiteral("MO"), QStringLiteral("Macao")},
        {QStringLiteral("NL"), QStringLiteral("Netherlands")},
        {QStringLiteral("PN"), QStringLiteral("Pitcairn")},
        {QStringLiteral("PS"), QStringLiteral("Palestine, State of")},
        {QStringLiteral("RE"), QStringLiteral("Reunion")},
        {QStringLiteral("RU"), QStringLiteral("Russian Federation")},
        {QStringLiteral("SH"), QStringLiteral("Saint Helena, Ascension and Tristan da Cunha")},
        {QStringLiteral("ST"), QStringLiteral("Sao Tome and Principe")},
        {QStringLiteral("SX"), QStringLiteral("Sint Maarten (Dutch part)")},
        {QStringLiteral("SY"), QStringLiteral("Syrian Arab Republic")},
        {QStringLiteral("SZ"), QStringLiteral("Swaziland")},
        {QStringLiteral("TL"), QStringLiteral("Timor-Leste")},
        {QStringLiteral("TR"), QStringLiteral("Turkey")},
        {QStringLiteral("TW"), QStringLiteral("Taiwan")},
        {QStringLiteral("TZ"), QStringLiteral("Tanzania, United Republic of")},
        {QStringLiteral("US"), QStringLiteral("United States")},
        {QStringLiteral("VA"), QStringLiteral("Holy See (Vatican City State)")},
        {QStringLiteral("VE"), QStringLiteral("Venezuela, Bolivarian Republic of")},
        {QStringLiteral("VG"), QStringLiteral("Virgin Islands, British")},
        {QStringLiteral("VI"), QStringLiteral("Virgin Islands, U.S.")},
        {QStringLiteral("VN"), QStringLiteral("Vietnam")},
    };

    // Translates two texts of one context. "Germany" is there as a probe: its translation would
    // show up if known names were translated again on each call.
    class FakeTranslator final : public QTranslator
    {
    public:
        // The base class reports an empty translator when no file was loaded, and
        // installTranslator then returns false.
        bool isEmpty() const override
        {
            return false;
        }

        QString translate(const char *context, const char *sourceText, const char *, int) const override
        {
            // A null string tells Qt that there is no translation here, so the source text is
            // used.
            if (qstrcmp(context, "Net::GeoIPManager") != 0)
                return {};
            if (qstrcmp(sourceText, "N/A") == 0)
                return QStringLiteral("k. A.");
            if (qstrcmp(sourceText, "Germany") == 0)
                return QStringLiteral("Deutschland");
            return {};
        }
    };
}

class TestCountryNames final : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay first: after any other slot the table would exist already and the threads would
    // not meet while it is built.
    void concurrentFirstCalls();
    void matchesIsoCodes();
    void unknownCodes_data();
    void unknownCodes();
    // Relies on an earlier slot having built the table with no translator installed.
    void translatorAfterFirstCall();
};

void TestCountryNames::concurrentFirstCalls()
{
    // Sized in advance and not resized later, since each thread keeps a reference to its element.
    // Each writes only its own, so no lock is needed.
    std::vector<QString> results(8);
    std::vector<std::thread> threads;
    for (QString &result : results)
        threads.emplace_back([&result] { result = Net::GeoIPManager::countryName(QStringLiteral("DE")); });
    // All threads are joined before anything is compared. That makes their results visible here,
    // and a failed QCOMPARE returns at once, which must not destroy threads still running.
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &result : results)
        QCOMPARE(result, QStringLiteral("Germany"));
}

void TestCountryNames::matchesIsoCodes()
{
    QFile file {QStringLiteral("/usr/share/iso-codes/json/iso_3166-1.json")};
    // A machine without the list fails the test; it is not skipped.
    QVERIFY2(file.open(QIODevice::ReadOnly), "iso-codes is not installed");
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("3166-1")).toArray();
    // Also catches a file that cannot be parsed: the chain of calls would then give an empty
    // array, and the loop below would pass without checking anything.
    QCOMPARE(entries.size(), 249);

    QSet<QString> codes;
    for (const QJsonValue &value : entries)
    {
        const QJsonObject entry = value.toObject();
        const QString code = entry.value(QStringLiteral("alpha_2")).toString();
        codes.insert(code);
        // The override wins where there is one, as "Turkey" for TR; otherwise the name in the list
        // is expected unchanged.
        const QString expected = OVERRIDES.value(code, entry.value(QStringLiteral("name")).toString());
        QCOMPARE(Net::GeoIPManager::countryName(code), expected);
    }
    // An override whose code is not in the list would never be used above, so it is reported here
    // by its code.
    for (auto it = OVERRIDES.cbegin(); it != OVERRIDES.cend(); ++it)
        QVERIFY2(codes.contains(it.key()), qPrintable(it.key()));

    // Every other pair of letters is unknown.
    for (char first = 'A'; first <= 'Z'; ++first)
    {
        for (char second = 'A'; second <= 'Z'; ++second)
        {
            // Of the 26 * 26 = 676 pairs, the 249 listed ones are passed over and 427 are looked
            // up.
            const QString code = QString(QLatin1Char(first)) + QLatin1Char(second);
            if (!codes.contains(code))
                QCOMPARE(Net::GeoIPManager::countryName(code), QStringLiteral("N/A"));
        }
    }
    QCOMPARE(Net::GeoIPManager::countryName(QString()), QStringLiteral("N/A"));
}

void TestCountryNames::unknownCodes_data()
{
    // Codes are matched exactly: lower case is not folded, spaces are not trimmed, and one or
    // three letters do not match.
    QTest::addColumn<QString>("code");
    // The last code has to be decoded as UTF-8: its first two bytes are one letter, so the string
    // has two characters, like a real code, but one lies outside A to Z.
    for (const char *code : {"de", "De", "XK", "EU", "DEU", "D", " DE", "DE ", "\xc3\x84T"})
        QTest::newRow(code) << QString::fromUtf8(code);
}

void TestCountryNames::unknownCodes()
{
    QFETCH(QString, code);
    QCOMPARE(Net::GeoIPManager::countryName(code), QStringLiteral("N/A"));
}

void TestCountryNames::translatorAfterFirstCall()
{
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The text for an unknown code is translated on each call, so it follows the translator at
    // once.
    QCOMPARE(Net::GeoIPManager::countryName(QStringLiteral("XK")), QStringLiteral("k. A."));
    // the names were translated when the table was built
    QCOMPARE(Net::GeoIPManager::countryName(QStringLiteral("DE")), QStringLiteral("Germany"));
    // An empty code gives the plain "N/A" even while a translator for that text is installed,
    // unlike an unknown one.
    QCOMPARE(Net::GeoIPManager::countryName(QString()), QStringLiteral("N/A"));
    QCoreApplication::removeTranslator(&translator);
    // With the translator gone the plain text is back, so the translated one was not kept.
    QCOMPARE(Net::GeoIPManager::countryName(QStringLiteral("XK")), QStringLiteral("N/A"));
}

QTEST_GUILESS_MAIN(TestCountryNames)
#include "tst_countrynames.moc"
