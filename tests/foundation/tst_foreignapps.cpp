/*
 * Checks Python detection against fake interpreters, with this executable playing two parts. Run
 * normally it is the test: it writes shell scripts into a temporary folder, starts itself again
 * with that folder as the whole PATH, and reads a JSON report from the child's output. Run with
 * DETECT_ARG it is the child, which calls findPython, collects the log and prints the report. A
 * new child for each detect() call keeps a remembered result from leaking between tests, while
 * several calls inside one child show what is remembered.
 */
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/foreignapps.h"
#include "foundation/global.h"
#include "foundation/logger.h"

namespace
{
    const char DETECT_ARG[] = "--detect-python";

    // Runs in a fresh process, since a detection is remembered for the
    // process' lifetime: calls findPython `calls` times and reports.
    int runDetection(const int calls)
    {
        // The logger has to exist before the first detection, as the messages are read back from
        // it afterwards. Reading them after the loop shows how often repeated calls have logged.
        Logger::createInstance();
        QJsonArray results;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
        {
            const Utils::ForeignApps::PythonRuntime runtime = Utils::ForeignApps::findPython();
            results.append(QJsonObject {{u"name"_qs, runtime.executableName}, {u"version"_qs, runtime.version.toString()}
                , {u"valid"_qs, runtime.isValid()}});
        }
        QJsonArray log;
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(-1))
            log.append(QJsonObject {{u"text"_qs, msg.message}, {u"type"_qs, static_cast<int>(msg.type)}});

        const QJsonObject report {{u"results"_qs, results}, {u"log"_qs, log}, {u"elapsed"_qs, timer.elapsed()}};
        // The report must be the only text on stdout: the parent parses the whole output as one
        // JSON document, and anything extra would turn it into an empty object.
        std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
        Logger::destroyInstance();
        return 0;
    }

    // Keeps the scripts and the record of their runs in separate folders, so the child's PATH
    // holds nothing but the interpreters. Both folders vanish with the object, so it must outlive
    // the child processes.
    class FakeInterpreters
    {
    public:
        // Every run of a fake interpreter appends its name to the "runs" file.
        void add(const QString &name, const QString &body)
        {
            QFile script {m_dir.filePath(name)};
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script may use shell built-ins or absolute paths only, because its PATH contains
            // no system tools. The run is recorded before the body, so even a failing or hanging
            // interpreter is counted.
            script.write("#!/bin/sh\necho " + name.toUtf8() + " >> \"" + runsFile().toUtf8() + "\"\n" + body.toUtf8() + "\n");
            // Closed before it is run: Linux refuses to execute a file that is still open for
            // writing.
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        // Returns an empty object if the child does not finish in time or exits with an error.
        // Looking up keys in it gives empty values, not an error.
        QJsonObject detect(const int calls = 1) const
        {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Replaces the inherited PATH, so a Python installed on the machine cannot be found.
            // The child itself is started by its absolute path and does not need the variable.
            env.insert(u"PATH"_qs, m_dir.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(DETECT_ARG), QString::number(calls)});
            if (!child.waitForFinished(60000) || (child.exitCode() != 0))
                return {};
            return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        }

        // No file means that no interpreter was started. The final newline leaves an empty last
        // piece, which is skipped: "python3\npython\n" gives two names.
        QStringList runs() const
        {
            QFile file {runsFile()};
            if (!file.open(QIODevice::ReadOnly))
                return {};
            return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }

    private:
        QString runsFile() const { return m_runsDir.filePath(u"runs"_qs); }

        QTemporaryDir m_dir;
        QTemporaryDir m_runsDir;
    };

    QStringList logTexts(const QJsonObject &report)
    {
        QStringList texts;
        for (const QJsonValue &entry : report[u"log"_qs].toArray())
        {
            // A message of another type replaces the whole list, so a comparison with the expected
            // texts fails and shows the offending message.
            if (entry[u"type"_qs].toInt() != Log::INFO)
                return {u"not INFO: "_qs + entry[u"text"_qs].toString()};
            texts.append(entry[u"text"_qs].toString());
        }
        return texts;
    }
}

class TestForeignApps final : public QObject
{
    Q_OBJECT

private slots:
    void detects_data()
    {
        QTest::addColumn<QString>("python3Body");
        QTest::addColumn<QString>("pythonBody");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");

        // python3 is preferred and python is the fallback; an empty body means that the script is
        // not created at all.
        QTest::newRow("python3") << u"echo 'Python 3.11.4'"_qs << QString() << u"python3"_qs << u"3.11.4"_qs;
        QTest::newRow("trailing zeros left out") << u"echo 'Python 3.0.0'"_qs << QString() << u"python3"_qs << u"3"_qs;
        // The suffix is dropped first, leaving 3.12.0, and then the trailing zero, leaving 3.12.
        // The zero in 3.10 below belongs to the number ten and stays.
        QTest::newRow("release candidate") << u"echo 'Python 3.12.0rc1'"_qs << QString() << u"python3"_qs << u"3.12"_qs;
        QTest::newRow("only python, answer on stderr") << QString() << u"echo 'Python 2.7.18' >&2"_qs
            << u"python"_qs << u"2.7.18"_qs;
        // A plausible version does not count when the exit code is not 0.
        QTest::newRow("failing python3 skipped") << u"echo 'Python 3.11.4'; exit 1"_qs << u"echo 'Python 3.9.2'"_qs
            << u"python"_qs << u"3.9.2"_qs;
        QTest::newRow("one word") << u"echo 'Python'"_qs << u"echo 'Python 3.10'"_qs << u"python"_qs << u"3.10"_qs;
    }

