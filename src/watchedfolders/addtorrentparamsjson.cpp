/*
 * Converts the options for adding a torrent to a JSON object and back. Both directions use the
 * same key constants and enumerator names, so what one writes the other understands. Choices that
 * may be left open are omitted when writing, and a missing member is read back as not chosen.
 * Values of the wrong type do not stop the reading; they are replaced field by field.
 */
#include "addtorrentparamsjson.h"

#include <cmath>
#include <limits>
#include <optional>

#include <QJsonArray>
#include <QJsonValue>
#include <QMetaEnum>

#include "foundation/global.h"

namespace
{
    // These keys are the stored format: changing one makes the values already saved under it read
    // as missing.
    const QString PARAM_CATEGORY = u"category"_qs;
    const QString PARAM_TAGS = u"tags"_qs;
    const QString PARAM_SAVEPATH = u"save_path"_qs;
    const QString PARAM_USEDOWNLOADPATH = u"use_download_path"_qs;
    const QString PARAM_DOWNLOADPATH = u"download_path"_qs;
    const QString PARAM_OPERATINGMODE = u"operating_mode"_qs;
    const QString PARAM_STOPPED = u"stopped"_qs;
    const QString PARAM_SKIPCHECKING = u"skip_checking"_qs;
    const QString PARAM_CONTENTLAYOUT = u"content_layout"_qs;
    const QString PARAM_AUTOTMM = u"use_auto_tmm"_qs;
    const QString PARAM_UPLOADLIMIT = u"upload_limit"_qs;
    const QString PARAM_DOWNLOADLIMIT = u"download_limit"_qs;
    const QString PARAM_SEEDINGTIMELIMIT = u"seeding_time_limit"_qs;
    const QString PARAM_RATIOLIMIT = u"ratio_limit"_qs;

    template <typename Enum>
    QString enumName(const Enum value)
    {
        // Stores the name instead of the number, so the enumerators can be renumbered without
        // changing the meaning of saved data. A value without an enumerator gives an empty string.
        return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
    }

    // the enumerator of exactly that name, or nothing
    template <typename Enum>
    std::optional<Enum> enumFromName(const QString &name)
    {
        const QMetaEnum metaEnum = QMetaEnum::fromType<Enum>();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            if (name == QLatin1String(metaEnum.key(i)))
                return static_cast<Enum>(metaEnum.value(i));
        }
        return std::nullopt;
    }

    // Tells three cases apart: a missing or null member means no choice was made, a boolean is
    // taken as it is, and anything else counts as false.
    std::optional<bool> getOptionalBool(const QJsonObject &jsonObj, const QString &key)
    {
        const QJsonValue value = jsonObj.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value.toBool(false);
    }

    // a whole number that fits, else the default
    int getInt(const QJsonObject &jsonObj, const QString &key, const int defaultValue)
    {
        const QJsonValue value = jsonObj.value(key);
        if (!value.isDouble())
            return defaultValue;
        const double number = value.toDouble();
        // Tested before the cast, since converting a double that does not fit into int is
        // undefined behaviour. Both 1.5 and 3000000000 give the default, while 10.0 is accepted as
        // 10.
        if (!std::isfinite(number) || (std::trunc(number) != number)
            || (number < std::numeric_limits<int>::min()) || (number > std::numeric_limits<int>::max()))
        {
            return defaultValue;
        }
        return static_cast<int>(number);
    }

    // Missing or null leaves the layout open, but a member that is present and not a known name,
    // for example a number, is read as Original.
    std::optional<BitTorrent::TorrentContentLayout> getContentLayout(const QJsonObject &jsonObj)
    {
        const QJsonValue value = jsonObj.value(PARAM_CONTENTLAYOUT);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return enumFromName<BitTorrent::TorrentContentLayout>(value.toString())
            .value_or(BitTorrent::TorrentContentLayout::Original);
    }

    // Leaves the key out when nothing was chosen, so that getOptionalBool() reads the same state
    // back instead of a false.
    void setOptional(QJsonObject &jsonObj, const QString &key, const std::optional<bool> &value)
    {
        if (value.has_value())
            jsonObj[key] = *value;
    }
}

BitTorrent::AddTorrentParams BitTorrent::parseAddTorrentParams(const QJsonObject &jsonObj)
{
    AddTorrentParams params;
    params.category = jsonObj.value(PARAM_CATEGORY).toString();
    for (const QJsonValue &tag : jsonObj.value(PARAM_TAGS).toArray())
        params.tags.insert(tag.toString());
    params.savePath = Path(jsonObj.value(PARAM_SAVEPATH).toString());
    params.useDownloadPath = getOptionalBool(jsonObj, PARAM_USEDOWNLOADPATH);
    params.downloadPath = Path(jsonObj.value(PARAM_DOWNLOADPATH).toString());
    // Only the exact name of Forced turns this on; a missing, misspelt or unknown mode means the
    // automatic one.
    params.addForced = (jsonObj.value(PARAM_OPERATINGMODE).toString() == enumName(TorrentOperatingMode::Forced));
    params.addPaused = getOptionalBool(jsonObj, PARAM_STOPPED);
    params.skipChecking = jsonObj.value(PARAM_SKIPCHECKING).toBool(false);
    params.contentLayout = getContentLayout(jsonObj);
    params.useAutoTMM = getOptionalBool(jsonObj, PARAM_AUTOTMM);
    // Missing, fractional and out-of-range limits all end up as -1.
    params.uploadLimit = getInt(jsonObj, PARAM_UPLOADLIMIT, -1);
    params.downloadLimit = getInt(jsonObj, PARAM_DOWNLOADLIMIT, -1);
    params.seedingTimeLimit = getInt(jsonObj, PARAM_SEEDINGTIMELIMIT, Torrent::UseGlobalSeedingTime);
    // Read as a double directly, because a ratio such as 1.5 is valid where getInt() would refuse
    // it.
    params.ratioLimit = jsonObj.value(PARAM_RATIOLIMIT).toDouble(Torrent::UseGlobalRatio);
    return params;
}

// The members in the initialiser are written even when they hold defaults; the four optional ones
// are added afterwards, and only if set.
QJsonObject BitTorrent::serializeAddTorrentParams(const AddTorrentParams &params)
{
    QJsonArray tags;
    for (const QString &tag : params.tags)
        tags.append(tag);

    QJsonObject jsonObj {
        {PARAM_CATEGORY, params.category},
        {PARAM_TAGS, tags},
        {PARAM_SAVEPATH, params.savePath.data()},
        {PARAM_DOWNLOADPATH, params.downloadPath.data()},
        {PARAM_OPERATINGMODE, enumName(params.addForced ? TorrentOperatingMode::Forced : TorrentOperatingMode::AutoManaged)},
        {PARAM_SKIPCHECKING, params.skipChecking},
        {PARAM_UPLOADLIMIT, params.uploadLimit},
        {PARAM_DOWNLOADLIMIT, params.downloadLimit},
        {PARAM_SEEDINGTIMELIMIT, params.seedingTimeLimit},
        {PARAM_RATIOLIMIT, params.ratioLimit}
    };

    setOptional(jsonObj, PARAM_USEDOWNLOADPATH, params.useDownloadPath);
    setOptional(jsonObj, PARAM_STOPPED, params.addPaused);
    setOptional(jsonObj, PARAM_AUTOTMM, params.useAutoTMM);
    if (params.contentLayout)
        jsonObj[PARAM_CONTENTLAYOUT] = enumName(*params.contentLayout);
    return jsonObj;
}
