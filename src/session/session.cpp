#include "session.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>

#include "foundation/global.h"
#include "sessionimpl.h"
#include "settingrange.h"

BitTorrent::Session *BitTorrent::Session::m_instance = nullptr;

void BitTorrent::Session::createInstance()
{
    if (!m_instance)
    {
        // the settings are read as the session is made
        SettingRange::resetStoredValues();
        m_instance = new SessionImpl;
    }
}

void BitTorrent::Session::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

BitTorrent::Session *BitTorrent::Session::instance()
{
    return m_instance;
}

bool BitTorrent::Session::isValidCategoryName(const QString &name)
{
    // no backslash anywhere, no slash at either end, no empty component
    static const QRegularExpression re {uR"(^([^\\\/]|[^\\\/]([^\\\/]|\/(?=[^\/]))*[^\\\/])$)"_qs};
    if (name.isEmpty())
        return true;
    if (!re.match(name).hasMatch())
        return false;

    // A category name becomes a folder below the save path: "." and ".."
    // would lead out of it.
    const QStringList components = name.split(u'/');
    return std::none_of(components.cbegin(), components.cend(), [](const QString &component)
    {
        return (component == u".") || (component == u"..");
    });
}

bool BitTorrent::Session::isValidTag(const QString &tag)
{
    return !tag.trimmed().isEmpty() && !tag.contains(u',');
}
