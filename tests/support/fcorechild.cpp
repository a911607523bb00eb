/*
 * Runs a program, a shell command or the test's own executable as a child and collects its exit
 * code and output. runSelf and runShell only build a command line; runProgram does the starting,
 * waiting and collecting for both.
 */
#include "fcorechild.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

FcoreTest::ChildResult FcoreTest::runProgram(const QString &program, const QStringList &args
    , const QProcessEnvironment &env, const int timeoutMs)
{
    FcoreTest::ChildResult result;
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setStandardInputFile(QProcess::nullDevice());
        proc.start(program, args);
        // Starting and finishing each get the full timeoutMs. If either fails, the result keeps
        // its defaults: not finished, exit code -1 and no output.
        if (!proc.waitForStarted(timeoutMs))
            return result;
        if (!proc.waitForFinished(timeoutMs))
        {
            proc.kill();
            proc.waitForFinished(5000);
            return result;
        }
        // A crashed child is reported as not finished, yet its output is still collected.
        result.finished = (proc.exitStatus() == QProcess::NormalExit);
        result.exitCode = proc.exitCode();
        result.out = proc.readAllStandardOutput();
        result.err = proc.readAllStandardError();
        return result;
}

bool FcoreTest::isRoot()
{
    return (::geteuid() == 0);
}

QStringList FcoreTest::unprivilegedWrapper()
{
    if (!isRoot())
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup")
        , QStringLiteral("--clear-groups")};
}

FcoreTest::ChildResult FcoreTest::runSelf(const QStringList &args, const QProcessEnvironment &env
    , const QStringList &wrapper, const int timeoutMs)
{
    QStringList fullArgs = wrapper;
    fullArgs.append(QCoreApplication::applicationFilePath());
    fullArgs.append(args);
    // The first element becomes the program. With a wrapper that is setpriv, and the test's path
    // follows as an argument; with an empty wrapper it is the test's path itself.
    const QString program = fullArgs.takeFirst();
    return runProgram(program, fullArgs, env, timeoutMs);
}

FcoreTest::ChildResult FcoreTest::runShell(const QString &command, const QProcessEnvironment &env, const int timeoutMs)
{
    return runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, env, timeoutMs);
}
