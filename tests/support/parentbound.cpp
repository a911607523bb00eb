/*
 * Builds and starts command lines that wrap a helper in setpriv. start() launches what command()
 * returns, and the result of asNobody() can be passed to either as setprivOptions.
 */
#include "parentbound.h"

#include <unistd.h>

#include <QFileInfo>
#include <QStandardPaths>

QStringList ParentBound::command(const QString &program, const QStringList &args, const QStringList &setprivOptions)
{
    static const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // A name with a slash is checked as a path, others are searched for in PATH.
    const bool found = program.contains(u'/') ? QFileInfo(program).isExecutable()
        : !QStandardPaths::findExecutable(program).isEmpty();
    // Without setpriv, setprivOptions are dropped too.
    if (setpriv.isEmpty() || !found)
        return QStringList {program} + args;

    // The "--" keeps setpriv from reading the program's own arguments as its options.
    return QStringList {setpriv} + setprivOptions
        + QStringList {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), program} + args;
}

void ParentBound::start(QProcess &process, const QString &program, const QStringList &args
    , const QStringList &setprivOptions, const QIODevice::OpenMode mode)
{
    QStringList line = command(program, args, setprivOptions);
    const QString executable = line.takeFirst();
    process.start(executable, line, mode);
}

QStringList ParentBound::asNobody()
{
    if (::geteuid() != 0)
        return {};
    return {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")};
}
