/*
 * Turns a torrent into a plain snapshot record, and the record into JSON text, a variant map or a
 * map of changes. One table of fields, built on first use and sorted by key, drives all three
 * outputs: each entry knows how to read, compare, measure and write one member of the record. JSON
 * is written in two steps, first summing an upper bound of bytes per field, then filling that room
 * through a raw pointer, so a field's measure must never fall short of what its writer puts out.
 * The last activity time is handed in by the caller beside the record and takes the place of the
 * record's own value in every output.
 */
#include "torrentserialization.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QDateTime>
#include <QLocale>

#include "foundation/global.h"
#include "torrent/torrent.h"

// The address of a key matters as well as its text: the table keeps pointers to these constants,
// and the id and last activity fields are recognised by comparing pointers. The table copies the
// texts when first built, so it must not be requested before these constants are initialised.
const QString KEY_TORRENT_ID = u"hash"_qs;
const QString KEY_TORRENT_INFOHASHV1 = u"infohash_v1"_qs;
const QString KEY_TORRENT_INFOHASHV2 = u"infohash_v2"_qs;
const QString KEY_TORRENT_NAME = u"name"_qs;
const QString KEY_TORRENT_MAGNET_URI = u"magnet_uri"_qs;
const QString KEY_TORRENT_SIZE = u"size"_qs;
const QString KEY_TORRENT_PROGRESS = u"progress"_qs;
const QString KEY_TORRENT_DLSPEED = u"dlspeed"_qs;
const QString KEY_TORRENT_UPSPEED = u"upspeed"_qs;
const QString KEY_TORRENT_QUEUE_POSITION = u"priority"_qs;
const QString KEY_TORRENT_SEEDS = u"num_seeds"_qs;
const QString KEY_TORRENT_NUM_COMPLETE = u"num_complete"_qs;
const QString KEY_TORRENT_LEECHS = u"num_leechs"_qs;
const QString KEY_TORRENT_NUM_INCOMPLETE = u"num_incomplete"_qs;
const QString KEY_TORRENT_STATE = u"state"_qs;
const QString KEY_TORRENT_ETA = u"eta"_qs;
const QString KEY_TORRENT_SEQUENTIAL_DOWNLOAD = u"seq_dl"_qs;
const QString KEY_TORRENT_FIRST_LAST_PIECE_PRIO = u"f_l_piece_prio"_qs;
const QString KEY_TORRENT_CATEGORY = u"category"_qs;
const QString KEY_TORRENT_TAGS = u"tags"_qs;
const QString KEY_TORRENT_SUPER_SEEDING = u"super_seeding"_qs;
const QString KEY_TORRENT_FORCE_START = u"force_start"_qs;
const QString KEY_TORRENT_SAVE_PATH = u"save_path"_qs;
const QString KEY_TORRENT_DOWNLOAD_PATH = u"download_path"_qs;
const QString KEY_TORRENT_CONTENT_PATH = u"content_path"_qs;
const QString KEY_TORRENT_ADDED_ON = u"added_on"_qs;
const QString KEY_TORRENT_COMPLETION_ON = u"completion_on"_qs;
const QString KEY_TORRENT_TRACKER = u"tracker"_qs;
const QString KEY_TORRENT_TRACKERS_COUNT = u"trackers_count"_qs;
const QString KEY_TORRENT_DL_LIMIT = u"dl_limit"_qs;
const QString KEY_TORRENT_UP_LIMIT = u"up_limit"_qs;
const QString KEY_TORRENT_AMOUNT_DOWNLOADED = u"downloaded"_qs;
const QString KEY_TORRENT_AMOUNT_UPLOADED = u"uploaded"_qs;
const QString KEY_TORRENT_AMOUNT_DOWNLOADED_SESSION = u"downloaded_session"_qs;
const QString KEY_TORRENT_AMOUNT_UPLOADED_SESSION = u"uploaded_session"_qs;
const QString KEY_TORRENT_AMOUNT_LEFT = u"amount_left"_qs;
const QString KEY_TORRENT_AMOUNT_COMPLETED = u"completed"_qs;
const QString KEY_TORRENT_MAX_RATIO = u"max_ratio"_qs;
const QString KEY_TORRENT_MAX_SEEDING_TIME = u"max_seeding_time"_qs;
const QString KEY_TORRENT_RATIO = u"ratio"_qs;
const QString KEY_TORRENT_RATIO_LIMIT = u"ratio_limit"_qs;
const QString KEY_TORRENT_SEEDING_TIME_LIMIT = u"seeding_time_limit"_qs;
const QString KEY_TORRENT_LAST_SEEN_COMPLETE_TIME = u"seen_complete"_qs;
const QString KEY_TORRENT_AUTO_TORRENT_MANAGEMENT = u"auto_tmm"_qs;
const QString KEY_TORRENT_TIME_ACTIVE = u"time_active"_qs;
const QString KEY_TORRENT_SEEDING_TIME = u"seeding_time"_qs;
const QString KEY_TORRENT_LAST_ACTIVITY_TIME = u"last_activity"_qs;
const QString KEY_TORRENT_AVAILABILITY = u"availability"_qs;
const QString KEY_TORRENT_TOTAL_SIZE = u"total_size"_qs;

