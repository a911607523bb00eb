// The web UI's translation catalogues against the pages: every marked text
// of the tree is in the English catalogue (a page changed without running
// scripts/webui-catalogue.py fails here), and every locale's compiled file
// is embedded and loads.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include "foundation/global.h"

// outside any namespace, as the resource macro requires
static void initTranslationResources()
{
    // Registers the embedded files explicitly, which Qt needs when a resource is linked in from a
    // static library. Otherwise paths below :/www/translations may not resolve.
    Q_INIT_RESOURCE(webui_translations);
}

namespace
{
    // The source folder is fixed at compile time, so pages and .ts files are read from the source
    // tree and not from the embedded copies.
    const QString RESOURCES = QStringLiteral(FWH_TEST_SOURCE_DIR "/../src/resources");

    // Must list exactly the locales that are embedded: the number is compared with the .qm files
    // found, and each name is loaded.
    const QStringList LOCALES {
        u"ar"_qs, u"az@latin"_qs, u"be"_qs, u"bg"_qs, u"ca"_qs, u"cs"_qs, u"da"_qs, u"de"_qs, u"el"_qs, u"en"_qs
        , u"en_AU"_qs, u"en_GB"_qs, u"eo"_qs, u"es"_qs, u"et"_qs, u"eu"_qs, u"fa"_qs, u"fi"_qs, u"fr"_qs, u"gl"_qs
        , u"he"_qs, u"hi_IN"_qs, u"hr"_qs, u"hu"_qs, u"hy"_qs, u"id"_qs, u"is"_qs, u"it"_qs, u"ja"_qs, u"ka"_qs
        , u"ko"_qs, u"lt"_qs, u"ltg"_qs, u"lv_LV"_qs, u"mn_MN"_qs, u"ms_MY"_qs, u"nb"_qs, u"nl"_qs, u"oc"_qs
        , u"pl"_qs, u"pt_BR"_qs, u"pt_PT"_qs, u"ro"_qs, u"ru"_qs, u"sk"_qs, u"sl"_qs, u"sr"_qs, u"sv"_qs, u"th"_qs
        , u"tr"_qs, u"uk"_qs, u"uz@Latn"_qs, u"vi"_qs, u"zh_CN"_qs, u"zh_HK"_qs, u"zh_TW"_qs};

    // "context\nsource" of every marker in the pages
    QSet<QString> pageTexts()
    {
        // The text may contain brackets: a closing one ends it only when FWH_TR follows.
        // FWH_TR(Size (KiB))FWH_TR[CONTEXT=Table] yields "Size (KiB)" as group 1 and "Table" as
        // group 3. Group 2 is just the repeated inner part.
        const QRegularExpression marker {
            u"FWH_TR\\((([^\\)]|\\)(?!FWH_TR))+)\\)FWH_TR\\[CONTEXT=([a-zA-Z_][a-zA-Z0-9_]*)\\]"_qs};
        QSet<QString> texts;
        QDirIterator it {RESOURCES + u"/www"_qs, QDir::Files, QDirIterator::Subdirectories};
        while (it.hasNext())
        {
            QFile file {it.next()};
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString content = QString::fromUtf8(file.readAll());
            for (auto match = marker.globalMatch(content); match.hasNext();)
            {
                const QRegularExpressionMatch m = match.next();
                // Built the same way as the keys in catalogue(), which is what makes the two
                // comparable. Text used on several pages collapses into one entry.
                texts.insert(m.captured(3) + u'\n' + m.captured(1));
            }
        }
        return texts;
    }

    // "context\nsource" -> translation of a catalogue's current messages
    QHash<QString, QString> catalogue(const QString &locale)
    {
        QFile file {RESOURCES + u"/translations/webui_"_qs + locale + u".ts"_qs};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QHash<QString, QString> messages;
        QXmlStreamReader xml {&file};
        // Context and source carry over between elements: in a .ts file the context name comes
        // before its messages, and each source before its translation.
        QString context;
        QString source;
        while (!xml.atEnd())
        {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name"))
            {
                context = xml.readElementText();
            }
            else if (xml.name() == QLatin1String("source"))
            {
                source = xml.readElementText();
            }
            else if (xml.name() == QLatin1String("translation"))
            {
                const bool isVanished = (xml.attributes().value(u"type"_qs) == QLatin1String("vanished"));
                // Read for vanished messages as well, so the reader moves past the element either
                // way.
                const QString translation = xml.readElementText();
                if (!isVanished)
                    messages.insert(context + u'\n' + source, translation);
            }
        }
        // A malformed file yields nothing instead of the part read before the error, so it cannot
        // pass as a shorter catalogue.
        return xml.hasError() ? QHash<QString, QString>() : messages;
    }
}

