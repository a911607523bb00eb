#pragma once

#include <QCoreApplication>
#include <QList>

#include "foundation/path.h"
#include "torrentenums.h"

namespace BitTorrent
{
    bool isValidDownloadPriority(DownloadPriority priority);

    // The path-based renames over a store that renames one file by index.
    // Both check everything before the first rename and throw RuntimeError.
    class AbstractFileStorage
    {
        Q_DECLARE_TR_FUNCTIONS(AbstractFileStorage)

    public:
        virtual ~AbstractFileStorage() = default;

        virtual int filesCount() const = 0;
        virtual Path filePath(int index) const = 0;
        virtual qlonglong fileSize(int index) const = 0;
        virtual void renameFile(int index, const Path &newPath) = 0;

        void renameFile(const Path &oldPath, const Path &newPath);
        void renameFolder(const Path &oldFolderPath, const Path &newFolderPath);

    protected:
        // The folder the files lie in on disk; while it is not known yet
        // (empty), renames are checked against the store's own list only.
        virtual Path filesFolderOnDisk() const = 0;
        // The name on disk of a file, relative to that folder, as it is now.
        virtual Path currentNameOnDisk(const int index) const { return filePath(index); }
        // Every name on disk a file takes when renamed to path: the one it
        // gets now and the one it is to have once it is complete.
        virtual PathList namesOnDisk(const int, const Path &path) const { return {path}; }
        // The names that renames accepted and not yet carried out are to
        // give files of this store: taken as much as the names they have.
        virtual PathList pendingPaths() const = 0;
        // The path is, or is about to be, a file of somebody else that lies
        // where this store's files lie, whether or not it is on disk yet.
        virtual bool isTakenElsewhere(const Path &path) const = 0;

    private:
        // A rename must never replace what lies on disk unless it is the
        // same file of this store: somebody else's file, another file of
        // this store, or a file where a folder has to be.
        void checkDiskTargets(const QList<int> &indexes, const PathList &newPaths, const Path &newFolderPath) const;
    };
}
