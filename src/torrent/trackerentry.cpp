/*
 * Parses tracker lists into entries with tiers and defines when two entries count as the same.
 */
#include "trackerentry.h"

#include <algorithm>

int BitTorrent::TrackerEntry::clampedTier(const int tier)
{
    return std::clamp(tier, MinTier, MaxTier);
}

QList<BitTorrent::TrackerEntry> BitTorrent::parseTrackerEntries(const QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    // Runs one step past the last character, so a final line without a newline is closed too.
    for (qsizetype i = 0; i <= text.size(); ++i)
    {
        if ((i == text.size()) || (text[i] == u'\n'))
        {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }

    QList<TrackerEntry> entries;
    entries.reserve(lines.size());

    int tier = 0;
    for (const QStringView line : std::as_const(lines))
    {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
        {
            // Each blank line counts: "a", blank, "b" gives tiers 0 and 1, two blanks give 0 and
            // 2. The clamp holds the tier at 255.
            tier = TrackerEntry::clampedTier(tier + 1);
            continue;
        }

        TrackerEntry entry;
        entry.url = trimmed.toString();
        entry.tier = tier;
        entries.append(entry);
    }
    return entries;
}

// Only the URL decides; tier, status and statistics are ignored.
bool BitTorrent::operator==(const TrackerEntry &left, const TrackerEntry &right)
{
    return (left.url == right.url);
}

bool BitTorrent::operator!=(const TrackerEntry &left, const TrackerEntry &right)
{
    return !(left == right);
}

// Must hash the URL alone to agree with operator==, or equal entries would be missed in hash
// containers.
QtHashSeed BitTorrent::qHash(const TrackerEntry &key, const QtHashSeed seed)
{
    return ::qHash(key.url, seed);
}
