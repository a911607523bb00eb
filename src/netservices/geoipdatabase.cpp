/*
 * Reads a country database from a file or a byte array and finds the country code for an IP
 * address. Both load functions pass the bytes to parse, which takes the tree's dimensions from the
 * metadata map and then checks the bytes behind the tree. A lookup walks the tree one address bit
 * at a time to a record, whose data is decoded by readField, readValue, readMap and readArray;
 * these call each other and share one DecodeState. A failed decode travels up as an invalid
 * QVariant, so one bad element voids the whole value around it.
 */
#include "geoipdatabase.h"

#include <cstring>

#include <QFile>
#include <QHostAddress>
#include <QVariantList>

#include "foundation/path.h"

namespace
{
    const qint64 MAX_FILE_SIZE = 67108864; // 64 MiB
    const quint64 MAX_METADATA_SEARCH = 131072; // 128 KiB
    const int SEPARATOR_SIZE = 16;
    const char METADATA_MARKER[] = "\xAB\xCD\xEFMaxMind.com";
    const int METADATA_MARKER_SIZE = sizeof(METADATA_MARKER) - 1;

    // The resource limits of the format's reference readers: a data section
    // that contains itself, or fans out through shared pointers, stops here.
    const int MAX_DEPTH = 512;
    const int MAX_VALUES = 65536;
    const qint64 MAX_PAYLOAD_BYTES = 2 * 1024 * 1024;

    enum DataType
    {
        Extended = 0,
        Pointer = 1,
        Utf8String = 2,
        Double = 3,
        Bytes = 4,
        UInt16 = 5,
        UInt32 = 6,
        Map = 7,
        Int32 = 8,
        UInt64 = 9,
        UInt128 = 10,
        Array = 11,
        DataCacheContainer = 12,
        EndMarker = 13,
        Boolean = 14,
        Float = 15
    };

    template <typename T>
    bool isKind(const QVariant &value)
    {
        // The type must match exactly, with none of QVariant's conversions; an invalid QVariant
        // matches none of the kinds asked for here.
        return value.userType() == qMetaTypeId<T>();
    }

    // An unsigned number of up to sizeof(T) bytes, right-aligned.
    template <typename T>
    QVariant readNumber(const uchar *bytes, quint64 &offset, const quint64 size, const quint32 length)
    {
        // readControlByte leaves offset at or before the end, so size - offset cannot wrap. A
        // length of 0 stands for the number 0 and has no bytes to read.
        if ((length < 1) || (length > sizeof(T)) || (length > (size - offset)))
            return QVariant::fromValue<T>(0);

        quint64 value = 0;
        for (quint32 i = 0; i < length; ++i)
            value = (value << 8) | bytes[offset + i];
        offset += length;
        return QVariant::fromValue<T>(static_cast<T>(value));
    }
}

// m_bytes points into m_data, so the buffer must not be modified or detached afterwards. m_data is
// declared before the two members that are initialized from it.
GeoIPDatabase::GeoIPDatabase(QByteArray data)
    : m_data {std::move(data)}
    , m_bytes {reinterpret_cast<const uchar *>(m_data.constData())}
    , m_size {static_cast<quint64>(m_data.size())}
{
}

GeoIPDatabase::~GeoIPDatabase() = default;

