// The capabilities document that the search framework writes, into the
// plug-in table's records.

#include "searchplugins/searchpluginmanager.h"

#include "fuzzsupport.h"

// Feeds arbitrary bytes to the capabilities parser and checks both outcomes: a refusal carries an
// error text, and an accepted result holds named capabilities.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const auto capabilities = SearchPluginManager::parseCapabilities(FuzzSupport::text(data, size));
    if (!capabilities)
    {
        FUZZ_CHECK(!capabilities.error().isEmpty());
        return 0;
    }

    for (const SearchPluginManager::Capability &capability : capabilities.value())
    {
        FUZZ_CHECK(!capability.name.isEmpty());
        // Inner spaces count as well as outer ones: "tv shows" as a single category fails, just as
        // " tv" does.
        for (const QString &category : capability.categories)
            FUZZ_CHECK(!category.isEmpty() && (category == category.trimmed()) && !category.contains(u' '));
    }
    return 0;
}
