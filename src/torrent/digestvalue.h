#pragma once

#include <atomic>
#include <cstring>

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

// An implicitly shared digest of N bytes over the engine's digest type.
// Copies share one record; the hexadecimal text is computed on first use
// and published atomically, because identifiers are formatted on the resume
// store threads as well as on the main thread.
template <typename Native>
class DigestValue
{
public:
    using UnderlyingType = Native;
    static constexpr int length = static_cast<int>(Native::size());

    DigestValue()
        : m_record {new Record}
    {
    }

    explicit DigestValue(const Native &nativeDigest)
        : m_record {new Record}
    {
        m_record->valid = true;
        m_record->bytes = nativeDigest;
    }

    bool isValid() const
    {
        return m_record->valid;
    }

    QString toString() const
    {
        if (const QString *cached = m_record->text.load(std::memory_order_acquire))
            return *cached;
        if (!m_record->valid)
            return {};

        auto *text = new QString(hexText());
        QString *expected = nullptr;
        if (!m_record->text.compare_exchange_strong(expected, text, std::memory_order_acq_rel))
        {
            // another thread published first; its text is the same
            delete text;
            return *expected;
        }
        return *text;
    }

    // the same text, not kept: for identifiers formatted once, such as
    // every stored one at start-up
    QString toTransientString() const
    {
        if (const QString *cached = m_record->text.load(std::memory_order_acquire))
            return *cached;
        return m_record->valid ? hexText() : QString();
    }

    Native toNative() const
    {
        return m_record->bytes;
    }

    const char *bytes() const
    {
        return m_record->bytes.data();
    }

    friend bool operator==(const DigestValue &left, const DigestValue &right)
    {
        return std::memcmp(left.bytes(), right.bytes(), length) == 0;
    }

    friend bool operator!=(const DigestValue &left, const DigestValue &right)
    {
        return !(left == right);
    }

private:
    QString hexText() const
    {
        static const char digits[] = "0123456789abcdef";
        QString text;
        text.reserve(length * 2);
        for (int i = 0; i < length; ++i)
        {
            const auto byte = static_cast<unsigned char>(bytes()[i]);
            text.append(QLatin1Char(digits[byte >> 4]));
            text.append(QLatin1Char(digits[byte & 0xF]));
        }
        return text;
    }

    struct Record : QSharedData
    {
        Record() = default;
        Record(const Record &) = delete;
        Record &operator=(const Record &) = delete;
        ~Record() { delete text.load(); }

        bool valid = false;
        Native bytes;  // the engine's digest types start all zero
        std::atomic<QString *> text {nullptr};
    };

    QExplicitlySharedDataPointer<Record> m_record;
};
