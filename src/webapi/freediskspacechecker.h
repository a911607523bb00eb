#pragma once

#include <QObject>

#include "foundation/path.h"

// Measures the free space of one folder's volume; check() runs on a pool
// thread, checked() arrives on the thread the checker lives in.
class FreeDiskSpaceChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeDiskSpaceChecker)

public:
    explicit FreeDiskSpaceChecker(const Path &path, QObject *parent = nullptr);

public slots:
    void check();

signals:
    void checked(qint64 freeSpaceSize);

private:
    const Path m_path;
};
