#pragma once

#include "foundation/path.h"

// Deletes a file when it goes out of scope, unless told to keep it.
class FileGuard
{
    Q_DISABLE_COPY_MOVE(FileGuard)

public:
    explicit FileGuard(const Path &path = {});
    ~FileGuard();

    void setAutoRemove(bool remove) noexcept;

private:
    Path m_path;
    bool m_remove = true;
};
