// The per-feed article files, which survive crashes and hand edits.

#include "feeds/feedserializer.h"
#include "feeds/rssarticle.h"
#include "foundation/logger.h"

#include "fuzzsupport.h"

// Loads arbitrary bytes as stored articles and checks that a failure yields no records and that
// loaded ones are sorted by date.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    // Static, so that the logger is created once per process and not for each input.
    static const bool initialized = []
    {
        FuzzSupport::silenceMessages();
        Logger::createInstance();
        return true;
    }();
    (void)initialized;

    bool ok = false;
    const QList<QVariantHash> records = RSS::Private::FeedSerializer::loadArticles(FuzzSupport::bytes(data, size)
            , QStringLiteral("http://127.0.0.1/feed"), &ok);
    FUZZ_CHECK(ok || records.isEmpty());

    // Newest first, the undated last.
    for (qsizetype i = 1; i < records.size(); ++i)
    {
        const QDateTime previous = records[i - 1].value(RSS::Article::KeyDate).toDateTime();
        const QDateTime current = records[i].value(RSS::Article::KeyDate).toDateTime();
        // Equal dates pass, but a dated record right after an undated one fails.
        FUZZ_CHECK(!current.isValid() || (previous.isValid() && (previous >= current)));
    }
    return 0;
}
