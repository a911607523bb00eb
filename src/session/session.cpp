#include "session.h"

#include <QRegularExpression>

#include "foundation/global.h"
#include "sessionimpl.h"

BitTorrent::Session *BitTorrent::Session::m_instance = nullptr;

void BitTorrent::Session::createInstance()
{
    if (!m_instance)
        m_instance = new SessionImpl;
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
    return name.isEmpty() || re.match(name).hasMatch();
}

bool BitTorrent::Session::isValidTag(const QString &tag)
{
    return !tag.trimmed().isEmpty() && !tag.contains(u',');
}
