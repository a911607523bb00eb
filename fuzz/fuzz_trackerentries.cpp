// Tracker-list text from the web API and the preferences: one URL a line,
// a blank line starts the next tier.

#include "torrent/trackerentry.h"

#include "fuzzsupport.h"

using BitTorrent::TrackerEntry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    const QList<TrackerEntry> entries = BitTorrent::parseTrackerEntries(text);

    int previousTier = TrackerEntry::MinTier;
    for (const TrackerEntry &entry : entries)
    {
        FUZZ_CHECK(!entry.url.isEmpty());
        FUZZ_CHECK(entry.url == entry.url.trimmed());
        FUZZ_CHECK((entry.tier >= previousTier) && (entry.tier <= TrackerEntry::MaxTier));
        previousTier = entry.tier;
        (void)qHash(entry, 0);
    }
    FUZZ_CHECK(entries.size() <= (text.count(u'\n') + 1));
    return 0;
}
