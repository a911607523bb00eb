#pragma once

#include <QList>
#include <QMetaEnum>
#include <QString>
#include <QTime>

namespace BitTorrent
{
    // A setting of the preference record whose value has a range or names an
    // enumerator. The one table of them: the preference checks refuse a
    // posted value outside, and the start drops a stored one outside, so a
    // record read back can always be posted back.
    struct SettingRange
    {
        enum class Kind
        {
            Number,  // a whole number from minimum to maximum
            Name,    // the name of an enumerator whose value is from minimum to maximum
            Time     // a valid time of day
        };

        QString recordKey;
        QString storageKey;
        Kind kind = Kind::Number;
        qint64 minimum = 0;
        qint64 maximum = 0;
        int defaultValue = 0;
        QMetaEnum metaEnum;
        QTime defaultTime;

        bool contains(qint64 value) const;
        // Whether a value in its stored form (a number, a name, a time) is in range.
        bool isValidStored(const QVariant &stored) const;
        QString defaultText() const;
        QString rangeText() const;

        static const QList<SettingRange> &all();
        static const SettingRange *find(const QString &recordKey);
        // Before anything reads them: every stored value the table refuses is
        // removed, so that its default is used, with one warning naming it.
        static void resetStoredValues();
    };
}
