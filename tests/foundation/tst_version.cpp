/*
 * Checks the Utils::Version template through three uses of it: PluginVersion with two parts, and
 * PythonVersion and ApiVersion with three parts of which one or two are mandatory. Some guarantees
 * are settled while compiling, by static_assert, and the rest at run time. Most slots that have a
 * _data partner read one table row per run, build versions from it and compare text, order or
 * parsed value. Parsing is always given a fallback that the result can be told from. The last slot
 * looks at how the types are known to Qt's meta-type system.
 */
#include <QHash>
#include <QMetaType>
#include <QTest>
#include <QVariant>

#include "foundation/global.h"
#include "foundation/pluginversion.h"
#include "foundation/version.h"

using PythonVersion = Utils::Version<3, 1>;
using ApiVersion = Utils::Version<3, 2>;

// The alias is what makes this possible: written out, the comma in Utils::Version<3, 1> would
// split the macro's argument in two. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(PythonVersion)

// Usable for constants such as the web API version.
constexpr ApiVersion CONSTANT_VERSION {2, 8, 19};
// These fail the build, not a test, if construction, indexing or comparison stops being usable in
// constant expressions.
static_assert(CONSTANT_VERSION[1] == 8);
static_assert(ApiVersion(2, 8, 19) == CONSTANT_VERSION);
// The minor part decides before the patch is looked at: 9 beats 8, although 0 is less than 19.
static_assert(ApiVersion(2, 9, 0) > CONSTANT_VERSION);

namespace
{
    // Looks a type up by its registered name only. An unknown name gives id 0 on either branch,
    // which cannot equal the id of a registered type.
    int typeIdOfName(const char *name)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QMetaType::fromName(name).id();
#else
        return QMetaType::type(name);
#endif
    }
}

class TestVersion final : public QObject
{
    Q_OBJECT

private slots:
    void toStringLeavesOutTrailingZeros_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("python");
        QTest::addColumn<QString>("api");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");

