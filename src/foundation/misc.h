#pragma once

#include <QString>

namespace Utils::Misc
{
    // Binary units, 1024 apart.
    enum class SizeUnit
    {
        Byte,
        KibiByte,
        MebiByte,
        GibiByte,
        TebiByte,
        PebiByte,
        ExbiByte
    };

    QString sizeUnitName(SizeUnit unit, bool isSpeed = false);
    int sizeUnitDecimals(SizeUnit unit);
    // Rounded down, never up: 1048575 bytes is "1023.9 KiB".
    QString formatSize(qint64 bytes, bool isSpeed = false);
    // A negative cap means no cap.
    QString formatDuration(qint64 seconds, qint64 maxCap = -1);
    QString nativeLanguageName(const QString &localeText);

    QString libtorrentVersionText();
    QString zlibVersionText();
    QString opensslVersionText();
    QString boostVersionText();
}
