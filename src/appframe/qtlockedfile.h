#pragma once

#include <QFile>

namespace QtLP_Private
{
    // A file that holds a POSIX record lock over its whole length.
    // Record locks belong to the process: closing any descriptor of the
    // file in this process releases them.
    class QtLockedFile final : public QFile
    {
        Q_DISABLE_COPY_MOVE(QtLockedFile)

    public:
        enum LockMode
        {
            NoLock = 0,
            ReadLock = 1,
            WriteLock = 2
        };

        QtLockedFile() = default;
        explicit QtLockedFile(const QString &name);
        ~QtLockedFile() override;

        bool open(OpenMode mode) override;

        bool lock(LockMode mode, bool block = true);
        bool unlock();
        bool hasLock() const;
        LockMode lockMode() const;

    private:
        LockMode m_lockMode = NoLock;
    };
}
