// The plug-in update list "versions.txt" and the version lines of plug-in
// scripts.

#include <QBuffer>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "searchplugins/searchpluginmanager.h"

#include "fuzzsupport.h"

// Reads one input twice, as an update list and as a plug-in script, and checks the versions that
// come out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const bool started = (FuzzSupport::silenceMessages(), Logger::createInstance(), true);
    (void)started;

    QByteArray bytes = FuzzSupport::bytes(data, size);
    // With these, an entry for "a" at 1.0 must be left out, while one at 1.1 may be kept.
    const QHash<QString, PluginVersion> installed {{u"a"_qs, PluginVersion(1, 0)}, {u"b"_qs, PluginVersion(0, 1)}};
    const auto updateInfo = SearchPluginManager::parseUpdateInfo(bytes, installed);
    if (updateInfo)
    {
        for (auto it = updateInfo.value().cbegin(); it != updateInfo.value().cend(); ++it)
        {
            FUZZ_CHECK(installed.contains(it.key()));
            FUZZ_CHECK(it.value().isValid() && (it.value() > installed.value(it.key())));
        }
    }
    else
    {
        FUZZ_CHECK(updateInfo.error().startsWith(u"Incorrect update info received for "_qs));
    }

    // The buffer reads from bytes itself, which must outlive it and stay unchanged.
    QBuffer script {&bytes};
    script.open(QIODevice::ReadOnly | QIODevice::Text);
    const PluginVersion version = SearchPluginManager::readPluginVersion(script, u"fuzz.py"_qs);
    FUZZ_CHECK(version.isValid() || (version == PluginVersion()));
    // This holds for the invalid version too: its text must lead back to a default-built one.
    FUZZ_CHECK(PluginVersion::fromString(version.toString(), {}) == version);
    return 0;
}
