#include "settingsstorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QWriteLocker>

#include "global.h"
#include "logger.h"
#include "profile.h"

namespace
{
    const int SAVE_DELAY_MS = 5000;
    // Lets tests of the whole program wait for a write without waiting out the delay.
    const QString TEST_SAVE_DELAY_KEY = u"Testing/SettingsSaveDelay"_qs;
    const QString TEMP_SUFFIX = u"_new"_qs;

    QString realFileFor(const QString &tempFilePath)
    {
        QString realPath = tempFilePath;
        const qsizetype index = realPath.lastIndexOf(TEMP_SUFFIX);
        if (index >= 0)
            realPath.remove(index, TEMP_SUFFIX.size());
        return realPath;
    }

    std::unique_ptr<QSettings> openSettings(const QString &name)
    {
        return Profile::instance()->openSettings(name);
    }

    // The settings hold service passwords: the file is made owner-only
    // before anything is written into it (the toolkit then keeps its mode).
    void createPrivateEmptyFile(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), (O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC), 0600);
        if (fd < 0)
            return;
        ::fchmod(fd, 0600);
        ::close(fd);
    }

    // The toolkit writes a settings file through a copy named after it with
    // six random characters; a kill during the write leaves that copy.
    void removeInterruptedCopies(const QString &filePath)
    {
        const QFileInfo info {filePath};
        const QRegularExpression copyName {u"^%1\\.[A-Za-z0-9]{6}$"_qs.arg(QRegularExpression::escape(info.fileName()))};
        QDir folder = info.dir();
        const QStringList names = folder.entryList({info.fileName() + u".*"_qs}, (QDir::Files | QDir::Hidden | QDir::System));
        for (const QString &name : names)
        {
            if (copyName.match(name).hasMatch())
                folder.remove(name);
        }
    }

    bool endsWithWholeLine(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) && (file.size() > 0)
            && file.seek(file.size() - 1) && (file.read(1) == "\n");
    }

    // Every key is there and the last line is whole: a cut write loses a key
    // or ends inside a line.
    bool isWholeSettingsFile(const QString &path, const QVariantHash &data)
    {
        if (data.isEmpty())
            return true;

        if (!endsWithWholeLine(path))
            return false;

        const QSettings readBack {path, QSettings::IniFormat};
        if (readBack.status() != QSettings::NoError)
            return false;
        const QStringList keys = readBack.allKeys();
        if (keys.size() != data.size())
            return false;
        return std::all_of(keys.cbegin(), keys.cend(), [&data](const QString &key) { return data.contains(key); });
    }

    void copyValidValues(const QSettings &settings, QVariantHash &data)
    {
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
        {
            const QVariant value = settings.value(key);
            if (value.isValid())
                data.insert(key, value);
        }
    }
}

SettingsStorage *SettingsStorage::m_instance = nullptr;

SettingsStorage::SettingsStorage()
    : m_settingsName {u"Fernwhistle"_qs}
{
    readNativeSettings();

    m_timer.setSingleShot(true);
    const int testDelay = m_data.value(TEST_SAVE_DELAY_KEY).toInt();
    m_timer.setInterval((testDelay > 0) ? testDelay : SAVE_DELAY_MS);
    connect(&m_timer, &QTimer::timeout, this, &SettingsStorage::save);
}

SettingsStorage::~SettingsStorage()
{
    save();
}

void SettingsStorage::createInstance()
{
    if (!m_instance)
        m_instance = new SettingsStorage;
}

void SettingsStorage::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

SettingsStorage *SettingsStorage::instance()
{
    return m_instance;
}

QVariant SettingsStorage::value(const QString &key, const QVariant &defaultValue) const
{
    const QReadLocker locker {&m_lock};
    return m_data.value(key, defaultValue);
}

bool SettingsStorage::contains(const QString &key) const
{
    const QReadLocker locker {&m_lock};
    return m_data.contains(key);
}

bool SettingsStorage::isEmpty() const
{
    const QReadLocker locker {&m_lock};
    return m_data.isEmpty();
}

void SettingsStorage::setValue(const QString &key, const QVariant &value)
{
    const QWriteLocker locker {&m_lock};
    const auto iter = m_data.constFind(key);
    const QVariant current = (iter != m_data.constEnd()) ? iter.value() : QVariant();
    if ((iter != m_data.constEnd()) ? (current == value) : !value.isValid())
        return;

    m_data.insert(key, value);
    m_dirty = true;
    scheduleSave();
}

void SettingsStorage::remove(const QString &key)
{
    const QWriteLocker locker {&m_lock};
    if (m_data.remove(key) == 0)
        return;

    m_dirty = true;
    scheduleSave();
}

