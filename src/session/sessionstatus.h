/*
 * Holds one set of the session's transfer counters as plain data without logic. Members start at
 * zero or false, so a default-constructed object reads as a session that has moved nothing yet.
 */
#pragma once

#include <QtGlobal>

namespace BitTorrent
{
    // Transfer figures of the whole session, in bytes and bytes per second.
    struct SessionStatus
    {
        bool hasIncomingConnections = false;

        qint64 payloadDownloadRate = 0;
        qint64 payloadUploadRate = 0;
        qint64 uploadRate = 0;
        qint64 downloadRate = 0;
        qint64 ipOverheadUploadRate = 0;
        qint64 ipOverheadDownloadRate = 0;
        qint64 dhtUploadRate = 0;
        qint64 dhtDownloadRate = 0;
        qint64 trackerUploadRate = 0;
        qint64 trackerDownloadRate = 0;

        // Byte totals are 64 bits wide because a 32-bit int would overflow after 2147483647 bytes,
        // just short of 2 GiB.
        qint64 allTimeDownload = 0;
        qint64 allTimeUpload = 0;
        qint64 totalDownload = 0;
        qint64 totalUpload = 0;
        qint64 totalPayloadDownload = 0;
        qint64 totalPayloadUpload = 0;
        qint64 ipOverheadUpload = 0;
        qint64 ipOverheadDownload = 0;
        qint64 dhtUpload = 0;
        qint64 dhtDownload = 0;
        qint64 trackerUpload = 0;
        qint64 trackerDownload = 0;
        qint64 totalWasted = 0;
        qint64 diskReadQueue = 0;
        qint64 diskWriteQueue = 0;
        qint64 dhtNodes = 0;
        qint64 peersCount = 0;
    };
}
