#include "failedresumewrites.h"

#include <utility>

BitTorrent::FailedResumeWrites::FailedResumeWrites(std::function<void (const Writes &writes)> retry, QObject *parent)
    : QObject(parent)
    , m_retry {std::move(retry)}
    , m_timer {this}
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(RETRY_INTERVAL);
    connect(&m_timer, &QTimer::timeout, this, &FailedResumeWrites::retryNow);
}

bool BitTorrent::FailedResumeWrites::storeFailed(const TorrentID &id, const StoredTorrentParams &record)
{
    m_writes.removals.remove(id);
    m_writes.records.insert(id, record);
    return failed();
}

bool BitTorrent::FailedResumeWrites::removeFailed(const TorrentID &id)
{
    m_writes.records.remove(id);
    m_writes.removals.insert(id);
    return failed();
}

bool BitTorrent::FailedResumeWrites::queueFailed(const QList<TorrentID> &queue)
{
    m_writes.queue = queue;
    m_writes.hasQueue = true;
    return failed();
}

void BitTorrent::FailedResumeWrites::stored(const TorrentID &id)
{
    m_writes.records.remove(id);
    updateState();
}

void BitTorrent::FailedResumeWrites::removed(const TorrentID &id)
{
    m_writes.records.remove(id);
    m_writes.removals.remove(id);
    updateState();
}

void BitTorrent::FailedResumeWrites::queueSaved()
{
    m_writes.queue.clear();
    m_writes.hasQueue = false;
    updateState();
}

bool BitTorrent::FailedResumeWrites::isEmpty() const
{
    return m_writes.records.isEmpty() && m_writes.removals.isEmpty() && !m_writes.hasQueue;
}

void BitTorrent::FailedResumeWrites::retryNow()
{
    if (isEmpty())
        return;

    m_timer.stop();
    const Writes writes = std::exchange(m_writes, {});
    m_retrying = true;
    m_retry(writes);
    m_retrying = false;
    updateState();
}

void BitTorrent::FailedResumeWrites::finish()
{
    retryNow();
    // the timer must not outlive the thread it runs on
    m_timer.stop();
}

bool BitTorrent::FailedResumeWrites::failed()
{
    if (!m_retrying && !m_timer.isActive())
        m_timer.start();
    return !std::exchange(m_failing, true);
}

void BitTorrent::FailedResumeWrites::updateState()
{
    if (m_retrying)
        return;
    if (isEmpty())
    {
        m_failing = false;
        m_timer.stop();
    }
    else if (!m_timer.isActive())
    {
        m_timer.start();
    }
}
