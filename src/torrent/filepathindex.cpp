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
    return hashOn(folderKey, relativePath.data());
}

void BitTorrent::FilePathIndex::insert(const Key key, const TorrentImpl *owner)
{
    m_files.insert(key, owner);
}

void BitTorrent::FilePathIndex::remove(const Key key, const TorrentImpl *owner)
{
    const auto it = m_files.find(key, owner);
    if (it != m_files.end())
        m_files.erase(it);
}

void BitTorrent::FilePathIndex::claim(const Key key)
{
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
    for (auto it = m_files.constFind(key); (it != m_files.cend()) && (it.key() == key); ++it)
    {
        if (it.value() != askingOwner)
            return true;
    }
    return false;
}