class TestWebUICatalogue final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPageTextIsInTheEnglishCatalogue();
    void everyLocaleIsEmbedded();
    void germanCoversLoginAndMenus_data();
    void germanCoversLoginAndMenus();
};

void TestWebUICatalogue::initTestCase()
{
    // Runs once before the other tests, which open files below :/www/translations.
    initTranslationResources();
}

void TestWebUICatalogue::everyPageTextIsInTheEnglishCatalogue()
{
    const QSet<QString> texts = pageTexts();
    // Guards against a scan that found nothing, for instance through a wrong folder. With no texts
    // the loops below would pass without checking anything.
    QVERIFY(texts.size() > 100);
    for (const QString &locale : LOCALES)
    {
        const QHash<QString, QString> messages = catalogue(locale);
        QStringList missing;
        for (const QString &text : texts)
        {
            if (!messages.contains(text))
                missing.append(QString(text).replace(u'\n', u": "_qs));
        }
        // Hash sets have no stable order, so sorting keeps the failure message the same from run
        // to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(u"webui_%1.ts lacks (run scripts/webui-catalogue.py): %2"_qs
            .arg(locale, missing.join(u" | "_qs))));
    }

    // English translates every text as itself
    const QHash<QString, QString> english = catalogue(u"en"_qs);
    // The key is cut at its first newline only, so a source text with line breaks stays whole:
    // "MainWindow\nFile" must translate to "File".
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        QCOMPARE(it.value(), it.key().section(u'\n', 1));
}

void TestWebUICatalogue::everyLocaleIsEmbedded()
{
    const QStringList embedded = QDir(u":/www/translations"_qs).entryList({u"webui_*.qm"_qs}, QDir::Files);
    // Catches an embedded locale that the list does not name, which the loop below would not
    // notice.
    QCOMPARE(embedded.size(), LOCALES.size());
    for (const QString &locale : LOCALES)
    {
        QTranslator translator;
        // load() adds the .qm suffix itself. The locale is given as the failure text to show which
        // file did not load.
        QVERIFY2(translator.load(u":/www/translations/webui_"_qs + locale), qPrintable(locale));
    }
}

void TestWebUICatalogue::germanCoversLoginAndMenus_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("german");

    // The context is part of the lookup, so each row names the one its page marker uses.
    QTest::newRow("login title") << u"HttpServer"_qs << u"Fernwhistle Web UI"_qs << u"Fernwhistle-Webinterface"_qs;
    QTest::newRow("user name") << u"HttpServer"_qs << u"Username"_qs << u"Benutzername"_qs;
    QTest::newRow("refusal") << u"HttpServer"_qs << u"Invalid Username or Password."_qs
        << u"Ungültiger Benutzername oder Passwort."_qs;
    QTest::newRow("file menu") << u"MainWindow"_qs << u"File"_qs << u"Datei"_qs;
    QTest::newRow("tools menu") << u"MainWindow"_qs << u"Tools"_qs << u"Extras"_qs;
    QTest::newRow("options entry") << u"MainWindow"_qs << u"Options..."_qs << u"Optionen ..."_qs;
}

void TestWebUICatalogue::germanCoversLoginAndMenus()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, german);

    QTranslator translator;
    QVERIFY(translator.load(u":/www/translations/webui_de"_qs));
    QCOMPARE(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()), german);
    // a locale without translations falls back to the source text
    QTranslator french;
    QVERIFY(french.load(u":/www/translations/webui_fr"_qs));
    // An empty result is how QTranslator reports that it has no translation, and it leaves the
    // caller to show the source text.
    QVERIFY(french.translate(context.toUtf8().constData(), source.toUtf8().constData()).isEmpty());
}

QTEST_GUILESS_MAIN(TestWebUICatalogue)
#include "tst_webuicatalogue.moc"
