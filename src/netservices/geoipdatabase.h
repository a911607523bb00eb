#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QtGlobal>

class QHostAddress;
class Path;

// Reader of MaxMind DB country files: an IPv6 search tree with 24-bit
// records, a data section and the metadata map at the end. The whole file
// is held in memory; every read is checked against its size.
class GeoIPDatabase final
{
    Q_DECLARE_TR_FUNCTIONS(GeoIPDatabase)
    Q_DISABLE_COPY_MOVE(GeoIPDatabase)

public:
    static GeoIPDatabase *load(const Path &filename, QString &error);
    static GeoIPDatabase *load(const QByteArray &data, QString &error);

    ~GeoIPDatabase();

    QString type() const;
    QDateTime buildEpoch() const;
    QString lookup(const QHostAddress &hostAddr) const;

private:
    // One decoded value's budget; a record that exceeds it has no value.
    struct DecodeState
    {
        quint64 base = 0; // where pointers count from
        int depth = 0;
        int values = 0;
        qint64 payloadBytes = 0;
    };

    struct ControlByte
    {
        int type = 0;
        quint32 size = 0; // for a pointer: its value
    };

    explicit GeoIPDatabase(QByteArray data);

    bool parse(QString &error);
    QVariantHash findMetadata() const;
    bool checkMetadata(const QVariantHash &metadata, QString &error);
    bool checkDataSection(QString &error) const;
    bool readControlByte(quint64 &offset, ControlByte &out) const;
    QVariant readField(quint64 &offset, DecodeState &state) const;
    QVariant readValue(quint64 &offset, const ControlByte &control, DecodeState &state) const;
    QVariant readMap(quint64 &offset, quint32 count, DecodeState &state) const;
    QVariant readArray(quint64 &offset, quint32 count, DecodeState &state) const;
    QString walk(const quint8 (&address)[16]) const;
    QString countryOfRecord(quint32 record) const;

    quint16 m_ipVersion = 0;
    quint16 m_recordSize = 0;
    quint32 m_nodeCount = 0;
    int m_nodeSize = 0;
    quint64 m_treeSize = 0;
    int m_recordBytes = 0;
    QDateTime m_buildEpoch;
    QString m_dbType;
    mutable QHash<quint32, QString> m_countries;
    QByteArray m_data;
    const uchar *m_bytes = nullptr;
    quint64 m_size = 0;
};
