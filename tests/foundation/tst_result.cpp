/*
 * Pins down the two ways of reporting failure: exceptions that carry a message, and expected
 * objects that hold either a value or an error.
 */
#include <QTest>

#include "foundation/exceptions.h"
#include "foundation/expected.h"
#include "foundation/global.h"

class TestResult final : public QObject
{
    Q_OBJECT

private slots:
    void exceptionsCarryTheirMessage()
    {
        QCOMPARE(Exception(QString()).message(), QString());
        try
        {
            throw RuntimeError(u"disk full"_qs);
        }
        catch (const Exception &e)
        {
            // Catching by the base class shows that the message survives without knowing the
            // concrete type.
            QCOMPARE(e.message(), u"disk full"_qs);
        }
        try
        {
            throw InvalidArgument(u"bad folder"_qs);
        }
        catch (const InvalidArgument &e)
        {
            QCOMPARE(e.message(), u"bad folder"_qs);
        }
    }

    void valueOrError()
    {
        const nonstd::expected<int, QString> failed = nonstd::make_unexpected(u"no such file"_qs);
        QVERIFY(!failed);
        QCOMPARE(failed.error(), u"no such file"_qs);
        QCOMPARE(failed.value_or(7), 7);

        // Value and error are both QString here, so a plain string becomes the value and an error
        // needs make_unexpected.
        nonstd::expected<QString, QString> ok = u"data"_qs;
        QVERIFY(ok);
        QCOMPARE(*ok, u"data"_qs);
        QCOMPARE(ok->size(), 4);
        // Calling value() on an rvalue moves the string out; ok still counts as holding a value,
        // but its text is unspecified.
        const QString moved = std::move(ok).value();
        QCOMPARE(moved, u"data"_qs);
    }

    void voidResult()
    {
        // With no value to carry, a default-constructed result means success.
        const nonstd::expected<void, QString> success;
        QVERIFY(success);

        const nonstd::expected<void, QString> failure = nonstd::make_unexpected(u"write failed"_qs);
        QVERIFY(!failure);
        QCOMPARE(failure.error(), u"write failed"_qs);
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
