/*
 * Answers API queries for log messages and for peer events with JSON arrays. Both actions take the
 * id the client saw last, ask the logger for what came after it and hand the array to setResult().
 * Messages can also be filtered by type, peer events cannot.
 */
#include "logcontroller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "foundation/logger.h"
#include "foundation/text.h"

namespace
{
    const QString KEY_ID = QStringLiteral("id");
    const QString KEY_TIMESTAMP = QStringLiteral("timestamp");

    // the logger keeps whole seconds; the API speaks milliseconds
    qint64 toMSecs(const qint64 secs)
    {
        return secs * 1000;
    }

    // A missing or unreadable id becomes -1, so a first query needs no parameter.
    int lastKnownIdFrom(const APIController::StringMap &params)
    {
        return Utils::Text::intFromText(params.value(QStringLiteral("last_known_id"))).value_or(-1);
    }
}

void LogController::mainAction()
{
    // Anything that does not read as a boolean counts as true: a type is left out only when the
    // client switches it off.
    const auto flag = [this](const QString &name)
    {
        return Utils::Text::boolFromText(params().value(name)).value_or(true);
    };
    const bool isNormal = flag(QStringLiteral("normal"));
    const bool isInfo = flag(QStringLiteral("info"));
    const bool isWarning = flag(QStringLiteral("warning"));
    const bool isCritical = flag(QStringLiteral("critical"));

    QJsonArray msgList;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(lastKnownIdFrom(params())))
    {
        // Each type is checked against its own switch, and a message of any other type is dropped.
        const bool wanted = ((msg.type == Log::NORMAL) && isNormal)
            || ((msg.type == Log::INFO) && isInfo)
            || ((msg.type == Log::WARNING) && isWarning)
            || ((msg.type == Log::CRITICAL) && isCritical);
        if (!wanted)
            continue;

        msgList.append(QJsonObject {
            {KEY_ID, msg.id},
            {QStringLiteral("message"), msg.message},
            {KEY_TIMESTAMP, toMSecs(msg.timestamp)},
            {QStringLiteral("type"), static_cast<int>(msg.type)}
        });
    }

    setResult(msgList);
}

// Fetches incrementally like mainAction(), but by the ids of peer events.
void LogController::peersAction()
{
    QJsonArray peerList;
    for (const Log::Peer &peer : Logger::instance()->peerEventsAfter(lastKnownIdFrom(params())))
    {
        peerList.append(QJsonObject {
            {KEY_ID, peer.id},
            {QStringLiteral("ip"), peer.ip},
            {KEY_TIMESTAMP, toMSecs(peer.timestamp)},
            {QStringLiteral("blocked"), peer.blocked},
            {QStringLiteral("reason"), peer.reason}
        });
    }

    setResult(peerList);
}
