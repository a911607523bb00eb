/*
 * Hands the order of tags to the shared numericAwareLess() and fills a set from a list, where
 * repeated tags collapse into one.
 */
#include "tagset.h"

#include "foundation/text.h"

bool BitTorrent::TagLessThan::operator()(const QString &left, const QString &right) const
{
    return Utils::numericAwareLess(left, right);
}

BitTorrent::TagSet::TagSet(const std::initializer_list<QString> tags)
    : m_tags {tags}
{
}
