#pragma once

#include <QJsonObject>

#include "session/addtorrentparams.h"

// The JSON form of the add record, as "watched_folders.json" keeps it. Only
// the fields a watched folder can choose are carried; reading is lenient: a
// member of the wrong type gives that field's default.
namespace BitTorrent
{
    AddTorrentParams parseAddTorrentParams(const QJsonObject &jsonObj);
    QJsonObject serializeAddTorrentParams(const AddTorrentParams &params);
}
