#pragma once

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>

#include "session/addtorrentparams.h"

// The parameters of an "add" request read into what the session is handed:
// one record for every source, the sources that may reach the session and
// the cookies for their downloads. Touches nothing.
class AddTorrentParamsParser
{
public:
    struct Request
    {
        BitTorrent::AddTorrentParams params;
        // http, https and magnet links and bare info-hashes, in request order
        QStringList sources;
        // everything else (local paths, "file:", "data:", ...), as fit for
        // the log: no user info, no query
        QStringList refusedSources;
        QList<QNetworkCookie> cookies;
    };

    // Lenient: what does not parse takes its default, nothing is refused.
    static Request parse(const QHash<QString, QString> &params);

    static bool isAcceptedSource(const QString &source);
    static QList<QNetworkCookie> parseCookies(const QString &text);
    static QString sourceForLog(const QString &source);
};
