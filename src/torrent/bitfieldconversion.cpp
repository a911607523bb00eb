/*
 * Converts a libtorrent bitfield to a QBitArray. The first counts bits from the high end of each
 * byte and the second from the low end, so each byte is mirrored through a table computed at
 * compile time.
 */
#include "bitfieldconversion.h"

#include <array>
#include <memory>

namespace
{
    constexpr std::array<unsigned char, 256> makeReversalTable()
    {
        std::array<unsigned char, 256> table {};
        for (int value = 0; value < 256; ++value)
        {
            unsigned char reversed = 0;
            for (int bit = 0; bit < 8; ++bit)
            {
                // Bit n moves to bit 7 - n: 0x06 has bits 1 and 2 set, giving 0x40 | 0x20 = 0x60.
                if (value & (1 << bit))
                    reversed |= static_cast<unsigned char>(0x80 >> bit);
            }
            table[value] = reversed;
        }
        return table;
    }

    constexpr std::array<unsigned char, 256> reversalTable = makeReversalTable();

    // Piece maps are converted on every status refresh: most fit on the stack.
    constexpr int stackBufferSize = 10240;
}

QBitArray BitTorrent::toBitArray(const lt::bitfield &bits)
{
    const int count = bits.size();
    const char *source = bits.data();
    if ((count <= 0) || !source)
        return {};

    // Rounds up to whole bytes: 9 bits need 2.
    const int byteCount = (count + 7) / 8;
    char stackBuffer[stackBufferSize];
    std::unique_ptr<char[]> heapBuffer;
    char *buffer = stackBuffer;
    if (byteCount > stackBufferSize)
    {
        heapBuffer = std::make_unique<char[]>(static_cast<std::size_t>(byteCount));
        buffer = heapBuffer.get();
    }

    // Without the unsigned cast, bytes from 0x80 up could become negative indexes where char is
    // signed.
    for (int i = 0; i < byteCount; ++i)
        buffer[i] = static_cast<char>(reversalTable[static_cast<unsigned char>(source[i])]);

    return QBitArray::fromBits(buffer, count);
}
