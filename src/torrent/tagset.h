/*
 * Wraps a std::set of tag texts so that iteration is sorted and lookups use the same comparison as
 * the order. The type is also registered with Qt's meta-type system, so a whole set can travel in
 * a QVariant.
 */
#pragma once

#include <set>

#include <QMetaType>
#include <QString>

namespace BitTorrent
{
    // The set treats two tags as one when neither is less than the other, so this comparison has
    // to put any two different texts in a definite order.
    struct TagLessThan
    {
        bool operator()(const QString &left, const QString &right) const;
    };

    // Tags of a torrent in natural order; identical texts only are the same tag.
    class TagSet
    {
    public:
        using const_iterator = std::set<QString, TagLessThan>::const_iterator;

        TagSet() = default;
        TagSet(std::initializer_list<QString> tags);

        const_iterator begin() const { return m_tags.cbegin(); }
        const_iterator end() const { return m_tags.cend(); }

        bool isEmpty() const { return m_tags.empty(); }
        qsizetype count() const { return static_cast<qsizetype>(m_tags.size()); }
        bool contains(const QString &tag) const { return m_tags.find(tag) != m_tags.end(); }
        // Adding a tag that is already there changes nothing.
        void insert(const QString &tag) { m_tags.insert(tag); }
        // Returns false when the tag was not in the set.
        bool remove(const QString &tag) { return m_tags.erase(tag) > 0; }
        void clear() { m_tags.clear(); }

        friend bool operator==(const TagSet &left, const TagSet &right) { return left.m_tags == right.m_tags; }
        friend bool operator!=(const TagSet &left, const TagSet &right) { return !(left == right); }

    private:
        std::set<QString, TagLessThan> m_tags;
    };
}

Q_DECLARE_METATYPE(BitTorrent::TagSet)