namespace
{
    // Returns a reference to one of the static strings, so callers can compare and measure names
    // without building a new string for each record.
    const QString &stateName(const BitTorrent::TorrentState state)
    {
        // The position in this array is the numeric value of the state. A state inserted or moved
        // in the enum needs the same change here, or all the names after it shift.
        static const QString names[] = {
            u"forcedDL"_qs, u"downloading"_qs, u"forcedMetaDL"_qs, u"metaDL"_qs, u"stalledDL"_qs,
            u"forcedUP"_qs, u"uploading"_qs, u"stalledUP"_qs, u"checkingResumeData"_qs, u"queuedDL"_qs,
            u"queuedUP"_qs, u"checkingUP"_qs, u"checkingDL"_qs, u"pausedDL"_qs, u"pausedUP"_qs,
            u"moving"_qs, u"missingFiles"_qs, u"error"_qs
        };
        static const QString unknown = u"unknown"_qs;
        // There are 18 names, so indexes 0 to 17 are looked up, while -1 or 18 gives "unknown"
        // instead of reading outside the array.
        const int index = static_cast<int>(state);
        return ((index >= 0) && (index < static_cast<int>(std::size(names)))) ? names[index] : unknown;
    }

    // A time that never happened is -1 in every time zone; the front-end
    // shows negative times as empty.
    qlonglong secsSinceEpoch(const QDateTime &time)
    {
        // The division drops the fraction towards zero: 1500 ms becomes 1. The validity test comes
        // first because the milliseconds of an invalid time mean nothing.
        return time.isValid() ? static_cast<qlonglong>(time.toMSecsSinceEpoch() / 1000) : -1;
    }

    // Joins in the set's own iteration order, so "a" and "b" become "a, b" and an empty set gives
    // an empty text. Records are compared by this joined text, not tag by tag.
    QString joinedTags(const BitTorrent::TagSet &tags)
    {
        QString text;
        for (const QString &tag : tags)
        {
            if (!text.isEmpty())
                text += u", "_qs;
            text += tag;
        }
        return text;
    }

    // The most a number, true, false or null takes as JSON: 20 digits and a
    // sign, or the shortest form of a double (at most 24 characters).
    const qsizetype NUMBER_ROOM = 32;

    // The most a text takes as JSON: six bytes a UTF-16 unit ("\u001f"; a
    // pair is four bytes of UTF-8) and the quotes.
    qsizetype stringRoom(const QString &text)
    {
        return (text.size() * 6) + 2;
    }

    // Returns the position after the last digit; no terminating zero is written. The error code of
    // to_chars is not looked at because the longest value, -9223372036854775808, has 20 characters
    // and fits the 32 given.
    char *putInteger(char *out, const qint64 value)
    {
        return std::to_chars(out, out + NUMBER_ROOM, value).ptr;
    }

