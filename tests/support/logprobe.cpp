/*
 * Answers questions about the in-memory log by fetching the messages after an id and scanning
 * them. A test can take lastId() before it acts and pass it as afterId, so that older lines do not
 * count.
 */
#include "logprobe.h"

#include <algorithm>

#include <QList>

int LogProbe::lastId()
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    return messages.isEmpty() ? -1 : messages.last().id;
}

int LogProbe::count(const QString &text, const int afterId, const Log::MsgType type)
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(afterId);
    return static_cast<int>(std::count_if(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
    {
        return (msg.type == type) && msg.message.contains(text);
    }));
}

bool LogProbe::contains(const QString &text, const int afterId, const Log::MsgType type)
{
    return count(text, afterId, type) > 0;
}
