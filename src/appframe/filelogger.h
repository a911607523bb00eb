#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include "foundation/path.h"

namespace Log
{
    struct Msg;
}

// Writes the in-memory log into "fernwhistle.log" with optional size-based
// rotation into numbered backups and age-based removal of old backups.
class FileLogger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileLogger)

public:
    enum FileLogAgeType
    {
        DAYS,
        MONTHS,
        YEARS
    };

    // writeHistory: also write what the logger already holds. Only the first
    // file logger of a run does, or re-enabling would repeat the history.
    FileLogger(const Path &path, bool backup, int maxSize, bool deleteOld, int age, int ageType, bool writeHistory = true);
    ~FileLogger() override;

    void changeFolder(const Path &newPath);
    void setBackupEnabled(bool value);
    void setMaxFileSize(int value);
    void purgeOldBackups(int age, int ageType);
    // Tests shorten the wait between a message and its write.
    void setFlushInterval(int milliseconds);

public slots:
    void addLogMessage(const Log::Msg &msg);
    void flushLog();

private:
    bool openFile();
    void closeFile();

    Path m_path;
    bool m_backup = false;
    int m_maxSize = 0;
    QFile m_logFile;
    QTimer m_flusher;
    // Bytes in the file, buffered ones included; asking the file would flush it.
    qint64 m_fileSize = 0;
};