    // Like every put function here, it takes the next free position and returns the new one,
    // without checking for space. The caller must have reserved enough beforehand.
    char *putBytes(char *out, const char *bytes, const qsizetype size)
    {
        std::memcpy(out, bytes, static_cast<std::size_t>(size));
        return out + size;
    }

    // Writes the quoted, escaped UTF-8 form of the text and needs stringRoom(text) bytes at out.
    // An empty text gives just the two quotes.
    char *putString(char *out, const QString &text)
    {
        static const char hexDigits[] = "0123456789abcdef";
        const auto escaped = [](char *p, const char16_t unit)
        {
            *p++ = '\\';
            *p++ = 'u';
            *p++ = hexDigits[(unit >> 12) & 0xF];
            *p++ = hexDigits[(unit >> 8) & 0xF];
            *p++ = hexDigits[(unit >> 4) & 0xF];
            *p++ = hexDigits[unit & 0xF];
            return p;
        };

        *out++ = '"';
        const QChar *chars = text.constData();
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i)
        {
#if defined(__SSE2__)
            // eight units at a time while they need neither escape nor encoding
            while ((i + 8) <= size)
            {
                // The unaligned load is needed because i can stand at any unit, not just at a
                // multiple of eight.
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
                // signed: a unit from 0x8000 up is below 0x20 here, and is no plain one either
                const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1F))
                    , _mm_cmplt_epi16(units, _mm_set1_epi16(0x80)));
                // The quote and the backslash lie inside the printable range but still need an
                // escape, so they are found separately and taken out of the mask.
                const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'"'))
                    , _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\')));
                // The mask has two bits per unit, so 0xFFFF means that all eight are plain.
                // Otherwise the code below handles a single unit and the block is tried again one
                // unit further on. With a quote at unit 3, units 0 to 3 go singly and the fast
                // path can resume at unit 4.
                if (_mm_movemask_epi8(_mm_andnot_si128(special, printable)) != 0xFFFF)
                    break;
                // Packing narrows each unit to a byte; values from 0x20 to 0x7F pass unchanged.
                // Only the low eight bytes are stored, as the upper half of the packed register
                // repeats them.
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
                out += 8;
                i += 8;
            }
            // The block loop can consume the text exactly to its end, for instance with 16 units.
            // Without this test the code below would go on to write the unit after the last one.
            if (i >= size)
                break;
#endif
            const char16_t unit = chars[i].unicode();
            if (unit < 0x80)
            {
                // This must accept the same units as the block test above, or the output would
                // depend on where a character falls in the text. Both let 0x7F through as it is.
                if ((unit >= 0x20) && (unit != u'"') && (unit != u'\\'))
                {
                    *out++ = static_cast<char>(unit);
                    continue;
                }
                switch (unit)
                {
                case u'"': *out++ = '\\'; *out++ = '"'; break;
                case u'\\': *out++ = '\\'; *out++ = '\\'; break;
                case u'\b': *out++ = '\\'; *out++ = 'b'; break;
                case u'\f': *out++ = '\\'; *out++ = 'f'; break;
                case u'\n': *out++ = '\\'; *out++ = 'n'; break;
                case u'\r': *out++ = '\\'; *out++ = 'r'; break;
                case u'\t': *out++ = '\\'; *out++ = 't'; break;
                default: out = escaped(out, unit);
                }
                continue;
            }
            // Two bytes of UTF-8 cover 0x80 to 0x7FF: 0xE9 becomes C3 A9. Larger units outside the
            // surrogate range take the three bytes at the end of the loop.
            if (unit < 0x800)
            {
                *out++ = static_cast<char>(0xC0 | (unit >> 6));
                *out++ = static_cast<char>(0x80 | (unit & 0x3F));
                continue;
            }
            // Surrogates have to be caught before the three-byte form, since UTF-8 does not allow
            // a surrogate to be encoded by itself. The bounds test keeps a high half at the very
            // end from looking past the text.
            if (QChar::isSurrogate(unit))
            {
                // a pair is one character; a lone half is written as its code
                if (QChar::isHighSurrogate(unit) && ((i + 1) < size) && chars[i + 1].isLowSurrogate())
                {
                    // The halves D83D and DE00 combine to 0x1F600, written as F0 9F 98 80.
                    const char32_t code = QChar::surrogateToUcs4(unit, chars[i + 1].unicode());
                    // Steps over the low half, which would otherwise be met again in the next
                    // round and written as a lone one.
                    ++i;
                    *out++ = static_cast<char>(0xF0 | (code >> 18));
                    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (code & 0x3F));
                }
                else
                {
                    out = escaped(out, unit);
                }
                continue;
            }
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
        *out++ = '"';
        return out;
    }

    // Whole numbers lose their decimal point, so 2.0 is written as 2, and other values use the
    // fewest digits that read back as the same double. With Qt 6, whole numbers of 2^53 and above
    // leave the integer path, which also keeps the cast to 64 bits in range.
    char *putDouble(char *out, const double value)
    {
        // JSON has no notation for infinity or NaN. This has to come before the whole number test,
        // because infinity equals its own truncation.
        if (!std::isfinite(value))
            return putBytes(out, "null", 4);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // a whole number a double holds exactly is kept as an integer
        if ((value == std::trunc(value)) && (std::abs(value) < 9007199254740992.0))
            return putInteger(out, static_cast<qint64>(value));
        const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
#else
        // whole numbers within the unsigned 64-bit range in fixed notation
        const QByteArray text = ((value == std::trunc(value)) && (std::abs(value) < 18446744073709551616.0))
            ? QByteArray::number(value, 'f', QLocale::FloatingPointShortest)
            : QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
#endif
        return putBytes(out, text.constData(), text.size());
    }

    // Chooses the integer form by Qt version, so that the text agrees with what that version's own
    // JSON values can hold.
    char *putNumber(char *out, const qint64 value)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return putInteger(out, value);
