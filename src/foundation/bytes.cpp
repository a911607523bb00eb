/*
 * Cuts a range, or the parts between separators, out of a byte array. Both functions work out the
 * bounds first and leave building the piece to one shared helper.
 */
#include "bytes.h"

namespace
{
    QByteArray view(const QByteArray &bytes, const qsizetype pos, const qsizetype len)
    {
        if (len <= 0)
            return {};
        return QByteArray::fromRawData((bytes.constData() + pos), static_cast<int>(len));
    }
}

QByteArray Utils::Bytes::subView(const QByteArray &bytes, const int pos, const int len)
{
    const qsizetype size = bytes.size();
    if ((pos < 0) || (len == 0) || (pos >= size))
        return {};
    // A negative length means "to the end", and a longer one is cut there: 10 bytes with pos 4 and
    // len 20 give 6. Widening pos first keeps the sum from overflowing int.
    if ((len < 0) || ((static_cast<qsizetype>(pos) + len) >= size))
        return view(bytes, pos, (size - pos));
    return view(bytes, pos, len);
}

QList<QByteArray> Utils::Bytes::splitViews(const QByteArray &bytes, const QByteArray &sep, const Qt::SplitBehavior behavior)
{
    if (sep.isEmpty())
        return {bytes};
    if (bytes.isEmpty())
        return {};

    QList<QByteArray> result;
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    // Stopping at the end means a trailing separator adds no empty part: "a,b," gives "a" and "b",
    // while "a,,b" keeps its empty middle part by default.
    while (pos < size)
    {
        qsizetype end = bytes.indexOf(sep, pos);
        if (end < 0)
            end = size;
        if (((end - pos) > 0) || !behavior.testFlag(Qt::SkipEmptyParts))
            result.append(view(bytes, pos, (end - pos)));
        pos = end + sep.size();
    }
    return result;
}
