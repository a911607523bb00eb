#pragma once

// Helpers for tests that re-run their own executable as a second process,
// optionally as an unprivileged user or inside a private mount namespace.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace FcoreTest
{
    struct ChildResult
    {
        bool finished = false;
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    bool isRoot();

    // setpriv arguments that drop to nobody/nogroup; empty when not root.
    QStringList unprivilegedWrapper();

    // Runs the current test executable with args (prefixed by the wrapper
    // command, if any) and waits up to timeoutMs for it.
    ChildResult runSelf(const QStringList &args
        , const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()
        , const QStringList &wrapper = {}, int timeoutMs = 30000);

    // Runs a program with arguments and waits up to timeoutMs for it.
    ChildResult runProgram(const QString &program, const QStringList &args
        , const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 30000);

    // Runs a shell command line with the given environment.
    ChildResult runShell(const QString &command
        , const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 30000);
}
