#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/expected.h"

// What a "setPreferences" request asks for, read and converted but not yet
// applied: reading touches no service, so a request that fails changes
// nothing, and the reading can be fuzzed on its own.
struct PreferenceChanges
{
    struct Change
    {
        // a key of the preference record, or one of the combined keys
        // "listen_port", "proxy", "schedule_from", "schedule_to",
        // "max_ratio", "max_seeding_time", "scan_dirs"
        QString key;
        // bool, int, qint64, double, QString, QStringList, QTime;
        // "proxy" is a ProxyChange, "scan_dirs" a list of FolderChange
        QVariant value;
    };

    struct ProxyChange
    {
        std::optional<int> type;
        std::optional<QString> ip;
        std::optional<quint16> port;
        std::optional<QString> username;
        std::optional<QString> password;  // "" clears the stored one
    };

    struct FolderChange
    {
        enum class SavePath
        {
            Keep,
            IntoFolder,
            Given
        };

        QString folder;
        SavePath savePath = SavePath::Keep;
        QString givenSavePath;
    };

    // In the order in which they are to be applied.
    QList<Change> changes;
    // Members that were not used, for the log; never holds a value.
    QStringList warnings;

    // current: the record as "app/preferences" gives it; a member posted with
    // the value it holds there is no change, and is neither checked nor
    // applied. The error is the text of a request that must fail whole.
    static nonstd::expected<PreferenceChanges, QString> parse(const QByteArray &json, const QJsonObject &current = {});
};

Q_DECLARE_METATYPE(PreferenceChanges::ProxyChange)
Q_DECLARE_METATYPE(PreferenceChanges::FolderChange)
