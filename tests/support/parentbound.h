#pragma once

// Helper processes of a test end with the test, however it ends: each is
// started through setpriv with a parent-death signal, which the kernel
// sends when the test process is gone, SIGKILL and crashes included.

#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ParentBound
{
    // The program and arguments that run program with args under that
    // signal. setprivOptions (such as --reuid) are applied first, so a
    // helper that would drop its privileges itself, which clears the
    // signal, can be started as the other user instead. A program that
    // cannot be found is left bare, so that starting it fails as before.
    QStringList command(const QString &program, const QStringList &args, const QStringList &setprivOptions = {});

    void start(QProcess &process, const QString &program, const QStringList &args
        , const QStringList &setprivOptions = {}, QIODevice::OpenMode mode = QIODevice::ReadWrite);

    // setpriv's options that make the helper run as nobody/nogroup; empty
    // when this process is not root.
    QStringList asNobody();
}