#else
        // a JSON value of Qt 5 holds every number as a double
        if ((value > -9007199254740992LL) && (value < 9007199254740992LL))
            return putInteger(out, value);
        // Beyond 2^53 the conversion may round, as it would inside a Qt 5 JSON value:
        // 9007199254740993 becomes 9007199254740992.
        return putDouble(out, static_cast<double>(value));
#endif
    }

    // Writes through a pointer into room made beforehand: at most room bytes.
    template <typename Write>
    void writeInto(QByteArray &out, const qsizetype room, Write write)
    {
        // An offset is kept rather than a pointer, because the resize may move the buffer.
        const qsizetype start = out.size();
        // resizing grows the capacity geometrically
        out.resize(start + room);
        // Taken only after the resize, for the same reason. The writer gets the position just
        // after the existing content, which stays untouched.
        char *const begin = out.data();
        char *const end = write(begin + start);
        // Cuts off the unused room. With 10 bytes present, 32 reserved and 4 written, the array
        // ends at 14 bytes.
        out.resize(end - begin);
    }

    // Fixes the type a member has in the variant maps. A new member type has to suit both this and
    // putValue: here it needs a QVariant constructor, there anything but QString, bool and double
    // is cast to a 64-bit integer.
    template <typename T>
    QVariant variantOf(const T &value)
    {
        if constexpr (std::is_same_v<T, qint64>)
            return QVariant(static_cast<qlonglong>(value));
        else if constexpr (std::is_same_v<T, double>)
            return QVariant(static_cast<qreal>(value));
        else
            return QVariant(value);
    }

    // The branch is picked at compile time from the member's type. Without its own branch a bool
    // would reach the number case and be written as 1 or 0.
    template <typename T>
    char *putValue(char *out, const T &value)
    {
        if constexpr (std::is_same_v<T, QString>)
            return putString(out, value);
        else if constexpr (std::is_same_v<T, bool>)
            return value ? putBytes(out, "true", 4) : putBytes(out, "false", 5);
        else if constexpr (std::is_same_v<T, double>)
            return putDouble(out, value);
        else
            return putNumber(out, static_cast<qint64>(value));
    }

    // Has to cover the longest output of putValue for the same type. Only strings are measured;
    // the fixed room is enough for numbers, true, false and null.
    template <typename T>
    qsizetype valueRoom(const T &value)
    {
        if constexpr (std::is_same_v<T, QString>)
            return stringRoom(value);
        else
            return NUMBER_ROOM;
    }

    // Builds the table entry for one record member. As the member is a template argument, the
    // lambdas capture nothing, and all of them are sure to use the same member.
    template <auto Member>
    TorrentField makeField(const QString &name)
    {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<TorrentRecord>().*Member)>>;
        TorrentField field;
        // Only the address is kept, so the name must outlive the table. Pass one of the key
        // constants, not a temporary.
        field.name = &name;
        field.value = [](const TorrentRecord &record) { return variantOf(record.*Member); };
        if constexpr (std::is_same_v<T, double>)
        {
            // the variants' own comparison, as two snapshots compare
            field.isEqual = [](const TorrentRecord &left, const TorrentRecord &right)
            {
                return variantOf(left.*Member) == variantOf(right.*Member);
            };
        }
        else
        {
            field.isEqual = [](const TorrentRecord &left, const TorrentRecord &right) { return left.*Member == right.*Member; };
        }
        // Orders false before true.
        if constexpr (std::is_same_v<T, bool>)
            field.isLess = [](const TorrentRecord &left, const TorrentRecord &right) { return !(left.*Member) && (right.*Member); };
        else
            field.isLess = [](const TorrentRecord &left, const TorrentRecord &right) { return left.*Member < right.*Member; };
        // Measuring and writing must be given the same record; a longer string at writing time
        // would run past the reserved room.
        field.room = [](const TorrentRecord &record) { return valueRoom(record.*Member); };
        field.writeJson = [](char *out, const TorrentRecord &record) { return putValue(out, record.*Member); };
        return field;
    }

    // The state is stored as an enum but shown as text, so makeField would give a bare number.
    // Everything here, comparisons included, works on the name.
    TorrentField stateField()
    {
        TorrentField field;
        field.name = &KEY_TORRENT_STATE;
        field.value = [](const TorrentRecord &record) { return QVariant(stateName(record.state)); };
        field.isEqual = [](const TorrentRecord &left, const TorrentRecord &right)
        {
            // Two different values outside the name table both read "unknown" and count as equal,
            // so such a change is not reported.
            return stateName(left.state) == stateName(right.state);
        };
        field.isLess = [](const TorrentRecord &left, const TorrentRecord &right)
        {
            // Sorting is by the text of the name, not by enum value: "error" comes before
            // "forcedDL".
            return stateName(left.state) < stateName(right.state);
        };
        field.room = [](const TorrentRecord &record) { return stringRoom(stateName(record.state)); };
        field.writeJson = [](char *out, const TorrentRecord &record) { return putString(out, stateName(record.state)); };
        return field;
    }

    // Builds the complete table once for torrentFields(). A new record member needs a line here to
    // appear in the outputs.
    QList<TorrentField> makeFields()
    {
        // The order of this list does not matter, since it is sorted below.
        QList<TorrentField> fields {
            makeField<&TorrentRecord::id>(KEY_TORRENT_ID),
            makeField<&TorrentRecord::infohashV1>(KEY_TORRENT_INFOHASHV1),
            makeField<&TorrentRecord::infohashV2>(KEY_TORRENT_INFOHASHV2),
            makeField<&TorrentRecord::name>(KEY_TORRENT_NAME),
            makeField<&TorrentRecord::magnetUri>(KEY_TORRENT_MAGNET_URI),
            makeField<&TorrentRecord::size>(KEY_TORRENT_SIZE),
            makeField<&TorrentRecord::progress>(KEY_TORRENT_PROGRESS),
            makeField<&TorrentRecord::dlspeed>(KEY_TORRENT_DLSPEED),
            makeField<&TorrentRecord::upspeed>(KEY_TORRENT_UPSPEED),
            makeField<&TorrentRecord::priority>(KEY_TORRENT_QUEUE_POSITION),
            makeField<&TorrentRecord::numSeeds>(KEY_TORRENT_SEEDS),
            makeField<&TorrentRecord::numComplete>(KEY_TORRENT_NUM_COMPLETE),
            makeField<&TorrentRecord::numLeechs>(KEY_TORRENT_LEECHS),
            makeField<&TorrentRecord::numIncomplete>(KEY_TORRENT_NUM_INCOMPLETE),
            stateField(),
            makeField<&TorrentRecord::eta>(KEY_TORRENT_ETA),
            makeField<&TorrentRecord::seqDl>(KEY_TORRENT_SEQUENTIAL_DOWNLOAD),
            makeField<&TorrentRecord::firstLastPiecePrio>(KEY_TORRENT_FIRST_LAST_PIECE_PRIO),
            makeField<&TorrentRecord::category>(KEY_TORRENT_CATEGORY),
            makeField<&TorrentRecord::tags>(KEY_TORRENT_TAGS),
            makeField<&TorrentRecord::superSeeding>(KEY_TORRENT_SUPER_SEEDING),
            makeField<&TorrentRecord::forceStart>(KEY_TORRENT_FORCE_START),
            makeField<&TorrentRecord::savePath>(KEY_TORRENT_SAVE_PATH),
            makeField<&TorrentRecord::downloadPath>(KEY_TORRENT_DOWNLOAD_PATH),
            makeField<&TorrentRecord::contentPath>(KEY_TORRENT_CONTENT_PATH),
            makeField<&TorrentRecord::addedOn>(KEY_TORRENT_ADDED_ON),
            makeField<&TorrentRecord::completionOn>(KEY_TORRENT_COMPLETION_ON),
            makeField<&TorrentRecord::tracker>(KEY_TORRENT_TRACKER),
            makeField<&TorrentRecord::trackersCount>(KEY_TORRENT_TRACKERS_COUNT),
            makeField<&TorrentRecord::dlLimit>(KEY_TORRENT_DL_LIMIT),
            makeField<&TorrentRecord::upLimit>(KEY_TORRENT_UP_LIMIT),
            makeField<&TorrentRecord::downloaded>(KEY_TORRENT_AMOUNT_DOWNLOADED),
            makeField<&TorrentRecord::uploaded>(KEY_TORRENT_AMOUNT_UPLOADED),
            makeField<&TorrentRecord::downloadedSession>(KEY_TORRENT_AMOUNT_DOWNLOADED_SESSION),
            makeField<&TorrentRecord::uploadedSession>(KEY_TORRENT_AMOUNT_UPLOADED_SESSION),
            makeField<&TorrentRecord::amountLeft>(KEY_TORRENT_AMOUNT_LEFT),
            makeField<&TorrentRecord::completed>(KEY_TORRENT_AMOUNT_COMPLETED),
            makeField<&TorrentRecord::maxRatio>(KEY_TORRENT_MAX_RATIO),
            makeField<&TorrentRecord::maxSeedingTime>(KEY_TORRENT_MAX_SEEDING_TIME),
            makeField<&TorrentRecord::ratio>(KEY_TORRENT_RATIO),
            makeField<&TorrentRecord::ratioLimit>(KEY_TORRENT_RATIO_LIMIT),
            makeField<&TorrentRecord::seedingTimeLimit>(KEY_TORRENT_SEEDING_TIME_LIMIT),
            makeField<&TorrentRecord::seenComplete>(KEY_TORRENT_LAST_SEEN_COMPLETE_TIME),
            makeField<&TorrentRecord::autoTmm>(KEY_TORRENT_AUTO_TORRENT_MANAGEMENT),
            makeField<&TorrentRecord::timeActive>(KEY_TORRENT_TIME_ACTIVE),
            makeField<&TorrentRecord::seedingTime>(KEY_TORRENT_SEEDING_TIME),
            makeField<&TorrentRecord::lastActivity>(KEY_TORRENT_LAST_ACTIVITY_TIME),
            makeField<&TorrentRecord::availability>(KEY_TORRENT_AVAILABILITY),
            makeField<&TorrentRecord::totalSize>(KEY_TORRENT_TOTAL_SIZE)
        };
        // the order in which a map, and so a JSON object, keeps its keys
        std::sort(fields.begin(), fields.end()
            , [](const TorrentField &left, const TorrentField &right) { return *left.name < *right.name; });
        // Each key is quoted, escaped and given its colon in advance, for example "hash": with 7
        // bytes, so that writing a record only copies it.
        for (TorrentField &field : fields)
        {
            field.jsonKey.clear();
            writeJsonString(field.jsonKey, *field.name);
            field.jsonKey += ':';
        }
        return fields;
    }
}

