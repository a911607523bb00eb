#pragma once

#include <QString>

// A tmpfs of the given size over a folder, with the folder's files copied
// onto it; lazily unmounted when it goes. Needs root: isMounted() tells.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, const QString &size);
    ~SmallDisk();

    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    qint64 freeBytes() const;
    // Writes a file into the folder until no byte is left; false when
    // that could not be done.
    bool fill(const QString &fileName) const;

private:
    QString m_folder;
    bool m_mounted = false;
};
