#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include "exceptions.h"
#include "path.h"

class AsyncFileStorageError final : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

// Writes whole files into one folder on the thread the storage lives in.
class AsyncFileStorage final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncFileStorage)

public:
    explicit AsyncFileStorage(const Path &storageFolderPath, QObject *parent = nullptr);
    ~AsyncFileStorage() override;

    Path folder() const;

    // Safe to call from any thread: only queues the write.
    void store(const Path &filePath, const QByteArray &data);

signals:
    void failed(const Path &filePath, const QString &errorString);

private:
    Q_INVOKABLE void store_impl(const Path &filePath, const QByteArray &data);

    const Path m_storageDir;
    QFile m_lockFile;
};
