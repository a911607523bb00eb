// Tags: the set of known tags, kept in the settings store.

#include "sessionimpl.h"

using namespace BitTorrent;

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
    if (!isValidTag(tag) || hasTag(tag))
        return false;

    m_tagSet.insert(tag);
    m_storedTags = QStringList(m_tagSet.cbegin(), m_tagSet.cend());
    emit tagAdded(tag);
    return true;
}

bool SessionImpl::removeTag(const QString &tag)
{
    if (!m_tagSet.remove(tag))
        return false;

    // no torrent carries the tag any more once its removal is announced
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        torrent->removeTag(tag);
    m_storedTags = QStringList(m_tagSet.cbegin(), m_tagSet.cend());
    emit tagRemoved(tag);
    return true;
}