// Reads everything from the torrent in one go; the functions below then work on the record alone
// and never go back to the torrent.
TorrentRecord torrentRecord(const BitTorrent::Torrent &torrent)
{
    const int queuePosition = torrent.queuePosition();
    const qlonglong timeSinceActivity = torrent.timeSinceActivity();
    const BitTorrent::InfoHash infoHash = torrent.infoHash();

    TorrentRecord record;
    record.id = torrent.id().toString();
    record.infohashV1 = infoHash.v1().toString();
    // the same text for a v1 torrent: kept once
    if (record.infohashV1 == record.id)
        record.infohashV1 = record.id;
    record.infohashV2 = infoHash.v2().toString();
    record.name = torrent.name();
    record.magnetUri = torrent.createMagnetURI();
    record.size = torrent.wantedSize();
    record.progress = torrent.progress();
    record.dlspeed = torrent.downloadPayloadRate();
    record.upspeed = torrent.uploadPayloadRate();
    // The torrent's position counts from 0 and the record's from 1, with 0 for a torrent outside
    // the queue: -1 gives 0, 0 gives 1 and 4 gives 5.
    record.priority = (queuePosition < 0) ? 0 : (queuePosition + 1);
    record.numSeeds = torrent.seedsCount();
    record.numComplete = torrent.totalSeedsCount();
    record.numLeechs = torrent.leechsCount();
    record.numIncomplete = torrent.totalLeechersCount();
    record.state = torrent.state();
    record.eta = torrent.eta();
    record.seqDl = torrent.isSequentialDownload();
    record.firstLastPiecePrio = torrent.hasFirstLastPiecePriority();
    record.category = torrent.category();
    record.tags = joinedTags(torrent.tags());
    record.superSeeding = torrent.superSeeding();
    record.forceStart = torrent.isForced();
    record.savePath = torrent.savePath().toString();
    record.downloadPath = torrent.downloadPath().toString();
    record.contentPath = torrent.contentPath().toString();
    record.addedOn = secsSinceEpoch(torrent.addedTime());
    record.completionOn = secsSinceEpoch(torrent.completedTime());
    record.tracker = torrent.currentTracker();
    record.trackersCount = torrent.trackers().size();
    record.dlLimit = torrent.downloadLimit();
    record.upLimit = torrent.uploadLimit();
    record.downloaded = torrent.totalDownload();
    record.uploaded = torrent.totalUpload();
    record.downloadedSession = torrent.totalPayloadDownload();
    record.uploadedSession = torrent.totalPayloadUpload();
    record.amountLeft = torrent.remainingSize();
    record.completed = torrent.completedSize();
    record.maxRatio = torrent.maxRatio();
    record.maxSeedingTime = torrent.maxSeedingTime();
    record.ratio = torrent.shareRatio();
    record.ratioLimit = torrent.ratioLimit();
    record.seedingTimeLimit = torrent.seedingTimeLimit();
    record.seenComplete = secsSinceEpoch(torrent.lastSeenComplete());
    record.autoTmm = torrent.isAutoTMMEnabled();
    record.timeActive = torrent.activeTime();
    record.seedingTime = torrent.finishedTime();
    // The torrent reports an age in seconds, which is turned into a point in time: with the clock
    // at 1000 and an age of 40 the result is 960. A negative age falls back to the time the
    // torrent was added, or -1 if that is invalid.
    record.lastActivity = (timeSinceActivity < 0)
        ? secsSinceEpoch(torrent.addedTime())
        : (QDateTime::currentSecsSinceEpoch() - timeSinceActivity);
    record.availability = torrent.distributedCopies();
    record.totalSize = torrent.totalSize();
    return record;
}

