// "feeds.json" and "download_rules.json" as a crash or a hand edit leaves
// them: the first byte picks the file.

#include <QJsonObject>
#include <QSet>

#include "feeds/rssautodownloader.h"
#include "feeds/rssitem.h"
#include "feeds/rsssession.h"
#include "foundation/logger.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const bool initialized = []
    {
        FuzzSupport::silenceMessages();
        Logger::createInstance();
        return true;
    }();
    (void)initialized;

    if (size < 1)
        return 0;

    const QByteArray bytes = FuzzSupport::bytes(data + 1, size - 1);
    if ((data[0] % 2) == 0)
    {
        const RSS::Session::FeedsFile feedsFile = RSS::Session::readFeedsFile(bytes, QStringLiteral("feeds.json"));

        // Every entry can be placed: a valid path under a folder read before it.
        QSet<QString> folders {QString()};
        QSet<QString> paths;
        for (const RSS::Session::FeedsFile::Entry &entry : feedsFile.entries)
        {
            FUZZ_CHECK(RSS::Item::isValidPath(entry.path));
            FUZZ_CHECK(folders.contains(RSS::Item::parentPath(entry.path)));
            FUZZ_CHECK(!paths.contains(entry.path));
            paths.insert(entry.path);
            if (entry.isFolder)
                folders.insert(entry.path);
            else
                FUZZ_CHECK(RSS::Session::isSupportedFeedURL(entry.url));
        }
        FUZZ_CHECK(feedsFile.isWhole || !feedsFile.warnings.isEmpty());
    }
    else
    {
        try
        {
            const QList<RSS::AutoDownloadRule> rules = RSS::AutoDownloader::loadRules(bytes);
            for (const RSS::AutoDownloadRule &rule : rules)
            {
                // What is stored reads back as the same rule.
                const RSS::AutoDownloadRule again = RSS::AutoDownloadRule::fromJsonObject(rule.toJsonObject(), rule.name());
                FUZZ_CHECK(again.previouslyMatchedEpisodes() == rule.previouslyMatchedEpisodes());
                FUZZ_CHECK(again.affectedFeeds() == rule.affectedFeeds());
            }
        }
        catch (const RSS::ParsingError &)
        {
        }
    }
    return 0;
}
