#pragma once

#include <QString>

#include "path.h"

// The application's settings that act on live objects (the file logger) or
// on the process (its memory limit), as the web layer sees them.
class IApplication
{
public:
    virtual ~IApplication() = default;

    virtual bool isFileLogEnabled() const = 0;
    virtual void setFileLogEnabled(bool value) = 0;
    virtual Path fileLogFolder() const = 0;
    virtual void setFileLogFolder(const Path &path) = 0;
    virtual bool isFileLogBackupEnabled() const = 0;
    virtual void setFileLogBackupEnabled(bool value) = 0;
    virtual bool isFileLogPurgeEnabled() const = 0;
    virtual void setFileLogPurgeEnabled(bool value) = 0;
    virtual int fileLogMaxBytes() const = 0;
    virtual void setFileLogMaxBytes(int bytes) = 0;
    virtual int fileLogMaxAge() const = 0;
    virtual void setFileLogMaxAge(int value) = 0;
    // 0 days, 1 months, 2 years
    virtual int fileLogAgeUnit() const = 0;
    virtual void setFileLogAgeUnit(int value) = 0;
    // MiB
    virtual int memoryWorkingSetLimit() const = 0;
    virtual void setMemoryWorkingSetLimit(int size) = 0;
    // Replaces the program's translation by the one for the locale; a locale
    // without a translation leaves the texts untranslated.
    virtual void installProgramTranslation(const QString &locale) = 0;
};
