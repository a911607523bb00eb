/*
 * Checks the text and byte helpers: comparison that is aware of digit runs, strict parsing,
 * decimal formatting, wildcard conversion, command line splitting and views into byte arrays. Most
 * tests are tables of input and expected output, with rows chosen at the edges of a rule. The
 * default locale is process-wide state that number formatting depends on, so it is fixed before
 * the first test and restored by the one that changes it.
 */
#include <algorithm>
#include <optional>

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include "foundation/bytes.h"
#include "foundation/global.h"
#include "foundation/text.h"

// QFETCH and addColumn pass values through QVariant, which needs these types registered.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Qt::CaseSensitivity)

namespace
{
    // Reduces a comparison result to -1, 0 or 1: for 32 it is 1 - 0 = 1, for -2 it is 0 - 1 = -1.
    int sign(const int value)
    {
        return (value > 0) - (value < 0);
    }
}

class TestText final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // formatDecimal writes with the default locale; pin one that uses '.'.
        QLocale::setDefault(QLocale::c());
    }

    void numericAwareCompare_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<Qt::CaseSensitivity>("cs");
        QTest::addColumn<int>("expected");
        // When true, the result must equal the expected number; otherwise just its sign is
        // compared.
        QTest::addColumn<bool>("exact");

        // The digit run 2 is shorter than 10, so it comes first, although a plain comparison would
        // put '1' before '2'.
        QTest::newRow("file2 < file10") << u"file2"_qs << u"file10"_qs << Qt::CaseInsensitive << -1 << false;
        QTest::newRow("file10 > file9") << u"file10"_qs << u"file9"_qs << Qt::CaseInsensitive << 1 << false;
        QTest::newRow("a = A insensitive") << u"a"_qs << u"A"_qs << Qt::CaseInsensitive << 0 << true;
        // The result is the difference of the character codes: 97 - 65 = 32.
        QTest::newRow("a vs A sensitive") << u"a"_qs << u"A"_qs << Qt::CaseSensitive << 32 << true;
        QTest::newRow("abc vs ab") << u"abc"_qs << u"ab"_qs << Qt::CaseSensitive << 1 << true;
        // Leading zeros count towards the length of a run, so 01 with two digits comes after 2
        // with one, against their numeric order.
        QTest::newRow("x01 > x2") << u"x01"_qs << u"x2"_qs << Qt::CaseInsensitive << 1 << false;
        // The result is the difference in run length: 3 - 1 = 2.
        QTest::newRow("x007 vs x7") << u"x007"_qs << u"x7"_qs << Qt::CaseInsensitive << 2 << true;
        QTest::newRow("a1b vs a1c") << u"a1b"_qs << u"a1c"_qs << Qt::CaseInsensitive << -1 << true;
        QTest::newRow("empty first") << QString() << u"a"_qs << Qt::CaseInsensitive << -1 << false;
        QTest::newRow("both empty") << QString() << QString() << Qt::CaseSensitive << 0 << true;
        // Equal runs decide nothing, so the comparison moves on to 'a' against 'b', which gives
        // -1.
        QTest::newRow("equal runs continue") << u"v12a"_qs << u"v12b"_qs << Qt::CaseSensitive << -1 << true;
        // For runs of equal length the first differing digit decides: 1 is below 2, whatever
        // follows.
        QTest::newRow("same length runs by digit") << u"x19"_qs << u"x21"_qs << Qt::CaseSensitive << -1 << false;
        QTest::newRow("digit vs letter") << u"1"_qs << u"a"_qs << Qt::CaseSensitive << -1 << false;
        // Arabic-Indic digits count as digits: a two-digit run beats one.
        QTest::newRow("non-ASCII digits") << u"n\u0661\u0662"_qs << u"n\u0669"_qs << Qt::CaseSensitive << 1 << true;
    }

    void numericAwareCompare()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(Qt::CaseSensitivity, cs);
        QFETCH(int, expected);
        QFETCH(bool, exact);

        const int result = Utils::numericAwareCompare(left, right, cs);
        if (exact)
            QCOMPARE(result, expected);
        else
            QCOMPARE(sign(result), expected);
        // Swapping the arguments must flip the sign, or sorting would depend on which side a name
        // stands.
        QCOMPARE(sign(Utils::numericAwareCompare(right, left, cs)), -sign(result));
    }

    // std::sort needs a strict order: nothing is less than itself, and two names can't both be
    // less than each other. Names that differ just in case still get a fixed order, with the
    // capital first.
    void numericAwareLessIsStrictOrder()
    {
        QVERIFY(Utils::numericAwareLess(u"A", u"a"));
        QVERIFY(!Utils::numericAwareLess(u"a", u"A"));
        QVERIFY(!Utils::numericAwareLess(u"a", u"a"));

        QStringList names {u"file10"_qs, u"File2"_qs, u"file2"_qs, u"a"_qs, u"A"_qs, u"x01"_qs
            , u"x2"_qs, u"x007"_qs, u"x7"_qs, QString(), u"b1"_qs, u"B01"_qs};
        // The pairs include each name with itself, so this covers the irreflexive case too.
        for (const QString &x : names)
        {
            for (const QString &y : names)
                QVERIFY2(!(Utils::numericAwareLess(x, y) && Utils::numericAwareLess(y, x)), qPrintable(x + u" / " + y));
        }

        std::sort(names.begin(), names.end(), [](const QString &l, const QString &r) { return Utils::numericAwareLess(l, r); });
        // Case decides just between names that are otherwise equal: b1 precedes B01 because its
        // digit run is shorter, although 'B' has the lower code. The x names follow run length
        // first: 2, 7, 01, 007.
        const QStringList expected {QString(), u"A"_qs, u"a"_qs, u"b1"_qs, u"B01"_qs, u"File2"_qs, u"file2"_qs
            , u"file10"_qs, u"x2"_qs, u"x7"_qs, u"x01"_qs, u"x007"_qs};
        QCOMPARE(names, expected);
    }

    void boolFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<bool>>("expected");

        QTest::newRow("TRUE") << u"TRUE"_qs << std::optional<bool>(true);
        QTest::newRow("False") << u"False"_qs << std::optional<bool>(false);
        // Surrounding space is not trimmed, so this is no boolean; an empty optional stands for
        // text that can't be read.
        QTest::newRow("leading space") << u" true"_qs << std::optional<bool>();
        QTest::newRow("1") << u"1"_qs << std::optional<bool>();
        QTest::newRow("yes") << u"yes"_qs << std::optional<bool>();
        QTest::newRow("empty") << QString() << std::optional<bool>();
    }

    void boolFromText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(Utils::Text::boolFromText(text), expected);
    }

    void intFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("expected");

        QTest::newRow("max") << u"2147483647"_qs << std::optional<int>(2147483647);
        // Written as a subtraction because 2147483648 doesn't fit an int, so negating it would not
        // start from an int literal.
        QTest::newRow("min") << u"-2147483648"_qs << std::optional<int>(-2147483647 - 1);
        QTest::newRow("plus sign") << u"+7"_qs << std::optional<int>(7);
        // One above the maximum gives no value; it is neither clamped nor wrapped.
        QTest::newRow("overflow") << u"2147483648"_qs << std::optional<int>();
        QTest::newRow("trailing letter") << u"12a"_qs << std::optional<int>();
        QTest::newRow("hex is not base 10") << u"0x10"_qs << std::optional<int>();
        QTest::newRow("decimal point") << u"1.5"_qs << std::optional<int>();
        QTest::newRow("empty") << QString() << std::optional<int>();
    }

    void intFromText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(Utils::Text::intFromText(text), expected);
    }

    void doubleFromText()
    {
        QCOMPARE(Utils::Text::doubleFromText(u"1.5"_qs), std::optional<double>(1.5));
        QCOMPARE(Utils::Text::doubleFromText(u"-2e3"_qs), std::optional<double>(-2000.0));
        // The comma must not be taken for a decimal point, nor may the parser stop at it and
        // return 1.
        QCOMPARE(Utils::Text::doubleFromText(u"1,5"_qs), std::optional<double>());
        QCOMPARE(Utils::Text::doubleFromText(u"abc"_qs), std::optional<double>());
        QCOMPARE(Utils::Text::doubleFromText(QString()), std::optional<double>());
    }

    void formatDecimal_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("expected");

        // Surplus decimals are cut towards the lower number: 2.999 becomes 2.99, where rounding
        // would give 3.00.
        QTest::newRow("2.999 rounds down") << 2.999 << 2 << u"2.99"_qs;
        QTest::newRow("1023.95") << 1023.95 << 1 << u"1023.9"_qs;
        QTest::newRow("pads decimals") << 1.0 << 3 << u"1.000"_qs;
        QTest::newRow("zero decimals") << 7.9 << 0 << u"7"_qs;
        // Lower means towards minus infinity, so -1.21 becomes -1.3; cutting towards zero would
        // give -1.2.
        QTest::newRow("negative goes down") << -1.21 << 1 << u"-1.3"_qs;
        // The expected text is built by QLocale, as a number this size is far beyond 64-bit
        // integers and has no decimals to cut.
        QTest::newRow("huge left alone") << 1e300 << 0 << QLocale::c().toString(1e300, 'f', 0);
    }

    void formatDecimal()
    {
        QFETCH(double, number);
        QFETCH(int, precision);
        QFETCH(QString, expected);
        QCOMPARE(Utils::Text::formatDecimal(number, precision), expected);
    }

    // German writes '.' between thousands and ',' before decimals, and 1234.56 is still cut to one
    // decimal, not rounded to 1234.6.
    void formatDecimalUsesLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Utils::Text::formatDecimal(1234.56, 1), u"1.234,5"_qs);
        QLocale::setDefault(QLocale::c());
    }

    void wildcardAsRegex_data()
    {
        QTest::addColumn<QString>("wildcard");
        QTest::addColumn<QString>("expected");

        // A star stays within one path component, so it becomes "not a slash" repeated, and the
        // dot is escaped to match just itself.
        QTest::newRow("star") << u"*.txt"_qs << u"[^/]*\\.txt"_qs;
        QTest::newRow("question") << u"a?c"_qs << u"a[^/]c"_qs;
        QTest::newRow("class") << u"[abc]x"_qs << u"[abc]x"_qs;
        QTest::newRow("negated class") << u"[!a-c]"_qs << u"[^a-c]"_qs;
        // A closing bracket right after the opening one is a member of the class and does not end
        // it.
        QTest::newRow("bracket first in class") << u"[]a]"_qs << u"[]a]"_qs;
        QTest::newRow("metacharacters") << u"a+b(c)$^{|}"_qs << u"a\\+b\\(c\\)\\$\\^\\{\\|\\}"_qs;
        QTest::newRow("backslash") << u"a\\b"_qs << u"a\\\\b"_qs;
        QTest::newRow("plain") << u"Ubuntu 22.04"_qs << u"Ubuntu 22\\.04"_qs;
    }

    void wildcardAsRegex()
    {
        QFETCH(QString, wildcard);
        QFETCH(QString, expected);

        const QString rx = Utils::Text::wildcardAsRegex(wildcard);
        QCOMPARE(rx, expected);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // The same text as the toolkit's own unanchored conversion.
        QCOMPARE(rx, QRegularExpression::wildcardToRegularExpression(wildcard, QRegularExpression::UnanchoredWildcardConversion));
#endif
    }

    // The converted pattern has no anchors, so it may match in the middle of a text. Case is left
    // to the options of the regular expression that uses it.
    void wildcardMatchesAnywhere()
    {
        const QRegularExpression rx {Utils::Text::wildcardAsRegex(u"s0?e*")};
        QVERIFY(rx.isValid());
        QVERIFY(rx.match(u"Show.S01E02.720p"_qs).hasMatch() == false);
        QVERIFY(QRegularExpression(rx.pattern(), QRegularExpression::CaseInsensitiveOption).match(u"Show.S01E02.720p"_qs).hasMatch());
        // The question mark would have to match the slash between "s0" and "e", which it must not.
        QVERIFY(!rx.match(u"dir/s0/e"_qs).hasMatch());
        const QRegularExpression star {Utils::Text::wildcardAsRegex(u"a*b")};
        QVERIFY(star.match(u"xx a-long-b yy"_qs).hasMatch());
        QVERIFY(!star.match(u"a/b"_qs).hasMatch());
    }

    // Spaces separate words except between double quotes. The quotes stay in the pieces, so a
    // caller that wants bare arguments has to strip them.
    void splitCommandLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("quoted pair") << u"/usr/bin/notify \"two words\" third"_qs
            << QStringList {u"/usr/bin/notify"_qs, u"\"two words\""_qs, u"third"_qs};
        QTest::newRow("extra spaces") << u"  a   b  "_qs << QStringList {u"a"_qs, u"b"_qs};
        // An unclosed quote runs to the end of the text, keeping the double space inside it.
        QTest::newRow("unbalanced quote") << u"run \"a  b c"_qs << QStringList {u"run"_qs, u"\"a  b c"_qs};
        QTest::newRow("tab is ordinary") << u"a\tb c"_qs << QStringList {u"a\tb"_qs, u"c"_qs};
        QTest::newRow("quote inside word") << u"--name=\"x y\" z"_qs << QStringList {u"--name=\"x y\""_qs, u"z"_qs};
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("only spaces") << u"   "_qs << QStringList {};
    }

    void splitCommandLine()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, expected);
        QCOMPARE(Utils::Text::splitCommandLine(command), expected);
    }

    void subView_data()
    {
        QTest::addColumn<int>("pos");
        // A length of -1 means up to the end of the input.
        QTest::addColumn<int>("len");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("middle") << 1 << 3 << QByteArray("bcd");
        QTest::newRow("to end") << 2 << -1 << QByteArray("cdef");
        // Position 4 plus 10 passes the six bytes of the input, so the view is cut to the last
        // two.
        QTest::newRow("past end cut") << 4 << 10 << QByteArray("ef");
        QTest::newRow("exact end") << 4 << 2 << QByteArray("ef");
        QTest::newRow("negative pos") << -1 << 2 << QByteArray();
        QTest::newRow("zero length") << 1 << 0 << QByteArray();
        // Position 6 equals the size: there is nothing left to view, and the result is empty, not
        // an error.
        QTest::newRow("pos at end") << 6 << 1 << QByteArray();
        QTest::newRow("pos beyond end") << 9 << -1 << QByteArray();
    }

    void subView()
    {
        QFETCH(int, pos);
        QFETCH(int, len);
        QFETCH(QByteArray, expected);

        // A view points into this array, so the array must stay alive and unchanged while the view
        // is used.
        const QByteArray input {"abcdef"};
        const QByteArray view = Utils::Bytes::subView(input, pos, len);
        QCOMPARE(view, expected);
        // An empty result need not point into the input, so the address is compared just for views
        // with content.
        if (!view.isEmpty())
            QCOMPARE(view.constData(), (input.constData() + pos)); // no copy
    }

    void splitViews_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("sep");
        QTest::addColumn<bool>("skipEmpty");
        QTest::addColumn<QList<QByteArray>>("expected");

        QTest::newRow("keep inner empty") << QByteArray("a,,b") << QByteArray(",") << false
            << QList<QByteArray> {"a", "", "b"};
        QTest::newRow("skip inner empty") << QByteArray("a,,b") << QByteArray(",") << true
            << QList<QByteArray> {"a", "b"};
        // A separator ends the piece before it, so a lone one yields one empty piece, not two.
        QTest::newRow("lone separator") << QByteArray(",") << QByteArray(",") << false << QList<QByteArray> {""};
        // For the same reason a trailing separator adds no empty piece after "b".
        QTest::newRow("trailing separator") << QByteArray("a,b,") << QByteArray(",") << false
            << QList<QByteArray> {"a", "b"};
        QTest::newRow("leading separator") << QByteArray(",a") << QByteArray(",") << false
            << QList<QByteArray> {"", "a"};
        QTest::newRow("multi-byte separator") << QByteArray("h1\r\nh2\r\n\r\nbody") << QByteArray("\r\n") << false
            << QList<QByteArray> {"h1", "h2", "", "body"};
        // There is nothing to split at, so the whole input comes back as one piece, even when it
        // is empty as in the next row.
        QTest::newRow("empty separator") << QByteArray("abc") << QByteArray() << false << QList<QByteArray> {"abc"};
        QTest::newRow("empty input, empty separator") << QByteArray() << QByteArray() << false << QList<QByteArray> {""};
        // With a real separator, empty input gives an empty list, unlike the row above.
        QTest::newRow("empty input") << QByteArray() << QByteArray(",") << false << QList<QByteArray> {};
    }

    void splitViews()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, sep);
        QFETCH(bool, skipEmpty);
        QFETCH(QList<QByteArray>, expected);

        const QList<QByteArray> pieces = Utils::Bytes::splitViews(input, sep, (skipEmpty ? Qt::SkipEmptyParts : Qt::KeepEmptyParts));
        QCOMPARE(pieces, expected);
        // Pieces must start inside the input's own memory, which shows that they are views and not
        // copies. Empty pieces and the unsplit case are left out of this check.
        for (const QByteArray &piece : pieces)
        {
            if (!piece.isEmpty() && !sep.isEmpty())
                QVERIFY((piece.constData() >= input.constData()) && (piece.constData() < (input.constData() + input.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
