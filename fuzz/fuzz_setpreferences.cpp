// The "json" parameter of "setPreferences", read into the list of changes
// the request would apply; reading touches no service.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include "webapi/preferencechanges.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

// Parses the input twice: first on its own, to check the range of each change, then with its own
// object as the record, where values equal to the record must drop out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const auto result = PreferenceChanges::parse(FuzzSupport::bytes(data, size));
    if (!result)
    {
        // every refusal names its key, or is the password rule, or says there is no object
        FUZZ_CHECK(result.error().startsWith(u"Preference \"") || result.error().startsWith(u"The WebUI password")
            || result.error().startsWith(u"Preferences not applied"));
        // A refused input ends here, so the second parse sees only input that was accepted once.
        return 0;
    }

    for (const PreferenceChanges::Change &change : result.value().changes)
    {
        // These two checks hold for each change; the chain below adds a check for the keys it
        // names, and a key it does not name gets no more than these.
        FUZZ_CHECK(!change.key.isEmpty());
        FUZZ_CHECK(change.value.isValid());
        if (change.key == u"web_ui_password")
            FUZZ_CHECK(change.value.toString().size() >= 6);
        else if ((change.key == u"web_ui_port") || (change.key == u"embedded_tracker_port"))
            FUZZ_CHECK((change.value.toInt() >= 1) && (change.value.toInt() <= 65535));
        else if (change.key == u"listen_port")
            FUZZ_CHECK((change.value.toInt() >= 0) && (change.value.toInt() <= 65535));
        else if (change.key == u"refresh_interval")
            FUZZ_CHECK((change.value.toInt() >= 30) && (change.value.toInt() <= 3600000));
        else if ((change.key == u"auto_delete_mode") || (change.key == u"encryption") || (change.key == u"bittorrent_protocol"))
            FUZZ_CHECK((change.value.toInt() >= 0) && (change.value.toInt() <= 2));
        else if (change.key == u"scheduler_days")
            FUZZ_CHECK((change.value.toInt() >= 0) && (change.value.toInt() <= 9));
        else if ((change.key == u"schedule_from") || (change.key == u"schedule_to"))
            FUZZ_CHECK(change.value.toTime().isValid());
        else if (change.key == u"scan_dirs")
            FUZZ_CHECK(change.value.canConvert<QList<PreferenceChanges::FolderChange>>());
        else if (change.key == u"proxy")
        {
            // Tested before value(), which returns a default-constructed object when the
            // conversion fails and would so hide a value of the wrong type.
            FUZZ_CHECK(change.value.canConvert<PreferenceChanges::ProxyChange>());
            const auto proxy = change.value.value<PreferenceChanges::ProxyChange>();
            // The fields of a proxy change are optional and are looked at only when set: a type
            // must lie in 0 to 5, and an address must hold no line break.
            FUZZ_CHECK(!proxy.type || ((*proxy.type >= 0) && (*proxy.type <= 5)));
            FUZZ_CHECK(!proxy.ip || (!proxy.ip->contains(u'\n') && !proxy.ip->contains(u'\r')));
        }
    }

    // posted onto itself as the record, nothing but the write-only passwords is a change
    const QJsonObject record = QJsonDocument::fromJson(FuzzSupport::bytes(data, size)).object();
    // Same bytes, but now compared with the record taken from them: a port of 8080 in both is no
    // change and must not be listed.
    const auto same = PreferenceChanges::parse(FuzzSupport::bytes(data, size), record);
    FUZZ_CHECK(same || same.error().startsWith(u"The WebUI password"));
    if (same)
    {
        for (const PreferenceChanges::Change &change : same.value().changes)
        {
            // The suffix lets through "web_ui_password" and other keys that end the same way. A
            // proxy change may appear too, but is then opened to see that its type, address, port
            // and user name are all unset.
            FUZZ_CHECK((change.key == u"proxy") || change.key.endsWith(u"password"));
            if (change.key == u"proxy")
            {
                const auto proxy = change.value.value<PreferenceChanges::ProxyChange>();
                FUZZ_CHECK(!proxy.type && !proxy.ip && !proxy.port && !proxy.username);
            }
        }
    }
    return 0;
}
