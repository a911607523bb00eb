#pragma once

#include <QString>

#include "foundation/logger.h"

// Questions to the in-memory log, for tests that wait for or count lines.
namespace LogProbe
{
    // The id of the newest message, -1 while there is none.
    int lastId();

    // Messages after afterId of the type whose text contains text.
    int count(const QString &text, int afterId, Log::MsgType type);
    bool contains(const QString &text, int afterId, Log::MsgType type);
}
