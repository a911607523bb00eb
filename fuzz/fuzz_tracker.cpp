// The embedded tracker's announce handler, fed requests as the HTTP
// server parses them off the socket.

#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>

#include <QCoreApplication>
#include <QHostAddress>

#include "webserver/requestparser.h"
#include "webserver/tracker.h"

#include "fuzzsupport.h"

using Http::RequestParser;

namespace
{
    // The first byte picks who is asking: loopback clients may name their
    // own address, others may not.
    QHostAddress clientAddress(const uint8_t selector)
    {
        static const QHostAddress addresses[] =
        {
            QHostAddress(QStringLiteral("127.0.0.1")),
            QHostAddress(QStringLiteral("::1")),
            QHostAddress(QStringLiteral("::ffff:127.0.0.1")),
            QHostAddress(QStringLiteral("192.0.2.7")),
            QHostAddress(QStringLiteral("::ffff:198.51.100.9")),
            QHostAddress(QStringLiteral("2001:db8::5")),
            QHostAddress(QStringLiteral("fe80::1%1")),
            QHostAddress()
        };
        return addresses[selector % std::size(addresses)];
    }

    void checkReply(const Http::Response &response)
    {
        if (response.statusCode != 200)
            return;

        // every 200 answer is a bencoded dictionary
        lt::error_code ec;
        const lt::bdecode_node reply = lt::bdecode({response.content.constData()
            , static_cast<std::ptrdiff_t>(response.content.size())}, ec);
        FUZZ_CHECK(!ec);
        FUZZ_CHECK(reply.type() == lt::bdecode_node::dict_t);
        const bool failed = reply.dict_find_string("failure reason").type() == lt::bdecode_node::string_t;
        FUZZ_CHECK(failed || (reply.dict_find_int_value("interval", -1) > 0));
        FUZZ_CHECK(failed || (reply.dict_find_int_value("complete", -1) >= 0));
        FUZZ_CHECK(failed || (reply.dict_find_int_value("incomplete", -1) >= 0));
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_tracker");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    if (size < 1)
        return 0;

    Http::ConnectionEndpoints env;
    env.clientAddress = clientAddress(data[0]);
    env.clientPort = 51413;
    env.localAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    env.localPort = 9000;

    // A fresh table each run, so that a finding replays from its input alone;
    // several requests in one input build up peers to answer with.
    BitTorrent::Tracker tracker;
    QByteArray buffer = FuzzSupport::bytes((data + 1), (size - 1));
    for (int round = 0; round < 16; ++round)
    {
        const RequestParser::ParseResult result = RequestParser::parse(buffer);
        if (result.status != RequestParser::ParseStatus::Complete)
            break;
        buffer.remove(0, result.bytesConsumed);
        checkReply(tracker.handleRequest(result.request, env));
    }
    return 0;
}
