// Compressed downloads (tracker lists, feeds, search results, IP filters)
// are unpacked whole in memory.

#include "foundation/compression.h"

#include "fuzzsupport.h"

namespace
{
    // small, so that bombs hit the limit quickly
    const qint64 UNPACK_LIMIT = 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);

    bool ok = true;
    const QByteArray unpacked = Utils::Compression::gzipUnpack(input, &ok, UNPACK_LIMIT);
    FUZZ_CHECK(ok || unpacked.isEmpty());
    FUZZ_CHECK(unpacked.size() <= UNPACK_LIMIT);
    return 0;
}
