/*
 * Declares the in-memory log: the records, their limits and the shared Logger that stores them and
 * signals each new one. Readers catch up by id through messagesAfter and peerEventsAfter, or
 * follow the signals.
 */
#pragma once

#include <boost/circular_buffer.hpp>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

// Applies to messages and peer events separately.
inline const int MAX_LOG_MESSAGES = 20000;
// The messages kept in memory also stay under this many bytes of text.
inline const qsizetype MAX_LOG_MESSAGE_BYTES = 8 * 1024 * 1024;

namespace Log
{
    enum MsgType
    {
        // All bits set, so as a mask it matches every type; the others are single bits that can be
        // combined in MsgTypes.
        ALL = -1,
        NORMAL = 0x1,
        INFO = 0x2,
        WARNING = 0x4,
        CRITICAL = 0x8
    };
    Q_DECLARE_FLAGS(MsgTypes, MsgType)

    struct Msg
    {
        // Stored records count from 0, so -1 marks one that was never logged.
        int id = -1;
        MsgType type = NORMAL;
        qint64 timestamp = -1;
        QString message;
    };

    struct Peer
    {
        int id = -1;
        bool blocked = false;
        qint64 timestamp = -1;
        QString ip;
        QString reason;
    };
}

Q_DECLARE_OPERATORS_FOR_FLAGS(Log::MsgTypes)
Q_DECLARE_METATYPE(Log::Msg)
Q_DECLARE_METATYPE(Log::Peer)

class Logger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Logger)

public:
    static void createInstance();
    static void destroyInstance();
    static Logger *instance();

    void appendMessage(const QString &message, Log::MsgType type = Log::NORMAL);
    void appendPeerEvent(const QString &ip, bool blocked, const QString &reason = {});
    QList<Log::Msg> messagesAfter(int lastKnownId = -1) const;
    QList<Log::Peer> peerEventsAfter(int lastKnownId = -1) const;

signals:
    void newLogMessage(const Log::Msg &message);
    void newLogPeer(const Log::Peer &peer);

private:
    Logger();
    ~Logger() override = default;

    static Logger *m_instance;
    boost::circular_buffer_space_optimized<Log::Msg> m_messages;
    boost::circular_buffer_space_optimized<Log::Peer> m_peers;
    // Mutable because the const readers must lock too; it guards both buffers, the byte total and
    // the counters.
    mutable QReadWriteLock m_lock;
    // Text bytes of everything in m_messages; must change along with it under the lock.
    qsizetype m_messageBytes = 0;
    // The id for the next message, not the last one given out.
    int m_msgCounter = 0;
    int m_peerCounter = 0;
};

void logMessage(const QString &message, Log::MsgType type = Log::NORMAL);