// The static is initialised by the first call, and C++ makes concurrent first calls wait for it.
// The list never changes afterwards, so pointers to its entries stay valid.
const QList<TorrentField> &torrentFields()
{
    static const QList<TorrentField> fields = makeFields();
    return fields;
}

// Looks a field up by its exact, case-sensitive key with a linear search. An unknown name gives
// null, which the caller has to check for.
const TorrentField *torrentField(const QString &name)
{
    for (const TorrentField &field : torrentFields())
    {
        if (*field.name == name)
            return &field;
    }
    return nullptr;
}

// Appends one JSON object to out and leaves earlier content in place, so several records can be
// written one after another. Without withId the "hash" key is left out.
void writeTorrentJson(QByteArray &out, const TorrentRecord &record, const bool withId, const qint64 lastActivity)
{
    // the room for the whole record first, then one pass of plain writes
    qsizetype room = 2;
    // The start value of 2 is for the braces and the 1 per field for a comma. The sum also counts
    // the id when it is skipped and one comma too many, which only makes the bound larger.
    for (const TorrentField &field : torrentFields())
        room += field.jsonKey.size() + 1 + field.room(record);

    writeInto(out, room, [&record, withId, lastActivity](char *p)
    {
        *p++ = '{';
        // A flag is needed instead of a test on the position in the table, because a skipped id
        // must not leave a stray comma wherever it sorts.
        bool first = true;
        for (const TorrentField &field : torrentFields())
        {
            if (!withId && (field.name == &KEY_TORRENT_ID))
                continue;
            if (!first)
                *p++ = ',';
            first = false;
            p = putBytes(p, field.jsonKey.constData(), field.jsonKey.size());
            // The caller's time replaces the record's. The room summed for this field still fits,
            // as it is the same for every number.
            if (field.name == &KEY_TORRENT_LAST_ACTIVITY_TIME)
                p = putNumber(p, lastActivity);
            else
                p = field.writeJson(p, record);
        }
        *p++ = '}';
        return p;
    });
}

