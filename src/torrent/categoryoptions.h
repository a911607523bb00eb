/*
 * Holds a category's save path and optional download path setting, compares them by value and
 * exchanges them with JSON under the two keys declared here.
 */
#pragma once

#include <optional>

#include <QJsonObject>

#include "foundation/path.h"

class CategoryOptions
{
public:
    inline static const QString Option_SavePath = QStringLiteral("save_path");
    inline static const QString Option_DownloadPath = QStringLiteral("download_path");

    struct DownloadPathSetting
    {
        bool enabled = false;
        Path path;

        friend bool operator==(const DownloadPathSetting &left, const DownloadPathSetting &right)
        {
            return (left.enabled == right.enabled) && (left.path == right.path);
        }
        friend bool operator!=(const DownloadPathSetting &left, const DownloadPathSetting &right)
        {
            return !(left == right);
        }
    };

    Path savePath;
    /* Has three states: unset, disabled and enabled. Unset and disabled compare unequal, and
       toJSON() leaves the key out only for unset, so a reader can tell the two apart. */
    std::optional<DownloadPathSetting> downloadPath;

    static CategoryOptions fromJSON(const QJsonObject &jsonObj);
    QJsonObject toJSON() const;

    friend bool operator==(const CategoryOptions &left, const CategoryOptions &right)
    {
        return (left.savePath == right.savePath) && (left.downloadPath == right.downloadPath);
    }
    friend bool operator!=(const CategoryOptions &left, const CategoryOptions &right)
    {
        return !(left == right);
    }
};

namespace BitTorrent
{
    using ::CategoryOptions;
}
