#include "fileguard.h"

#include "foundation/fs.h"

FileGuard::FileGuard(const Path &path)
    : m_path {path}
{
}

FileGuard::~FileGuard()
{
    // a file that cannot be removed simply stays
    if (m_remove && !m_path.isEmpty())
        Utils::FileSystem::deleteFile(m_path);
}

void FileGuard::setAutoRemove(const bool remove) noexcept
{
    m_remove = remove;
}
