/*
 * Checks the text helpers for sizes, durations, language names and library versions. The first
 * three are driven by tables: a _data() method fills the rows and the method of the same name runs
 * once per row, comparing the helper's result with the expected text. The version texts are
 * compared with what the libraries' own headers and functions report. The default locale is fixed
 * before the tests start.
 */
#include <boost/version.hpp>
#include <libtorrent/version.hpp>
#include <zlib.h>

#include <limits>

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "foundation/misc.h"

class TestMisc final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected texts use a decimal point, and the machine's own locale might write a
        // comma.
        QLocale::setDefault(QLocale::c());
    }

    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("isSpeed");
        QTest::addColumn<QString>("expected");

        // A negative size stands for one that is not known.
        QTest::newRow("unknown") << qint64 {-1} << false << u"Unknown"_qs;
        QTest::newRow("zero") << qint64 {0} << false << u"0 B"_qs;
        QTest::newRow("1023") << qint64 {1023} << false << u"1023 B"_qs;
        QTest::newRow("1024") << qint64 {1024} << false << u"1.0 KiB"_qs;
        QTest::newRow("1536") << qint64 {1536} << false << u"1.5 KiB"_qs;
        // One byte short of 1 MiB is 1023.999 KiB. Rounding up would show "1024.0 KiB", so the
        // extra digits are cut off.
        QTest::newRow("rounded down") << qint64 {1048575} << false << u"1023.9 KiB"_qs;
        QTest::newRow("1 MiB") << qint64 {1048576} << false << u"1.0 MiB"_qs;
        QTest::newRow("1 GiB") << qint64 {1073741824} << false << u"1.00 GiB"_qs;
        // Half of 3 TiB, which also shows the third decimal used from this unit on.
        QTest::newRow("TiB") << (qint64 {3} << 40) / 2 << false << u"1.500 TiB"_qs;
        QTest::newRow("EiB") << (qint64 {1} << 62) << false << u"4.000 EiB"_qs;
        // The largest value less 1 PiB is about 8 - 1/1024 = 7.99902 EiB. It checks that the top
        // of the 64-bit range neither overflows nor rounds up to 8.
        QTest::newRow("just below 8 EiB") << (std::numeric_limits<qint64>::max() - (qint64 {1} << 50)) << false << u"7.999 EiB"_qs;
        QTest::newRow("speed") << qint64 {2048} << true << u"2.0 KiB/s"_qs;
        QTest::newRow("byte speed") << qint64 {10} << true << u"10 B/s"_qs;
    }

    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, isSpeed);
        QFETCH(QString, expected);
        QCOMPARE(Utils::Misc::formatSize(bytes, isSpeed), expected);
    }

    void unitDecimals()
    {
        using Utils::Misc::SizeUnit;
        // Larger units get more decimals, because one step of the last digit stands for far more
        // bytes there. The table in formatSize_data() relies on the same counts.
        QCOMPARE(Utils::Misc::sizeUnitDecimals(SizeUnit::Byte), 0);
        QCOMPARE(Utils::Misc::sizeUnitDecimals(SizeUnit::MebiByte), 1);
        QCOMPARE(Utils::Misc::sizeUnitDecimals(SizeUnit::GibiByte), 2);
        QCOMPARE(Utils::Misc::sizeUnitDecimals(SizeUnit::ExbiByte), 3);
        QCOMPARE(Utils::Misc::sizeUnitName(SizeUnit::TebiByte), u"TiB"_qs);
        QCOMPARE(Utils::Misc::sizeUnitName(SizeUnit::PebiByte, true), u"PiB/s"_qs);
    }

    void formatDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("expected");

        const QString infinity = QString(QChar(0x221E));
        // A cap of -1 means no cap, so zero seconds is an ordinary value here, unlike in the "cap
        // zero" row.
        QTest::newRow("zero") << qint64 {0} << qint64 {-1} << u"0"_qs;
        // Anything from 1 to 59 seconds is shown as less than a minute, since seconds are never
        // printed.
        QTest::newRow("59") << qint64 {59} << qint64 {-1} << u"< 1m"_qs;
        QTest::newRow("60") << qint64 {60} << qint64 {-1} << u"1m"_qs;
        QTest::newRow("3599") << qint64 {3599} << qint64 {-1} << u"59m"_qs;
        QTest::newRow("3600") << qint64 {3600} << qint64 {-1} << u"1h 0m"_qs;
        QTest::newRow("86399") << qint64 {86399} << qint64 {-1} << u"23h 59m"_qs;
        // 90061 is 86400 + 3600 + 61. Only the two largest units are shown, so the remaining
        // minute and second are dropped.
        QTest::newRow("90061") << qint64 {90061} << qint64 {-1} << u"1d 1h"_qs;
        QTest::newRow("364 days") << qint64 {31535999} << qint64 {-1} << u"364d 23h"_qs;
        // A year counts as 365 days, 31536000 seconds; one second less still reads as 364 days and
        // 23 hours. The second unit is printed even when it is 0.
        QTest::newRow("one year") << qint64 {31536000} << qint64 {-1} << u"1y 0d"_qs;
        QTest::newRow("years") << qint64 {3 * 31536000 + 5 * 86400 + 7} << qint64 {-1} << u"3y 5d"_qs;
        QTest::newRow("negative") << qint64 {-5} << qint64 {-1} << infinity;
        // Reaching the cap already counts as infinite, so with a cap of 0 even zero seconds does.
        QTest::newRow("cap zero") << qint64 {0} << qint64 {0} << infinity;
        QTest::newRow("at cap") << qint64 {8640000} << qint64 {8640000} << infinity;
        // One second below the cap of 100 days is still written out, which fixes the comparison as
        // "at or above".
        QTest::newRow("below cap") << qint64 {8639999} << qint64 {8640000} << u"99d 23h"_qs;
    }

    void formatDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, cap);
        QFETCH(QString, expected);
        QCOMPARE(Utils::Misc::formatDuration(seconds, cap), expected);
    }

    void nativeLanguageName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        QTest::newRow("pt_BR") << u"pt_BR"_qs << u"Portugu\u00EAs brasileiro"_qs;
        QTest::newRow("pt_PT") << u"pt_PT"_qs << u"Portugu\u00EAs"_qs;
        // Without a country the Brazilian name is used; only pt_PT selects the European one.
        QTest::newRow("pt") << u"pt"_qs << u"Portugu\u00EAs brasileiro"_qs;
        QTest::newRow("zh_CN") << u"zh_CN"_qs << u"\u7B80\u4F53\u4E2D\u6587"_qs;
        QTest::newRow("zh_HK") << u"zh_HK"_qs << u"\u9999\u6E2F\u6B63\u9AD4\u5B57"_qs;
        QTest::newRow("zh_TW") << u"zh_TW"_qs << u"\u6B63\u9AD4\u4E2D\u6587"_qs;
        QTest::newRow("en_GB") << u"en_GB"_qs << u"English (United Kingdom)"_qs;
        QTest::newRow("en_AU") << u"en_AU"_qs << u"English (Australia)"_qs;
        QTest::newRow("en") << u"en"_qs << u"English"_qs;
        // The upper-case code must be matched as well.
        QTest::newRow("EO") << u"EO"_qs << u"Esperanto"_qs;
        QTest::newRow("ltg_LV") << u"ltg_LV"_qs << u"Latgal\u012B\u0161u vol\u016Bda"_qs;
        // The country is ignored where a language has a single name, in contrast to the English,
        // Portuguese and Chinese rows.
        QTest::newRow("de") << u"de_DE"_qs << u"Deutsch"_qs;
        QTest::newRow("nb") << u"nb_NO"_qs << u"Norsk"_qs;
        QTest::newRow("uz") << u"uz@Latn"_qs << u"\u0623\u06C7\u0632\u0628\u06D0\u0643\u200E"_qs;
    }

    void nativeLanguageName()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(Utils::Misc::nativeLanguageName(locale), expected);
    }

    void unknownLanguageFallsBackToEnglishName()
    {
        // Must come before the call. It also makes the warning part of the test, as an expected
        // message that does not appear counts as a failure.
        QTest::ignoreMessage(QtWarningMsg, "Unrecognized language name: Swahili");
        QCOMPARE(Utils::Misc::nativeLanguageName(u"sw_KE"_qs), u"Swahili"_qs);
    }

    void libraryVersions()
    {
        QCOMPARE(Utils::Misc::libtorrentVersionText(), QString::fromLatin1(LIBTORRENT_VERSION));
        // libtorrent's version has four numbers, so a text with three would fail here.
        QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_qs).match(Utils::Misc::libtorrentVersionText()).hasMatch());
        QCOMPARE(Utils::Misc::zlibVersionText(), QString::fromLatin1(zlibVersion()));
        // The optional letter allows for OpenSSL releases that end in one.
        QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+[a-z]?$"_qs).match(Utils::Misc::opensslVersionText()).hasMatch());
        // Boost packs its version into one number: the last two decimal digits are the patch
        // level, the next three the minor version and the rest the major version.
        QCOMPARE(Utils::Misc::boostVersionText(), u"%1.%2.%3"_qs.arg(BOOST_VERSION / 100000)
            .arg(BOOST_VERSION / 100 % 1000).arg(BOOST_VERSION % 100));

        // Computed once: every call hands out the same text.
        QCOMPARE(Utils::Misc::libtorrentVersionText().constData(), Utils::Misc::libtorrentVersionText().constData());
        // These compare addresses, not characters. Copies of a QString share one buffer, so equal
        // addresses mean that both calls returned the same stored text.
        QCOMPARE(Utils::Misc::opensslVersionText().constData(), Utils::Misc::opensslVersionText().constData());
        QCOMPARE(Utils::Misc::boostVersionText().constData(), Utils::Misc::boostVersionText().constData());
        QCOMPARE(Utils::Misc::zlibVersionText().constData(), Utils::Misc::zlibVersionText().constData());
    }
};

QTEST_GUILESS_MAIN(TestMisc)
#include "tst_misc.moc"