    void detects()
    {
        QFETCH(QString, python3Body);
        QFETCH(QString, pythonBody);
        QFETCH(QString, name);
        QFETCH(QString, version);

        FakeInterpreters fakes;
        if (!python3Body.isEmpty())
            fakes.add(u"python3"_qs, python3Body);
        if (!pythonBody.isEmpty())
            fakes.add(u"python"_qs, pythonBody);

        const QJsonObject report = fakes.detect();
        const QJsonObject result = report[u"results"_qs].toArray().at(0).toObject();
        QCOMPARE(result[u"name"_qs].toString(), name);
        QCOMPARE(result[u"version"_qs].toString(), version);
        QVERIFY(result[u"valid"_qs].toBool());
        QCOMPARE(logTexts(report), QStringList {u"Python detected, executable name: '%1', version: %2"_qs.arg(name, version)});
    }

    void notDetected_data()
    {
        QTest::addColumn<QString>("python3Body");
        QTest::addColumn<QString>("pythonBody");

        QTest::newRow("none installed") << QString() << QString();
        QTest::newRow("version starts with a letter") << u"echo 'Python abc'"_qs << u"echo 'Python v3'"_qs;
        QTest::newRow("all zero or negative") << u"echo 'Python 0.0'"_qs << u"echo 'Python -3.1'"_qs;
        QTest::newRow("no output") << u"true"_qs << u"exit 0"_qs;
    }

    void notDetected()
    {
        QFETCH(QString, python3Body);
        QFETCH(QString, pythonBody);

        FakeInterpreters fakes;
        if (!python3Body.isEmpty())
            fakes.add(u"python3"_qs, python3Body);
        if (!pythonBody.isEmpty())
            fakes.add(u"python"_qs, pythonBody);

        const QJsonObject report = fakes.detect();
        const QJsonObject result = report[u"results"_qs].toArray().at(0).toObject();
        // Needed because an empty report from a failed child would pass the two checks that
        // follow.
        QVERIFY(!report.isEmpty());
        QVERIFY(!result[u"valid"_qs].toBool());
        QCOMPARE(result[u"name"_qs].toString(), QString());
        QCOMPARE(logTexts(report), QStringList {u"Python not detected"_qs});
    }

    void successIsRemembered()
    {
        FakeInterpreters fakes;
        fakes.add(u"python3"_qs, u"echo 'Python 3.11.4'"_qs);

        const QJsonObject report = fakes.detect(3);
        const QJsonArray results = report[u"results"_qs].toArray();
        QCOMPARE(results.size(), 3);
        for (const QJsonValue &result : results)
            QCOMPARE(result[u"version"_qs].toString(), u"3.11.4"_qs);
        QCOMPARE(fakes.runs(), QStringList {u"python3"_qs}); // later calls start no process
        QCOMPARE(logTexts(report).size(), 1);
    }

    void failureIsNotRetriedAtOnce()
    {
        FakeInterpreters fakes;
        fakes.add(u"python3"_qs, u"exit 1"_qs);
        fakes.add(u"python"_qs, u"exit 1"_qs);

        const QJsonObject report = fakes.detect(5);
        for (const QJsonValue &result : report[u"results"_qs].toArray())
            QVERIFY(!result[u"valid"_qs].toBool());
        // A failure is remembered as well: five calls in quick succession run each script once,
        // python3 first. The extra parentheses keep the comma in the list from splitting the
        // macro's arguments.
        QCOMPARE(fakes.runs(), (QStringList {u"python3"_qs, u"python"_qs}));
        QCOMPARE(logTexts(report), QStringList {u"Python not detected"_qs});
    }

    void hangingInterpreterIsGivenUp()
    {
        FakeInterpreters fakes;
        // exec makes the started process the sleep itself. Otherwise the shell could be killed
        // while its sleep lived on and held the output pipes open.
        fakes.add(u"python3"_qs, u"exec /bin/sleep 60"_qs);
        fakes.add(u"python"_qs, u"echo 'Python 3.11.2'"_qs);

        QElapsedTimer timer;
        timer.start();
        const QJsonObject report = fakes.detect();
        // This covers the child's whole life, so it also catches a child that detects quickly but
        // then waits for the sleep to end. The check after it covers the detection alone.
        QVERIFY(timer.elapsed() < 20000);
        QVERIFY(report[u"elapsed"_qs].toDouble() < 5000); // the caller was blocked only briefly
        const QJsonObject result = report[u"results"_qs].toArray().at(0).toObject();
        QCOMPARE(result[u"name"_qs].toString(), u"python"_qs);
    }
};

// Written out instead of using a QTest macro because the child mode must branch off before qExec
// sees the arguments. The application object comes first, as both modes start processes.
int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    if ((argc == 3) && (qstrcmp(argv[1], DETECT_ARG) == 0))
        return runDetection(QString::fromLatin1(argv[2]).toInt());

    TestForeignApps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_foreignapps.moc"
