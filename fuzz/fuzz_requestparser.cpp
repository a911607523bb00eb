// HTTP requests as they arrive on the web UI and tracker sockets.

#include "webserver/requestparser.h"

#include "fuzzsupport.h"

using Http::RequestParser;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    QByteArray buffer = FuzzSupport::bytes(data, size);

    // Pipelined requests: the connection keeps parsing what is left over.
    for (int round = 0; round < 8; ++round)
    {
        const RequestParser::ParseResult result = RequestParser::parse(buffer);
        if (result.status != RequestParser::ParseStatus::Complete)
        {
            FUZZ_CHECK(result.bytesConsumed == 0);
            break;
        }

        FUZZ_CHECK((result.bytesConsumed > 0) && (result.bytesConsumed <= buffer.size()));
        FUZZ_CHECK(!result.request.method.isEmpty());

        // The request must not depend on bytes after it: the connection
        // may hold only this much when it parses.
        const RequestParser::ParseResult exact = RequestParser::parse(buffer.left(result.bytesConsumed));
        FUZZ_CHECK(exact.status == RequestParser::ParseStatus::Complete);
        FUZZ_CHECK(exact.bytesConsumed == result.bytesConsumed);

        buffer.remove(0, result.bytesConsumed);
    }
    return 0;
}