bool SettingsStorage::save()
{
    QString errorMessage;
    {
        const QWriteLocker locker {&m_lock};
        if (!m_dirty)
            return true;

        if (writeNativeSettings(&errorMessage))
        {
            m_dirty = false;
            m_writeFailing = false;
            return true;
        }
        scheduleSave();
        // a full disk fails every retry: one line tells the user
        if (std::exchange(m_writeFailing, true))
            errorMessage.clear();
    }

    // Logged outside the lock: a log listener may read settings.
    if (!errorMessage.isEmpty())
        logMessage(errorMessage, Log::CRITICAL);
    return false;
}

void SettingsStorage::setSaveDelay(const int milliseconds)
{
    m_timer.setInterval(milliseconds);
}

void SettingsStorage::scheduleSave()
{
    if (QThread::currentThread() == thread())
        m_timer.start();
    else
        QMetaObject::invokeMethod(this, [this] { m_timer.start(); }, Qt::QueuedConnection);
}

void SettingsStorage::readNativeSettings()
{
    QString tempFilePath;
    QString unusableTempFilePath;
    {
        const auto tempSettings = openSettings(m_settingsName + TEMP_SUFFIX);
        // a copy cut short by a full disk is not whole: the real file stays
        if (!tempSettings->allKeys().isEmpty() && endsWithWholeLine(tempSettings->fileName()))
        {
            copyValidValues(*tempSettings, m_data);
            tempFilePath = tempSettings->fileName();
        }
        else
        {
            unusableTempFilePath = tempSettings->fileName();
        }
        removeInterruptedCopies(tempSettings->fileName());
    }

    if (tempFilePath.isEmpty())
    {
        // A write cut short before it had written in full: nothing to
        // restore from, and nothing to leave lying for the next start.
        if (QFile::exists(unusableTempFilePath))
            discardInterruptedWrite(m_settingsName);
        const auto settings = openSettings(m_settingsName);
        copyValidValues(*settings, m_data);
        return;
    }

    // The temporary file of an interrupted write is complete (it is only
    // renamed once written): it replaces the older real file.
    logMessage(tr("Detected unclean program exit. Using fallback file to restore settings: %1")
        .arg(QDir::toNativeSeparators(tempFilePath)), Log::WARNING);

    const QString realFilePath = realFileFor(tempFilePath);
    QFile::remove(realFilePath);
    QFile::rename(tempFilePath, realFilePath);
}

void SettingsStorage::discardInterruptedWrite(const QString &name)
{
    const QString tempPath = openSettings(name + TEMP_SUFFIX)->fileName();
    removeInterruptedCopies(tempPath);
    QFile::remove(tempPath);
    QFile::remove(tempPath + u".lock"_qs);
}

bool SettingsStorage::writeNativeSettings(QString *errorMessage) const
{
    return writeSettingsFile(m_settingsName, m_data, errorMessage);
}

bool SettingsStorage::writeSettingsFile(const QString &name, const QVariantHash &data, QString *errorMessage)
{
    const QString tempName = name + TEMP_SUFFIX;
    const QString tempPath = openSettings(tempName)->fileName();
    removeInterruptedCopies(tempPath);
    createPrivateEmptyFile(tempPath);

    QString tempFilePath;
    QSettings::Status status = QSettings::NoError;
    {
        const auto nativeSettings = openSettings(tempName);
        // Only the table's keys: nothing left over from an older file.
        nativeSettings->clear();
        for (auto iter = data.cbegin(); iter != data.cend(); ++iter)
            nativeSettings->setValue(iter.key(), iter.value());

        nativeSettings->sync();
        status = nativeSettings->status();
        tempFilePath = nativeSettings->fileName();
    }

    switch (status)
    {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        *errorMessage = tr("An access error occurred while trying to write the configuration file.");
        break;
    case QSettings::FormatError:
        *errorMessage = tr("A format error occurred while trying to write the configuration file.");
        break;
    default:
        *errorMessage = tr("An unknown error occurred while trying to write the configuration file.");
        break;
    }

    // The toolkit reports a write that ran out of room when it flushed as a
    // success and keeps the cut file: it is read back before it replaces
    // anything.
    if ((status == QSettings::NoError) && !isWholeSettingsFile(tempFilePath, data))
    {
        *errorMessage = tr("The configuration file could not be written in full (is the disk full?).");
        status = QSettings::AccessError;
    }

    if (status != QSettings::NoError)
    {
        QFile::remove(tempFilePath);
        return false;
    }

    const QString realFilePath = realFileFor(tempFilePath);
    QFile::remove(realFilePath);
    if (!QFile::rename(tempFilePath, realFilePath))
    {
        *errorMessage = tr("The configuration file could not be moved into place.");
        return false;
    }
    return true;
}
