/*
 * Appends log messages as timestamped UTF-8 lines to one file, rotates it by size and deletes
 * backups by age. A message from the logger reaches addLogMessage(), which may first rotate the
 * file and then leaves the line in QFile's buffer until the flush timer fires or the file is
 * closed. openFile() and closeFile() keep the byte count and the timer in step with the file.
 * While no file is open, messages are dropped.
 */
#include "filelogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "foundation/global.h"
#include "foundation/logger.h"

namespace
{
    const QString LOG_FILE_NAME = u"fernwhistle.log"_qs;
    const int FLUSH_INTERVAL = 2000;

    QString typePrefix(const Log::MsgType type)
    {
        switch (type)
        {
        case Log::WARNING:
            return u"(W) "_qs;
        case Log::CRITICAL:
            return u"(C) "_qs;
        case Log::INFO:
            return u"(I) "_qs;
        default:
            return u"(N) "_qs;
        }
    }

    bool deleteFile(const QString &path)
    {
        if (QFile::remove(path))
            return true;
        // A read-only file may still be removable once made writable.
        QFile::setPermissions(path, (QFile::permissions(path) | QFile::WriteOwner));
        return QFile::remove(path);
    }
}

FileLogger::FileLogger(const Path &path, const bool backup, const int maxSize, const bool deleteOld
        , const int age, const int ageType, const bool writeHistory)
    : m_backup {backup}
    , m_maxSize {maxSize}
{
    m_flusher.setInterval(FLUSH_INTERVAL);
    // Single shot, and started only when idle: a burst of messages shares the flush that its first
    // message scheduled.
    m_flusher.setSingleShot(true);
    connect(&m_flusher, &QTimer::timeout, this, &FileLogger::flushLog);

    // Has to come first: without m_path purgeOldBackups() returns at once, and without an open
    // file the history would be dropped.
    changeFolder(path);
    if (deleteOld)
        purgeOldBackups(age, ageType);

    const Logger *const logger = Logger::instance();
    if (writeHistory)
    {
        const QList<Log::Msg> history = logger->messagesAfter(-1);
        for (const Log::Msg &msg : history)
            addLogMessage(msg);
    }

    connect(logger, &Logger::newLogMessage, this, &FileLogger::addLogMessage);
}

FileLogger::~FileLogger()
{
    closeFile();
}

void FileLogger::setFlushInterval(const int milliseconds)
{
    m_flusher.setInterval(milliseconds);
}

void FileLogger::changeFolder(const Path &newPath)
{
    // no folder would mean the working folder, wherever that is
    if (newPath.isEmpty())
    {
        closeFile();
        m_path = Path();
        logMessage(tr("No folder is set for the log file. Logging to file is disabled."), Log::WARNING);
        return;
    }

    if (newPath.data() == m_path.parentFolder().data())
        return;

    // QFile must not be given another name while it is open.
    closeFile();
    m_path = newPath / Path(LOG_FILE_NAME);
    m_logFile.setFileName(m_path.data());
    // The result is not checked here; a folder that could not be made shows up as a failure in
    // openFile().
    QDir().mkpath(newPath.data());
    openFile();
}

void FileLogger::setBackupEnabled(const bool value)
{
    m_backup = value;
}

void FileLogger::setMaxFileSize(const int value)
{
    m_maxSize = value;
}

void FileLogger::purgeOldBackups(const int age, const int ageType)
{
    // Without a folder QDir would list the working folder.
    if (m_path.isEmpty())
        return;

    const QDateTime now = QDateTime::currentDateTime();
    // Time alone sorts newest first, so Reversed gives the oldest first. The pattern needs ".bak"
    // after the log's name and so leaves out the log in use.
    const QFileInfoList backups = QDir(m_path.parentFolder().data()).entryInfoList({LOG_FILE_NAME + u".bak*"}
        , (QDir::Files | QDir::Writable), (QDir::Time | QDir::Reversed));

    for (const QFileInfo &backup : backups)
    {
        // Age counts from the last write: with age 7 and DAYS, a backup last modified on the 1st
        // expires on the 8th at the same time of day.
        QDateTime expiry = backup.lastModified();
        switch (ageType)
        {
        case DAYS:
            expiry = expiry.addDays(age);
            break;
        case MONTHS:
            expiry = expiry.addMonths(age);
            break;
        default:
            expiry = expiry.addYears(age);
            break;
        }

        // Oldest first: once one is young enough, so are the rest.
        if (expiry > now)
            break;

        deleteFile(backup.absoluteFilePath());
    }
}

void FileLogger::addLogMessage(const Log::Msg &msg)
{
    // openFile() logs its own failure, which can come back here through the logger; it ends at
    // this check instead of causing another attempt.
    if (!m_logFile.isOpen())
        return;

    const QByteArray line = (typePrefix(msg.type)
        + QDateTime::fromSecsSinceEpoch(msg.timestamp).toString(u"yyyy-MM-dd'T'HH:mm:ss"_qs)
        + u" - " + msg.message + u'\n').toUtf8();

    // Checked before the write, so the last line may pass the limit: with a limit of 1000 and 990
    // bytes written, a 50-byte line still goes in, and the next message rotates the file.
    if (m_backup && (m_fileSize >= m_maxSize))
    {
        closeFile();

        // Takes the first free name: if ".bak" and ".bak1" exist, the result is ".bak2". A number
        // freed by purging is used again, so numbers do not tell the age of a backup.
        int counter = 0;
        Path backupPath = m_path + u".bak";
        while (backupPath.exists())
        {
            ++counter;
            backupPath = m_path + QString(u".bak" + QString::number(counter));
        }
        // When the rename fails the same file is reopened and the next
        // message tries again.
        QFile::rename(m_path.data(), backupPath.data());

        if (!openFile())
            return;
    }

    // Also after a rotation, so the new file's first line is not held
    // back until some later message.
    if (!m_flusher.isActive())
        m_flusher.start();

    if (m_logFile.write(line) > 0)
        m_fileSize += line.size();
}

void FileLogger::flushLog()
{
    if (m_logFile.isOpen())
        m_logFile.flush();
}

bool FileLogger::openFile()
{
    // Created owner-only from the start: a file made first and restricted
    // afterwards could be opened by others in between.
    const QByteArray nativePath = QFile::encodeName(m_path.data());
    const int fd = ::open(nativePath.constData(), (O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC), (S_IRUSR | S_IWUSR));
    struct stat st {};
    // The mode passed to open() counts only for a file it creates; fchmod() also narrows one that
    // was there before. The order matters, as m_logFile takes over the descriptor in the last
    // step.
    const bool opened = (fd >= 0)
        && (::fchmod(fd, (S_IRUSR | S_IWUSR)) == 0)
        && (::fstat(fd, &st) == 0)
        && m_logFile.open(fd, (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text), QFileDevice::AutoCloseHandle);

    // Until m_logFile has opened the descriptor it does not own it, so it must be closed by hand
    // or it would leak.
    if (!opened)
    {
        if (m_logFile.isOpen())
            m_logFile.close();
        else if (fd >= 0)
            ::close(fd);
        logMessage(tr("An error occurred while trying to open the log file. Logging to file is disabled."), Log::CRITICAL);
        return false;
    }

    // An existing file is continued, so counting starts at its present size and not at zero.
    m_fileSize = st.st_size;
    return true;
}

void FileLogger::closeFile()
{
    // Closing writes out what is buffered, so a pending flush is no longer needed.
    m_flusher.stop();
    if (m_logFile.isOpen())
        m_logFile.close();
}