        // The same numbers print differently because zeros are dropped only down to the mandatory
        // count: 3.0.0 becomes "3" with one mandatory part and "3.0" with two.
        QTest::newRow("3.0.0") << u"3.0"_qs << u"3"_qs << u"3.0"_qs << 3 << 0 << 0;
        QTest::newRow("3.1.0") << u"3.1"_qs << u"3.1"_qs << u"3.1"_qs << 3 << 1 << 0;
        // The plugin column ignores the patch, as PluginVersion is built from major and minor
        // alone. For the others the last part is not zero, so the zero before it has to stay.
        QTest::newRow("3.0.1 inner zero") << u"3.0"_qs << u"3.0.1"_qs << u"3.0.1"_qs << 3 << 0 << 1;
        QTest::newRow("2.8.19") << u"2.8"_qs << u"2.8.19"_qs << u"2.8.19"_qs << 2 << 8 << 19;
        QTest::newRow("all zero") << u"0.0"_qs << u"0"_qs << u"0.0"_qs << 0 << 0 << 0;
        QTest::newRow("negative") << u"-1.2"_qs << u"-1.2"_qs << u"-1.2"_qs << -1 << 2 << 0;
    }

    void toStringLeavesOutTrailingZeros()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, python);
        QFETCH(QString, api);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);

        QCOMPARE(PluginVersion(major, minor).toString(), plugin);
        QCOMPARE(PythonVersion(major, minor, patch).toString(), python);
        QCOMPARE(ApiVersion(major, minor, patch).toString(), api);
        // Calls toString through the interface. Binding the temporary to a const reference keeps
        // it alive until the function ends.
        const IStringable &stringable = ApiVersion(major, minor, patch);
        QCOMPARE(stringable.toString(), api);
    }

    void pluginVersionFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");

        QTest::newRow("1.2") << u"1.2"_qs << true << 1 << 2;
        QTest::newRow("1.05 reads as 1.5") << u"1.05"_qs << true << 1 << 5;
        QTest::newRow("negative") << u"-1.2"_qs << true << -1 << 2;
        QTest::newRow("line end ignored") << u"1.43\n"_qs << true << 1 << 43;
        // From here on the rows are refused, and their two zeros are placeholders that the test
        // does not compare.
        QTest::newRow("one piece") << u"1"_qs << false << 0 << 0;
        QTest::newRow("three pieces") << u"1.2.3"_qs << false << 0 << 0;
        QTest::newRow("trailing dot") << u"1."_qs << false << 0 << 0;
        QTest::newRow("leading dot") << u".2"_qs << false << 0 << 0;
        QTest::newRow("letters") << u"a.b"_qs << false << 0 << 0;
        QTest::newRow("empty") << QString() << false << 0 << 0;
        // The number is well-formed but does not fit a 32-bit int, so the whole text is refused
        // instead of being clipped.
        QTest::newRow("eleven nines") << u"1.99999999999"_qs << false << 0 << 0;
        QTest::newRow("part with suffix") << u"1.2rc"_qs << false << 0 << 0;
    }

    void pluginVersionFromString()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, major);
        QFETCH(int, minor);

        // No valid row reads as 7.7, so a result of 7.7 can only be the fallback.
        const PluginVersion fallback {7, 7};
        const PluginVersion version = PluginVersion::fromString(text, fallback);
        if (valid)
            QCOMPARE(version, PluginVersion(major, minor));
        else
            QCOMPARE(version, fallback);
    }

    void pythonVersionFromString()
    {
        const PythonVersion fallback {};
        QCOMPARE(PythonVersion::fromString(u"3", fallback), PythonVersion(3, 0, 0));
        QCOMPARE(PythonVersion::fromString(u"3", fallback).toString(), u"3"_qs);
        QCOMPARE(PythonVersion::fromString(u"3.10.4", fallback), PythonVersion(3, 10, 4));
        // Four numbers are more than the three parts available. The extra one is not cut off; the
        // fallback comes back whole.
        QCOMPARE(PythonVersion::fromString(u"3.10.4.1", PythonVersion(9, 9, 9)), PythonVersion(9, 9, 9));
        QCOMPARE(PythonVersion::fromString(u"1..2", PythonVersion(9, 9, 9)), PythonVersion(9, 9, 9));
        // One number is enough for PythonVersion but not for ApiVersion, which needs two. Given
        // two, the patch is filled with 0.
        QCOMPARE(ApiVersion::fromString(u"2", ApiVersion(1, 1, 1)), ApiVersion(1, 1, 1));
        QCOMPARE(ApiVersion::fromString(u"2.8", ApiVersion(1, 1, 1)), ApiVersion(2, 8, 0));
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("smaller");
        QTest::addColumn<QString>("greater");

        // As text "1.10" would sort before "1.9"; as numbers 10 is greater than 9.
        QTest::newRow("numbers not text") << u"1.9"_qs << u"1.10"_qs;
        QTest::newRow("major first") << u"1.99"_qs << u"2.0"_qs;
        QTest::newRow("signed") << u"-1.2"_qs << u"0.0"_qs;
        QTest::newRow("minor") << u"0.1"_qs << u"0.2"_qs;
    }

    void ordering()
    {
        QFETCH(QString, smaller);
        QFETCH(QString, greater);

        // If the smaller text were not parsed, it would become 100.100, above every greater value
        // in the table, and a < b would fail.
        const PluginVersion a = PluginVersion::fromString(smaller, PluginVersion(100, 100));
        const PluginVersion b = PluginVersion::fromString(greater, PluginVersion(100, 100));
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a <= b);
        QVERIFY(b >= a);
        QVERIFY(a != b);
        QVERIFY(!(b < a));
        QVERIFY(a <= a);
        QVERIFY(a >= a);
        QVERIFY(a == a);
    }

    void validity()
    {
        QVERIFY(PluginVersion(1, 0).isValid());
        QVERIFY(PluginVersion(0, 1).isValid());
        QVERIFY(!PluginVersion(0, 0).isValid());
        // A positive minor does not make up for a negative major, while a zero major is fine as
        // long as the version is not all zeros.
        QVERIFY(!PluginVersion(-1, 2).isValid());
        QVERIFY(!PythonVersion().isValid());
        QCOMPARE(PythonVersion(3, 11, 4)[2], 4);
    }

    void metaTypeNames()
    {
        // qMetaTypeId registers the type if that has not happened yet, so it comes before the
        // lookups by name.
        const int id = qMetaTypeId<PluginVersion>();
        for (const char *name : {"PluginVersion", "Utils::Version<2>"})
            QCOMPARE(typeIdOfName(name), id);

        const int hashId = qMetaTypeId<QHash<QString, PluginVersion>>();
        // The name is in Qt's normalized form, without a space after the comma.
        QCOMPARE(typeIdOfName("QHash<QString,Utils::Version<2>>"), hashId);

        const QVariant v = QVariant::fromValue(PluginVersion(1, 43));
        QCOMPARE(v.value<PluginVersion>().toString(), u"1.43"_qs);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
