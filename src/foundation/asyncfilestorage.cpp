/*
 * Moves file writes onto the event loop of the thread the storage object belongs to, so callers do
 * not wait for the disk. A queued write resolves its path against the folder, refuses one that
 * leads outside and passes the rest on to be written. Errors come back through the failed signal,
 * because the caller has moved on by then.
 */
#include "asyncfilestorage.h"

#include <QDir>
#include <QMetaObject>

#include "global.h"
#include "io.h"

AsyncFileStorage::AsyncFileStorage(const Path &storageFolderPath, QObject *parent)
    : QObject(parent)
    , m_storageDir {storageFolderPath}
    , m_lockFile {(m_storageDir / Path(u"storage.lock"_qs)).data()}
{
    // This has to come before the marker file is opened, as opening a file does not create its
    // folder.
    if (!QDir().mkpath(m_storageDir.data()))
    {
        throw AsyncFileStorageError(tr("Could not create directory '%1'.")
            .arg(m_storageDir.toString()));
    }

    // Only marks the folder as in use while the storage exists; no lock is taken.
    if (!m_lockFile.open(QFile::WriteOnly))
        throw AsyncFileStorageError(m_lockFile.errorString());
}

AsyncFileStorage::~AsyncFileStorage()
{
    m_lockFile.close();
    m_lockFile.remove();
}

Path AsyncFileStorage::folder() const
{
    return m_storageDir;
}

void AsyncFileStorage::store(const Path &filePath, const QByteArray &data)
{
    // The lambda owns copies of both arguments, so the caller's may go away before it runs. Calls
    // still queued when the storage is destroyed are dropped with it.
    QMetaObject::invokeMethod(this, [this, filePath, data]() { store_impl(filePath, data); }
        , Qt::QueuedConnection);
}

void AsyncFileStorage::store_impl(const Path &filePath, const QByteArray &data)
{
    const Path path = m_storageDir / filePath;
    // "../" and the like must not lead out of the folder.
    if (!path.isInside(m_storageDir))
    {
        emit failed(path, tr("The file name is outside the storage folder."));
        return;
    }

    const nonstd::expected<void, QString> result = Utils::FileSystem::writeWholeFile(path, data);
    if (!result)
        emit failed(path, result.error());
}
