/*
 * Converts a category's save path and optional download path setting to and from a JSON object, in
 * which the download path is either a string or a boolean.
 */
#include "categoryoptions.h"

#include <QJsonValue>

CategoryOptions CategoryOptions::fromJSON(const QJsonObject &jsonObj)
{
    CategoryOptions options;
    options.savePath = Path(jsonObj.value(Option_SavePath).toString());

    // A missing key, or a value neither boolean nor string, leaves the setting unset.
    const QJsonValue downloadPathValue = jsonObj.value(Option_DownloadPath);
    if (downloadPathValue.isBool())
        options.downloadPath = DownloadPathSetting {downloadPathValue.toBool(), {}};
    else if (downloadPathValue.isString())
        options.downloadPath = DownloadPathSetting {true, Path(downloadPathValue.toString())};

    return options;
}

QJsonObject CategoryOptions::toJSON() const
{
    QJsonObject jsonObj {{Option_SavePath, savePath.data()}};
    if (downloadPath)
    {
        // A disabled setting becomes plain false, so any path it still holds is not written.
        if (downloadPath->enabled)
            jsonObj.insert(Option_DownloadPath, downloadPath->path.data());
        else
            jsonObj.insert(Option_DownloadPath, false);
    }
    return jsonObj;
}