// The caller owns the returned object; on failure the result is null and error holds the reason.
GeoIPDatabase *GeoIPDatabase::load(const Path &filename, QString &error)
{
    QFile file {filename.data()};
    if (file.size() > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    if (!file.open(QIODevice::ReadOnly))
    {
        error = file.errorString();
        return nullptr;
    }

    // Asked again on the open file, which may have changed since the first check. The limit also
    // keeps the size within the range of int for the cast below.
    const qint64 size = file.size();
    if (size > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    QByteArray data {static_cast<int>(size), Qt::Uninitialized};
    if (file.read(data.data(), size) != size)
    {
        error = file.errorString();
        return nullptr;
    }

    auto *db = new GeoIPDatabase(std::move(data));
    if (!db->parse(error))
    {
        delete db;
        return nullptr;
    }
    return db;
}

GeoIPDatabase *GeoIPDatabase::load(const QByteArray &data, QString &error)
{
    if (data.size() > MAX_FILE_SIZE)
    {
        error = tr("Unsupported database file size.");
        return nullptr;
    }

    auto *db = new GeoIPDatabase(data);
    if (!db->parse(error))
    {
        delete db;
        return nullptr;
    }
    return db;
}

bool GeoIPDatabase::parse(QString &error)
{
    // The order matters: checkMetadata sets m_treeSize, which checkDataSection needs.
    return checkMetadata(findMetadata(), error) && checkDataSection(error);
}

QString GeoIPDatabase::type() const
{
    return m_dbType;
}

QDateTime GeoIPDatabase::buildEpoch() const
{
    return m_buildEpoch;
}

// Returns the ISO code stored for the address, or an empty string when there is none. An IPv4
// address fills the last four of the 16 bytes, because the tree is walked with 128 bits.
QString GeoIPDatabase::lookup(const QHostAddress &hostAddr) const
{
    quint8 address[16] = {};
    if (hostAddr.protocol() == QAbstractSocket::IPv4Protocol)
    {
        const quint32 ipv4 = hostAddr.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            address[12 + i] = static_cast<quint8>(ipv4 >> (24 - (8 * i)));
        if (ipv4 == 0)
            return walk(address);

        // The IPv4-mapped form first; databases without that alias keep
        // IPv4 at ::a.b.c.d, where standard readers look.
        address[10] = 0xFF;
        address[11] = 0xFF;
        const QString country = walk(address);
        if (!country.isEmpty())
            return country;
        address[10] = 0;
        address[11] = 0;
        return walk(address);
    }

    const Q_IPV6ADDR ipv6 = hostAddr.toIPv6Address();
    std::memcpy(address, ipv6.c, sizeof(address));
    return walk(address);
}

// Follows the address from its highest bit down, one node per bit. A record below the node count
// is the next node, one equal to it means no data, and a larger one refers to the data section.
QString GeoIPDatabase::walk(const quint8 (&address)[16]) const
{
    if (m_nodeCount == 0)
        return {};

    quint32 node = 0;
    for (int i = 0; i < 128; ++i)
    {
        const bool bit = (address[i / 8] >> (7 - (i % 8))) & 1;
        // node < node count, and the tree lies inside the buffer
        const quint64 offset = (static_cast<quint64>(node) * m_nodeSize) + (bit ? m_recordBytes : 0);
        // Bit 0 takes the left record and bit 1 the right one: node 5 with bit 1 is read at 5 * 6
        // + 3 = 33.
        const quint32 value = (static_cast<quint32>(m_bytes[offset]) << 16)
                | (static_cast<quint32>(m_bytes[offset + 1]) << 8)
                | m_bytes[offset + 2];

        if (value < m_nodeCount)
            node = value;
        else if (value == m_nodeCount)
            return {};
        else
            return countryOfRecord(value);
    }
    return {};
}

// Turns a tree record into a country code. A code once found is served from the cache for each
// network with that record. The cache changes inside const lookups, so lookups on one database
// must not overlap between threads.
QString GeoIPDatabase::countryOfRecord(const quint32 record) const
{
    const QString cached = m_countries.value(record);
    if (!cached.isEmpty())
        return cached;

    DecodeState state;
    // Pointers count from behind the separator, records from the end of the tree. With 1000 nodes
    // the tree takes 6000 bytes, so the base is 6016 and record 1100 leads to offset 6100.
    state.base = m_treeSize + SEPARATOR_SIZE;
    quint64 offset = m_treeSize + record - m_nodeCount;
    const QVariant value = readField(offset, state);
    if (!isKind<QVariantHash>(value))
        return {};

    const QVariant country = value.toHash().value(QStringLiteral("country"));
    QString code;
    if (isKind<QVariantHash>(country))
    {
        const QVariant isoCode = country.toHash().value(QStringLiteral("iso_code"));
        if (isKind<QString>(isoCode))
            code = isoCode.toString();
    }
    m_countries.insert(record, code);
    return code;
}

// Searches backwards, so the last marker wins. Without a marker, or when no map follows it, the
// result is an empty map, which checkMetadata then reports as a missing entry.
QVariantHash GeoIPDatabase::findMetadata() const
{
    const quint64 windowStart = (m_size > MAX_METADATA_SEARCH) ? (m_size - MAX_METADATA_SEARCH) : 0;
    if (m_size < static_cast<quint64>(METADATA_MARKER_SIZE))
        return {};

    // pos starts at the last place where a full marker fits. Decrementing inside the test includes
    // windowStart, even 0, without the body seeing a wrapped unsigned value.
    for (quint64 pos = m_size - METADATA_MARKER_SIZE + 1; pos-- > windowStart;)
    {
        if (std::memcmp(m_bytes + pos, METADATA_MARKER, METADATA_MARKER_SIZE) != 0)
            continue;

        // Pointers in the metadata count from its own start, as in the
        // reference readers.
        quint64 offset = pos + METADATA_MARKER_SIZE;
        DecodeState state;
        state.base = offset;
        const QVariant metadata = readField(offset, state);
        return isKind<QVariantHash>(metadata) ? metadata.toHash() : QVariantHash {};
    }
    return {};
}

// Checks the entries and fills the members that walk and checkDataSection depend on. It stops at
// the first failure with some members already set; both load functions delete the object then.
bool GeoIPDatabase::checkMetadata(const QVariantHash &metadata, QString &error)
{
    const auto notFound = [&error](const QString &name)
    {
        error = tr("Metadata error: '%1' entry not found.").arg(name);
        return false;
    };
    const auto invalidType = [&error](const QString &name)
    {
        error = tr("Metadata error: '%1' entry has invalid type.").arg(name);
        return false;
    };

    // Finds a required entry of the given kind, or sets the error.
    const auto entry = [&](const QString &name, const int kind, QVariant &value)
    {
        const auto it = metadata.constFind(name);
        if (it == metadata.cend())
            return notFound(name);
        if (it->userType() != kind)
            return invalidType(name);
        value = *it;
        return true;
    };

    QVariant major;
    QVariant minor;
    if (!entry(QStringLiteral("binary_format_major_version"), qMetaTypeId<quint16>(), major)
            || !entry(QStringLiteral("binary_format_minor_version"), qMetaTypeId<quint16>(), minor))
    {
        return false;
    }
    if (major.value<quint16>() != 2)
    {
        error = tr("Unsupported database version: %1.%2")
                .arg(major.value<quint16>()).arg(minor.value<quint16>());
        return false;
    }

    QVariant value;
    if (!entry(QStringLiteral("ip_version"), qMetaTypeId<quint16>(), value))
        return false;
    m_ipVersion = value.value<quint16>();
    if (m_ipVersion != 6)
    {
        error = tr("Unsupported IP version: %1").arg(m_ipVersion);
        return false;
    }

    if (!entry(QStringLiteral("record_size"), qMetaTypeId<quint16>(), value))
        return false;
    m_recordSize = value.value<quint16>();
    if (m_recordSize != 24)
    {
        error = tr("Unsupported record size: %1").arg(m_recordSize);
        return false;
    }
    // Two 24-bit records make a node. walk assembles three bytes per record, so another record
    // size needs a change there too.
    m_nodeSize = 6;
    m_recordBytes = 3;

    if (!entry(QStringLiteral("node_count"), qMetaTypeId<quint32>(), value))
        return false;
    m_nodeCount = value.value<quint32>();
    // Widened before the product, so even the largest 32-bit node count times 6 does not overflow.
    m_treeSize = static_cast<quint64>(m_nodeCount) * m_nodeSize;

    if (!entry(QStringLiteral("database_type"), qMetaTypeId<QString>(), value))
        return false;
    m_dbType = value.toString();

    if (!entry(QStringLiteral("build_epoch"), qMetaTypeId<quint64>(), value))
        return false;
    // Beyond year 9999 there is no date to show; the time stays invalid.
    const quint64 epoch = value.value<quint64>();
    if (epoch <= 253402300799ULL)
        m_buildEpoch = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch), Qt::LocalTime);

    const auto optionalEntry = [&](const QString &name, const int kind)
    {
        const auto it = metadata.constFind(name);
        if ((it != metadata.cend()) && (it->userType() != kind))
            return invalidType(name);
        return true;
    };
    return optionalEntry(QStringLiteral("languages"), qMetaTypeId<QVariantList>())
            && optionalEntry(QStringLiteral("description"), qMetaTypeId<QVariantHash>());
}

