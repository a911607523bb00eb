/*
 * Builds the names that keep configurations apart by appending the configuration name to the
 * application name.
 */
#include "privateprofile.h"

#include <QCoreApplication>

Private::Profile::Profile(const QString &configurationName)
    : m_configurationName {configurationName}
{
}

QString Private::Profile::configurationSuffix() const
{
    // An empty name adds nothing; "work" gives "_work".
    return m_configurationName.isEmpty() ? QString() : (u'_' + m_configurationName);
}

QString Private::Profile::settingsName() const
{
    return QCoreApplication::applicationName() + configurationSuffix();
}
