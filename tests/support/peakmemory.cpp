/*
 * Reads and resets the kernel's peak resident size through /proc/self. Calling reset() before the
 * measured work keeps earlier peaks out of bytes().
 */
#include "peakmemory.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

bool PeakMemory::reset()
{
    // "5" resets the peak resident set size to the current one
    QFile clearRefs {QStringLiteral("/proc/self/clear_refs")};
    return clearRefs.open(QIODevice::WriteOnly) && (clearRefs.write("5") == 1);
}

qint64 PeakMemory::bytes()
{
    QFile status {QStringLiteral("/proc/self/status")};
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression peak {QStringLiteral("VmHWM:\\s+(\\d+) kB")};
    const QRegularExpressionMatch match = peak.match(QString::fromLatin1(status.readAll()));
    // The kernel counts in kB: "VmHWM: 2048 kB" gives 2048 * 1024 = 2097152.
    return match.hasMatch() ? (match.captured(1).toLongLong() * 1024) : -1;
}