// The 16 zero bytes must follow the tree inside the buffer. This also proves that the whole tree
// is in memory, which walk relies on for its unchecked reads.
bool GeoIPDatabase::checkDataSection(QString &error) const
{
    const quint64 end = m_treeSize + SEPARATOR_SIZE;
    bool ok = (end <= m_size);
    for (quint64 i = m_treeSize; ok && (i < end); ++i)
        ok = (m_bytes[i] == 0);

    if (!ok)
        error = tr("Database corrupted: no data section found.");
    return ok;
}

// Decodes the type and size in front of a value. offset moves past them on success only.
bool GeoIPDatabase::readControlByte(quint64 &offset, ControlByte &out) const
{
    if (offset >= m_size)
        return false;

    const quint64 remaining = m_size - offset;
    const uchar control = m_bytes[offset];
    out.type = control >> 5;

    if (out.type == Pointer)
    {
        // Two bits give the number of extra bytes, 1 to 4. The added constants continue where the
        // shorter form ends: 3 + 8 bits reach 2047, so the two-byte form starts at 2048.
        const int extra = ((control >> 3) & 0x3) + 1;
        if (remaining < static_cast<quint64>(extra + 1))
            return false;

        const uchar *b = m_bytes + offset + 1;
        const quint32 vvv = control & 0x7;
        switch (extra)
        {
        case 1:
            out.size = (vvv << 8) | b[0];
            break;
        case 2:
            out.size = ((vvv << 16) | (static_cast<quint32>(b[0]) << 8) | b[1]) + 2048;
            break;
        case 3:
            out.size = ((vvv << 24) | (static_cast<quint32>(b[0]) << 16) | (static_cast<quint32>(b[1]) << 8) | b[2])
                    + 526336;
            break;
        default:
            out.size = (static_cast<quint32>(b[0]) << 24) | (static_cast<quint32>(b[1]) << 16)
                    | (static_cast<quint32>(b[2]) << 8) | b[3];
            break;
        }
        offset += extra + 1;
        return true;
    }

    quint64 pos = offset + 1;
    if (out.type == Extended)
    {
        if (remaining < 3)
            return false;
        const int extendedType = m_bytes[pos];
        if ((extendedType < 1) || (extendedType > 8))
            return false;
        // Extended types are stored less 7: a stored 1 becomes 8, Int32, and a stored 8 becomes
        // 15, Float.
        out.type = extendedType + 7;
        ++pos;
    }

    const quint32 sizeField = control & 0x1F;
    if (sizeField < 29)
    {
        out.size = sizeField;
    }
    else
    {
        const quint32 sizeBytes = sizeField - 28;
        if ((m_size - pos) < sizeBytes)
            return false;
        quint32 number = 0;
        for (quint32 i = 0; i < sizeBytes; ++i)
            number = (number << 8) | m_bytes[pos + i];
        pos += sizeBytes;
        // Each longer form starts where the shorter one ends: 29 to 284, 285 to 65820, then 65821
        // and up. Size field 30 with bytes 0x00 0x0A gives 285 + 10 = 295.
        out.size = number + ((sizeBytes == 1) ? 29 : ((sizeBytes == 2) ? 285 : 65821));
    }

    offset = pos;
    return true;
}

