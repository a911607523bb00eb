// Torrent-facing operations of the session: categories, tags and removal.

#include "sessionimpl.h"

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

QStringList SessionImpl::categories() const
{
    return m_categoryTable.keys();
}

// An unknown name is no error: it gives default options, which the path methods below treat as a
// category without settings of its own.
CategoryOptions SessionImpl::categoryOptions(const QString &categoryName) const
{
    return m_categoryTable.value(categoryName);
}

Path SessionImpl::categorySavePath(const QString &categoryName) const
{
    const Path basePath = defaultSavePath();
    if (categoryName.isEmpty())
        return basePath;

    const Path path = m_categoryTable.value(categoryName).savePath;
    // With a default path of /data, a category path of films gives /data/films, /mnt/films is used
    // as it stands, and an empty one gives /data.
    return (path.isEmpty() || path.isAbsolute()) ? (path.isEmpty() ? basePath : path) : (basePath / path);
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName) const
{
    const CategoryOptions options = m_categoryTable.value(categoryName);
    // A category with its own download path setting overrides the global switch either way; only
    // without one does isTempPathEnabled() decide. An empty result means that no separate download
    // path is used.
    const bool useDownloadPath = options.downloadPath ? options.downloadPath->enabled : isTempPathEnabled();
    if (!useDownloadPath)
        return {};

    const Path basePath = tempPath();
    if (categoryName.isEmpty())
        return basePath;

    const Path path = options.downloadPath ? options.downloadPath->path : Path();
    return path.isEmpty() ? basePath : (path.isAbsolute() ? path : (basePath / path));
}

bool SessionImpl::addCategory(const QString &, const CategoryOptions &)
{
    // the categories file is not kept yet
    return false;
}

bool SessionImpl::editCategory(const QString &, const CategoryOptions &)
{
    return false;
}

bool SessionImpl::removeCategory(const QString &)
{
    return false;
}

QSet<QString> SessionImpl::tags() const
{
    return m_tagSet;
}

bool SessionImpl::hasTag(const QString &tag) const
{
    return m_tagSet.contains(tag);
}

bool SessionImpl::addTag(const QString &tag)
{
    // An invalid tag and a known one both give false, with nothing stored or announced.
    if (!isValidTag(tag) || hasTag(tag))
        return false;

    m_tagSet.insert(tag);
    // The whole list is written anew from the set, in no particular order, before the signal goes
    // out, so receivers find the stored tags up to date.
    m_storedTags = QStringList(m_tagSet.cbegin(), m_tagSet.cend());
    emit tagAdded(tag);
    return true;
}

bool SessionImpl::removeTag(const QString &tag)
{
    // An unknown tag ends here, before any torrent is touched.
    if (!m_tagSet.remove(tag))
        return false;

    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        torrent->removeTag(tag);
    m_storedTags = QStringList(m_tagSet.cbegin(), m_tagSet.cend());
    emit tagRemoved(tag);
    return true;
}

bool SessionImpl::removeTorrent(const TorrentID &, DeleteOption)
{
    return false;
}

void SessionImpl::recursiveTorrentDownload(const TorrentID &)
{
}

