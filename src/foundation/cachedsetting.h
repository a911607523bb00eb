#pragma once

#include <functional>
#include <type_traits>

#include <QString>

#include "settingsstorage.h"

// One setting kept by its owner: read once at construction, written through
// to the settings store on every change.
template <typename T>
class CachedSetting
{
public:
    using LoadRule = std::function<T (const T &value)>;

    explicit CachedSetting(const QString &key, const T &defaultValue = {})
        : m_key {key}
        , m_value {SettingsStorage::instance()->value<T>(key, defaultValue)}
    {
    }

    // The rule adjusts the value read (the default included) before it is kept.
    CachedSetting(const QString &key, const T &defaultValue, const LoadRule &loadRule)
        : m_key {key}
        , m_value {loadRule(SettingsStorage::instance()->value<T>(key, defaultValue))}
    {
    }

    // A value at or below the limit is kept as the replacement.
    CachedSetting(const QString &key, const int defaultValue, const int limit, const int replacement)
        requires std::is_same_v<T, int>
        : CachedSetting(key, defaultValue, [limit, replacement](const int value)
        {
            return (value <= limit) ? replacement : value;
        })
    {
    }

    T get() const
    {
        return m_value;
    }

    operator T() const
    {
        return get();
    }

    CachedSetting<T> &operator=(const T &value)
    {
        SettingsStorage::instance()->setValue<T>(m_key, value);
        m_value = value;
        return *this;
    }

private:
    const QString m_key;
    T m_value;
};