// Decodes the value at offset, through a pointer if there is one. The target is read with its own
// variable, so offset moves only past the pointer itself.
QVariant GeoIPDatabase::readField(quint64 &offset, DecodeState &state) const
{
    // Shared values count each time they are reached, which bounds the work even when pointers fan
    // out.
    if ((++state.values > MAX_VALUES) || (state.depth >= MAX_DEPTH))
        return {};

    ControlByte control;
    if (!readControlByte(offset, control))
        return {};

    if (control.type != Pointer)
        return readValue(offset, control, state);

    // The caller continues behind the pointer; a pointer to a pointer has
    // no value.
    quint64 target = state.base + control.size;
    ControlByte pointed;
    if (!readControlByte(target, pointed) || (pointed.type == Pointer))
        return {};

    ++state.depth;
    QVariant value = readValue(target, pointed, state);
    --state.depth;
    return value;
}

// Expects offset just behind the control bytes. Types without a case here, such as UInt128, give
// an invalid QVariant like a failure.
QVariant GeoIPDatabase::readValue(quint64 &offset, const ControlByte &control, DecodeState &state) const
{
    const quint64 remaining = m_size - offset;
    const quint32 size = control.size;

    switch (control.type)
    {
    case Utf8String:
    case Bytes:
        {
            if (size > remaining)
                return {};
            state.payloadBytes += size;
            if (state.payloadBytes > MAX_PAYLOAD_BYTES)
                return {};
            const char *begin = reinterpret_cast<const char *>(m_bytes + offset);
            offset += size;
            if (control.type == Bytes)
                return QByteArray(begin, static_cast<int>(size));
            return QString::fromUtf8(begin, static_cast<int>(size));
        }
    case Double:
        {
            if (size != 8)
                return {};
            if (remaining < 8)
                return 0.0;
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | m_bytes[offset + i];
            offset += 8;
            double value = 0;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
    case Float:
        {
            if (size != 4)
                return {};
            if (remaining < 4)
                return QVariant::fromValue(0.0f);
            quint32 bits = 0;
            for (int i = 0; i < 4; ++i)
                bits = (bits << 8) | m_bytes[offset + i];
            offset += 4;
            float value = 0;
            std::memcpy(&value, &bits, sizeof(value));
            return QVariant::fromValue(value);
        }
    case UInt16:
        return readNumber<quint16>(m_bytes, offset, m_size, size);
    case UInt32:
        return readNumber<quint32>(m_bytes, offset, m_size, size);
    case Int32:
        {
            // No sign extension takes place, so only a full four-byte number can turn out
            // negative.
            const QVariant number = readNumber<quint32>(m_bytes, offset, m_size, size);
            return QVariant::fromValue<qint32>(static_cast<qint32>(number.value<quint32>()));
        }
    case UInt64:
        return readNumber<quint64>(m_bytes, offset, m_size, size);
    case Boolean:
        // The size field itself holds the boolean; no payload follows.
        return QVariant(size != 0);
    case Map:
        {
            ++state.depth;
            QVariant value = readMap(offset, size, state);
            --state.depth;
            return value;
        }
    case Array:
        {
            ++state.depth;
            QVariant value = readArray(offset, size, state);
            --state.depth;
            return value;
        }
    default:
        return {};
    }
}

// Reads count pairs of key and value. A key that is not a string or a value that fails voids the
// map; of duplicate keys the last one stays.
QVariant GeoIPDatabase::readMap(quint64 &offset, const quint32 count, DecodeState &state) const
{
    // Each pair is two values: a count beyond the budget cannot succeed.
    if ((static_cast<quint64>(count) * 2) > static_cast<quint64>(MAX_VALUES - state.values))
        return {};

    QVariantHash map;
    for (quint32 i = 0; i < count; ++i)
    {
        const QVariant key = readField(offset, state);
        if (!isKind<QString>(key))
            return {};
        const QVariant value = readField(offset, state);
        if (!value.isValid())
            return {};
        map.insert(key.toString(), value);
    }
    return map;
}

QVariant GeoIPDatabase::readArray(quint64 &offset, const quint32 count, DecodeState &state) const
{
    if (count > static_cast<quint64>(MAX_VALUES - state.values))
        return {};

    QVariantList list;
    for (quint32 i = 0; i < count; ++i)
    {
        QVariant value = readField(offset, state);
        if (!value.isValid())
            return {};
        list.append(std::move(value));
    }
    return list;
}
