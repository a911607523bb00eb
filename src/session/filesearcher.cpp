#include "filesearcher.h"

#include "foundation/global.h"

namespace
{
    const QString INCOMPLETE_SUFFIX = u".!fW"_qs;

    // Returns whether any file was found; names of files found incomplete,
    // and of missing ones when appendSuffix is set, get the suffix.
    bool findInFolder(const Path &folder, PathList &fileNames, const bool appendSuffix)
    {
        bool found = false;
        for (Path &fileName : fileNames)
        {
            if ((folder / fileName).exists())
            {
                found = true;
            }
            else if (const Path incompleteName = fileName + INCOMPLETE_SUFFIX; (folder / incompleteName).exists())
            {
                found = true;
                fileName = incompleteName;
            }
            else if (appendSuffix)
            {
                fileName = fileName + INCOMPLETE_SUFFIX;
            }
        }
        return found;
    }
}

void FileSearcher::search(const BitTorrent::TorrentID &id, const PathList &originalFileNames
    , const Path &savePath, const Path &downloadPath, const bool forceAppendExt)
{
    Path usedPath = savePath;
    PathList adjustedFileNames = originalFileNames;
    // With a download path the names may still get the suffix there; adding
    // it here first would give "name.!fW.!fW".
    const bool found = findInFolder(usedPath, adjustedFileNames, (forceAppendExt && downloadPath.isEmpty()));
    if (!found && !downloadPath.isEmpty())
    {
        usedPath = downloadPath;
        findInFolder(usedPath, adjustedFileNames, forceAppendExt);
    }

    emit searchFinished(id, usedPath, adjustedFileNames);
}
