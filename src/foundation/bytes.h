#pragma once

#include <QByteArray>
#include <QList>

// The views are byte arrays over the input's own bytes (no copy): they stay
// valid only while the input lives unchanged.
namespace Utils::Bytes
{
    QByteArray subView(const QByteArray &bytes, int pos, int len = -1);
    QList<QByteArray> splitViews(const QByteArray &bytes, const QByteArray &sep
        , Qt::SplitBehavior behavior = Qt::KeepEmptyParts);
}
