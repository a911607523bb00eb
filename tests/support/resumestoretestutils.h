#pragma once

// Helpers for the resume store tests.

#include <QList>
#include <QString>

#include "foundation/logger.h"
#include "resumestore/resumedatastorage.h"

namespace ResumeStoreTest
{
    // Runs the store's start-up load to its end; what it announced goes to
    // announced when given.
    QList<BitTorrent::ResumeDataEntry> loadEverything(BitTorrent::ResumeDataStorage &storage
        , QList<BitTorrent::TorrentID> *announced = nullptr);

    int lastLogId();
    bool loggedSince(int logId, Log::MsgType type, const QString &textStart);
    int countLoggedSince(int logId, Log::MsgType type);

    // Debian's sqlite3 on the file (waiting while another connection
    // writes); its output without the final line feed.
    QString sqlite(const QString &db, const QString &sql);
}
