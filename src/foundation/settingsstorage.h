#pragma once

#include <type_traits>

#include <QMetaEnum>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantHash>

#include "path.h"

// The process-wide store of all settings: one table in memory, written to
// the profile's settings file a few seconds after the last change.
class SettingsStorage final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsStorage)

public:
    static void createInstance();
    static void destroyInstance();
    static SettingsStorage *instance();

    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    bool contains(const QString &key) const;
    bool isEmpty() const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    template <typename T>
    T value(const QString &key, const T &defaultValue = {}) const
    {
        if constexpr (std::is_same_v<T, Path>)
        {
            return Path(value<QString>(key, defaultValue.data()));
        }
        else if constexpr (std::is_enum_v<T>)
        {
            const QMetaEnum metaEnum = QMetaEnum::fromType<T>();
            const QByteArray name = value<QString>(key).toLatin1();
            bool ok = false;
            const int enumValue = metaEnum.keyToValue(name.constData(), &ok);
            return ok ? static_cast<T>(enumValue) : defaultValue;
        }
        else
        {
            const QVariant stored = value(key);
            // A conversion that the variant allows but that fails on the
            // stored text gives T's zero value, not the default.
            if (stored.isValid() && stored.canConvert<T>())
                return stored.value<T>();
            return defaultValue;
        }
    }

    template <typename T>
    void setValue(const QString &key, const T &value)
    {
        if constexpr (std::is_same_v<T, Path>)
        {
            setValue(key, QVariant(value.data()));
        }
        else if constexpr (std::is_enum_v<T>)
        {
            const char *name = QMetaEnum::fromType<T>().valueToKey(static_cast<int>(value));
            setValue(key, QVariant(QString::fromLatin1(name)));
        }
        else
        {
            setValue(key, QVariant::fromValue(value));
        }
    }

    // Tests shorten the delay between a change and its write.
    void setSaveDelay(int milliseconds);

    // Writes the profile's settings file `name` (as Profile::openSettings
    // names it) to hold exactly `data`: a temporary copy first, read back,
    // then moved over the real file, so a write that fails leaves the last
    // good file.
    static bool writeSettingsFile(const QString &name, const QVariantHash &data, QString *errorMessage);
    // Clears what a write of `name` cut short by a kill left beside it; the
    // real file is still the last whole one.
    static void discardInterruptedWrite(const QString &name);

public slots:
    bool save();

private:
    SettingsStorage();
    ~SettingsStorage() override;

    void readNativeSettings();
    bool writeNativeSettings(QString *errorMessage) const;
    void scheduleSave();

    static SettingsStorage *m_instance;

    const QString m_settingsName;
    bool m_dirty = false;
    // the last write failed; its error has been logged
    bool m_writeFailing = false;
    QVariantHash m_data;
    QTimer m_timer;
    mutable QReadWriteLock m_lock;
};
