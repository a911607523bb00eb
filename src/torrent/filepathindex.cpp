/*
 * Tracks which owners hold a path, with hashes of the path text as keys. The first owner of a key
 * sits in m_files and further ones in m_sharedFiles, so a key has shared entries only while
 * m_files has it too. Claims are counted apart from the owners, and isTaken() consults all three
 * tables.
 */
#include "filepathindex.h"

namespace
{
    using Key = BitTorrent::FilePathIndex::Key;

    // 64-bit FNV-1a over the UTF-16 units: it runs on from any point, so
    // a folder's key continues into the key of any path below it.
    constexpr Key FNV_OFFSET = 14695981039346656037ULL;
    constexpr Key FNV_PRIME = 1099511628211ULL;

    Key hashOn(Key key, const QString &text)
    {
        for (const QChar c : text)
        {
            key ^= c.unicode();
            key *= FNV_PRIME;
        }
        return key;
    }
}

BitTorrent::FilePathIndex::Key BitTorrent::FilePathIndex::folderKey(const Path &folder)
{
    const QString text = folder.data();
    const Key key = hashOn(FNV_OFFSET, text);
    // the root joins without a second separator
    return text.endsWith(u'/') ? key : hashOn(key, QStringLiteral("/"));
}

BitTorrent::FilePathIndex::Key BitTorrent::FilePathIndex::pathKey(const Key folderKey, const Path &relativePath)
{
    // Folder "/data" with "a/b.txt" and folder "/data/a" with "b.txt" both hash the text
    // "/data/a/b.txt" and so give one key.
    return hashOn(folderKey, relativePath.data());
}

void BitTorrent::FilePathIndex::insert(const Key key, const TorrentImpl *owner)
{
    // An owner inserted twice under one key has two entries and needs two removals.
    if (m_files.contains(key))
        m_sharedFiles.insert(key, owner);
    else
        m_files.insert(key, owner);
}

void BitTorrent::FilePathIndex::remove(const Key key, const TorrentImpl *owner)
{
    const auto it = m_files.find(key);
    if (it == m_files.end())
        return;

    if (it.value() != owner)
    {
        const auto shared = m_sharedFiles.find(key, owner);
        if (shared != m_sharedFiles.end())
            m_sharedFiles.erase(shared);
        return;
    }

    // another owner of the path takes the entry over
    const auto next = m_sharedFiles.find(key);
    if (next == m_sharedFiles.end())
    {
        m_files.erase(it);
        return;
    }
    // Moving a shared owner up keeps the key in m_files; isTaken() gives up on a key missing there
    // without looking at m_sharedFiles.
    it.value() = next.value();
    m_sharedFiles.erase(next);
}

void BitTorrent::FilePathIndex::claim(const Key key)
{
    // A new count starts at zero. Two claims on one name need two releases before the name is
    // free.
    ++m_claims[key];
}

void BitTorrent::FilePathIndex::release(const Key key)
{
    const auto it = m_claims.find(key);
    if (it == m_claims.end())
        return;
    if (--it.value() <= 0)
        m_claims.erase(it);
}

bool BitTorrent::FilePathIndex::isTaken(const Key key, const TorrentImpl *askingOwner) const
{
    if (m_claims.contains(key))
        return true;

    const auto it = m_files.constFind(key);
    if (it == m_files.cend())
        return false;
    if (it.value() != askingOwner)
        return true;
    // Entries of equal key lie next to each other in a QMultiHash, so the walk can end at the
    // first different key.
    for (auto shared = m_sharedFiles.constFind(key); (shared != m_sharedFiles.cend()) && (shared.key() == key); ++shared)
    {
        if (shared.value() != askingOwner)
            return true;
    }
    return false;
}
