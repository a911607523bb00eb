/*
 * Finds a Python interpreter by running candidates with "--version" and reading the answer. The
 * first success is kept for the life of the process and returned from then on. After a failure, a
 * timer holds back new attempts for a minute, so that repeated requests do not start processes
 * each time.
 */
#include "foreignapps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include "global.h"
#include "logger.h"

using namespace Utils::ForeignApps;

namespace
{
    // Keeps the main thread responsive even when an interpreter hangs.
    const int VERSION_QUERY_TIMEOUT_MS = 2000;
    // A failed detection is not repeated on every request.
    const qint64 RETRY_INTERVAL_MS = 60 * 1000;

    PythonRuntime &detectedPython()
    {
        static PythonRuntime runtime;
        return runtime;
    }

    QElapsedTimer &lastFailedDetection()
    {
        static QElapsedTimer timer;
        return timer;
    }

    QString versionPrefix(const QString &text)
    {
        // Stops at the first character that is neither an ASCII digit nor a dot. Text that does
        // not start with one gives an empty string.
        qsizetype end = 0;
        while ((end < text.size()) && (((text.at(end) >= u'0') && (text.at(end) <= u'9')) || (text.at(end) == u'.')))
            ++end;
        return text.left(end);
    }
}

bool PythonRuntime::isValid() const
{
    return !executableName.isEmpty() && version.isValid();
}

bool Utils::ForeignApps::checkPythonExecutable(const QString &exeName)
{
    QProcess proc;
    proc.start(exeName, {u"--version"_qs}, QIODevice::ReadOnly);
    // False means either that the program did not start or that it ran out of time. Only in the
    // second case is a process left, which must be killed and waited for before proc is destroyed.
    if (!proc.waitForFinished(VERSION_QUERY_TIMEOUT_MS))
    {
        if (proc.state() != QProcess::NotRunning)
        {
            proc.kill();
            proc.waitForFinished(-1);
        }
        return false;
    }
    if ((proc.exitStatus() != QProcess::NormalExit) || (proc.exitCode() != 0))
        return false;

    QByteArray output = proc.readAllStandardOutput();
    if (output.isEmpty())
        output = proc.readAllStandardError(); // older interpreters answer there

    // "Python 3.12.0rc1" -> "3.12.0"
    const QStringList words = QString::fromLocal8Bit(output).simplified().split(u' ', Qt::SkipEmptyParts);
    // The version is expected as the second word, so a shorter answer is refused before words[1]
    // is read.
    if (words.size() < 2)
        return false;

    const Utils::Version<3, 1> version = Utils::Version<3, 1>::fromString(versionPrefix(words[1]), {});
    if (!version.isValid())
        return false;

    // Reached only after all checks have passed, so a failed candidate leaves an earlier detection
    // untouched.
    PythonRuntime &runtime = detectedPython();
    runtime.executableName = exeName;
    runtime.version = version;
    logMessage(QCoreApplication::translate("Utils::ForeignApps", "Python detected, executable name: '%1', version: %2")
        .arg(exeName, version.toString()), Log::INFO);
    return true;
}

PythonRuntime Utils::ForeignApps::findPython()
{
    // This refers to the shared object that checkPythonExecutable fills in, so the returns below
    // see the new detection without fetching it again.
    const PythonRuntime &runtime = detectedPython();
    if (runtime.isValid())
        return runtime;

    QElapsedTimer &lastFailure = lastFailedDetection();
    // The timer is invalid until the first failure, so the first request goes straight to
    // detection. A request 30 seconds after a failure gets the invalid runtime back at once; one
    // after 61 seconds tries again.
    if (lastFailure.isValid() && !lastFailure.hasExpired(RETRY_INTERVAL_MS))
        return runtime;

    // "python" is tried only if "python3" fails.
    if (checkPythonExecutable(u"python3"_qs) || checkPythonExecutable(u"python"_qs))
        return runtime;

    lastFailure.start();
    logMessage(QCoreApplication::translate("Utils::ForeignApps", "Python not detected"), Log::INFO);
    return runtime;
}
