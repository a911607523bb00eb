// The "json" parameter of "setPreferences", read into the list of changes
// the request would apply; reading touches no service.

#include <QTime>

#include "webapi/preferencechanges.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const auto result = PreferenceChanges::parse(FuzzSupport::bytes(data, size));
    if (!result)
    {
        FUZZ_CHECK(!result.error().isEmpty());
        return 0;
    }

    for (const PreferenceChanges::Change &change : result.value().changes)
    {
        FUZZ_CHECK(!change.key.isEmpty());
        FUZZ_CHECK(change.value.isValid());
        if (change.key == u"web_ui_password")
            FUZZ_CHECK(change.value.toString().size() >= 6);
        else if ((change.key == u"web_ui_port") || (change.key == u"listen_port") || (change.key == u"embedded_tracker_port"))
            FUZZ_CHECK((change.value.toInt() >= 0) && (change.value.toInt() <= 65535));
        else if (change.key == u"scan_dirs")
            FUZZ_CHECK(change.value.canConvert<QList<PreferenceChanges::FolderChange>>());
        else if (change.key == u"proxy")
            FUZZ_CHECK(change.value.canConvert<PreferenceChanges::ProxyChange>());
    }
    return 0;
}
