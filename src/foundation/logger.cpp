/*
 * Keeps the latest messages and peer events in two ring buffers and announces each new record by a
 * signal. Both counters give out consecutive ids and records leave only at the front, so a reader
 * can pass the last id it knows and get just the newer ones. Writers and readers share one lock,
 * which is released before a signal is emitted.
 */
#include "logger.h"

#include <QDateTime>
#include <QReadLocker>
#include <QWriteLocker>

namespace
{
    template <typename T>
    QList<T> loadFromBuffer(const boost::circular_buffer_space_optimized<T> &buffer, const int offset = 0)
    {
        QList<T> ret;
        ret.reserve(static_cast<qsizetype>(buffer.size()) - offset);
        std::copy((buffer.begin() + offset), buffer.end(), std::back_inserter(ret));
        return ret;
    }

    // Records appended after lastKnownId, oldest first.
    template <typename T>
    QList<T> recordsAfter(const boost::circular_buffer_space_optimized<T> &buffer, const int nextId, const int lastKnownId)
    {
        const int size = static_cast<int>(buffer.size());
        // Ids never wrap in practice, but the distance is computed in
        // 32 bits like the ids themselves.
        const int diff = static_cast<int>(static_cast<quint32>(nextId) - static_cast<quint32>(lastKnownId) - 1u);

        // -1 asks for everything. A distance of at least the buffer size means that nothing held
        // is known yet, or that newer records have already dropped out.
        if ((lastKnownId == -1) || (diff >= size))
            return loadFromBuffer(buffer);
        // With 10 records, next id 50 and last known id 47, diff is 2, so copying starts at offset
        // 8 and gives ids 48 and 49.
        if (diff > 0)
            return loadFromBuffer(buffer, (size - diff));
        // The reader is up to date, or its id lies ahead of the counter and diff is negative.
        return {};
    }

    qsizetype textBytes(const Log::Msg &msg)
    {
        return msg.message.size() * static_cast<qsizetype>(sizeof(QChar));
    }
}

Logger *Logger::m_instance = nullptr;

// The minimum capacity of 0 lets the buffers start small and grow towards the limit.
Logger::Logger()
    : m_messages(boost::circular_buffer_space_optimized<Log::Msg>::capacity_type(MAX_LOG_MESSAGES, 0))
    , m_peers(boost::circular_buffer_space_optimized<Log::Peer>::capacity_type(MAX_LOG_MESSAGES, 0))
{
}

Logger *Logger::instance()
{
    return m_instance;
}

void Logger::createInstance()
{
    if (!m_instance)
        m_instance = new Logger;
}

void Logger::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

void Logger::appendMessage(const QString &message, const Log::MsgType type)
{
    QWriteLocker locker(&m_lock);
    const Log::Msg msg {m_msgCounter++, type, QDateTime::currentSecsSinceEpoch(), message};
    // A full buffer overwrites its oldest message on push_back, so that text must be subtracted
    // beforehand.
    if (m_messages.full())
        m_messageBytes -= textBytes(m_messages.front());
    m_messages.push_back(msg);
    m_messageBytes += textBytes(msg);
    // the newest message always stays, whatever its size
    while ((m_messageBytes > MAX_LOG_MESSAGE_BYTES) && (m_messages.size() > 1))
    {
        m_messageBytes -= textBytes(m_messages.front());
        m_messages.pop_front();
    }
    // The lock is not recursive: a directly connected slot that reads the log would block forever
    // if it were still held.
    locker.unlock();

    emit newLogMessage(msg);
}

void Logger::appendPeerEvent(const QString &ip, const bool blocked, const QString &reason)
{
    QWriteLocker locker(&m_lock);
    const Log::Peer msg {m_peerCounter++, blocked, QDateTime::currentSecsSinceEpoch(), ip, reason};
    // Peer events are limited by count alone; their text is not measured.
    m_peers.push_back(msg);
    locker.unlock();

    emit newLogPeer(msg);
}

QList<Log::Msg> Logger::messagesAfter(const int lastKnownId) const
{
    const QReadLocker locker(&m_lock);
    return recordsAfter(m_messages, m_msgCounter, lastKnownId);
}

QList<Log::Peer> Logger::peerEventsAfter(const int lastKnownId) const
{
    const QReadLocker locker(&m_lock);
    return recordsAfter(m_peers, m_peerCounter, lastKnownId);
}

// Needs an instance: createInstance must have run and destroyInstance must not.
void logMessage(const QString &message, const Log::MsgType type)
{
    Logger::instance()->appendMessage(message, type);
}
