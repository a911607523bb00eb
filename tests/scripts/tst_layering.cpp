/*
 * Runs a Python script on a source tree and checks its exit code and its error text. The table
 * test builds a temporary tree with two layers, adds one file per row and compares the outcome,
 * while the last test runs the script on the project's own sources. Both go through the same
 * helper, which turns a script that did not end normally into an exit code no row expects.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"

// The include check that keeps every source folder from reaching up the
// layer order, run on small trees and on the real one.
class TestLayering : public QObject
{
    Q_OBJECT

private:
    static QString script()
    {
        return QStringLiteral(FWH_TEST_SOURCE_DIR "/../scripts/check-layering.py");
    }

    struct Result
    {
        // Stays at -1 when the script timed out or crashed, which differs from both the 0 and the
        // 1 of the rows.
        int exitCode = -1;
        QString errors;
    };

    static Result run(const QString &srcDir)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"), {script(), srcDir});
        if (!process.waitForFinished(30000) || (process.exitStatus() != QProcess::NormalExit))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    // Makes the missing parent folders first, which is how a row can name a folder the tree does
    // not have yet.
    static void write(const QString &path, const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file {path};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

private slots:
    void tree_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("downward") << u"upper/a.cpp"_qs << QByteArray("#include \"lower/b.h\"\n") << 0 << QString();
        QTest::newRow("own folder") << u"lower/a.cpp"_qs << QByteArray("#include \"lower/b.h\"\n") << 0 << QString();
        // Includes in angle brackets do not count, even when the path looks like a higher layer.
        QTest::newRow("system header") << u"lower/a.cpp"_qs << QByteArray("#include <upper/b.h>\n") << 0 << QString();
        QTest::newRow("commented out") << u"lower/a.cpp"_qs << QByteArray("// #include \"upper/b.h\"\n") << 0 << QString();
        QTest::newRow("upward")
            << u"lower/a.h"_qs << QByteArray("#pragma once\n\n#include \"upper/b.h\"\n") << 1
            << u"src/lower/a.h:3: lower includes upper"_qs;
        // The preprocessor allows blanks around the hash sign, so the script must see through
        // them.
        QTest::newRow("upward, spaced")
            << u"lower/a.cpp"_qs << QByteArray("  #  include \"upper/b.h\"\n") << 1
            << u"src/lower/a.cpp:1: lower includes upper"_qs;
        QTest::newRow("relative, downward") << u"upper/a.cpp"_qs << QByteArray("#include \"../lower/b.h\"\n") << 0 << QString();
        QTest::newRow("upward, relative")
            << u"lower/a.cpp"_qs << QByteArray("#include \"../upper/b.h\"\n") << 1
            << u"src/lower/a.cpp:1: lower includes upper"_qs;
        // The include itself is harmless here. The folder's absence from layers.txt is the error.
        QTest::newRow("unlisted folder")
            << u"stray/a.cpp"_qs << QByteArray("#include \"lower/b.h\"\n") << 1
            << u"folder stray is not in layers.txt"_qs;
    }

    void tree()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        QFETCH(QString, message);

        const QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString src = root.filePath(u"src"_qs);
        // The order of the lines is the rule: lower comes first and so may not include upper.
        write(src + u"/layers.txt", "# bottom first\nlower\nupper\n");
        write(src + u"/lower/b.h", "#pragma once\n");
        write(src + u"/upper/b.h", "#pragma once\n#include \"lower/b.h\"\n");
        write(src + u'/' + file, content);

        const Result result = run(src);
        QCOMPARE(result.exitCode, exitCode);
        // Rows that should pass have no message, so only their exit code is checked.
        if (!message.isEmpty())
            QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    }

    void sourceTree()
    {
        const Result result = run(QStringLiteral(FWH_TEST_SOURCE_DIR "/../src"));
        // On failure the script's own messages name the offending includes.
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