// Leaves in changes just the fields that differ, with their current values, so an empty map means
// nothing changed. Both records are expected to describe the same torrent, because a differing id
// is not reported.
void diffTorrentRecords(const TorrentRecord &previous, const qint64 previousLastActivity
    , const TorrentRecord &current, const qint64 currentLastActivity, QVariantMap &changes)
{
    // The map may be reused between calls; entries from an earlier comparison must not survive.
    changes.clear();
    for (const TorrentField &field : torrentFields())
    {
        if (field.name == &KEY_TORRENT_ID)
            continue;
        if (field.name == &KEY_TORRENT_LAST_ACTIVITY_TIME)
        {
            // Compares the two times passed in; the lastActivity members of the records play no
            // part.
            if (previousLastActivity != currentLastActivity)
                changes.insert(*field.name, static_cast<qlonglong>(currentLastActivity));
            continue;
        }
        if (!field.isEqual(previous, current))
            changes.insert(*field.name, field.value(current));
    }
}

// Gives the same keys as writeTorrentJson for the same arguments, as variants instead of text.
QVariantMap torrentRecordToVariantMap(const TorrentRecord &record, const bool withId, const qint64 lastActivity)
{
    QVariantMap map;
    for (const TorrentField &field : torrentFields())
    {
        if (field.name == &KEY_TORRENT_ID)
        {
            if (withId)
                map.insert(*field.name, record.id);
            continue;
        }
        if (field.name == &KEY_TORRENT_LAST_ACTIVITY_TIME)
            map.insert(*field.name, static_cast<qlonglong>(lastActivity));
        else
            map.insert(*field.name, field.value(record));
    }
    return map;
}

// Appends the quoted text to out. Also used while the field table is being built, so it must not
// depend on that table.
void writeJsonString(QByteArray &out, const QString &text)
{
    writeInto(out, stringRoom(text), [&text](char *p) { return putString(p, text); });
}

// Takes a fresh snapshot and converts it with the id included and the snapshot's own last activity
// time.
QVariantMap torrentToVariantMap(const BitTorrent::Torrent &torrent)
{
    const TorrentRecord record = torrentRecord(torrent);
    return torrentRecordToVariantMap(record, true, record.lastActivity);
}
