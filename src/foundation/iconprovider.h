/*
 * Declares a shared object that turns an icon id into a resource path; iconPath is virtual, so a
 * subclass can choose other icons.
 */
#pragma once

#include <QObject>
#include <QString>

#include "path.h"

// Finds icons among the embedded resources.
class IconProvider : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconProvider)

public:
    static void createInstance();
    static void destroyInstance();
    static IconProvider *instance();

    virtual Path iconPath(const QString &iconId) const;

protected:
    explicit IconProvider(QObject *parent = nullptr);
    ~IconProvider() override = default;

    static IconProvider *m_instance;
};
