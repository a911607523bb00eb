/*
 * Maps icon ids to paths among the embedded resources and manages the one shared instance; until
 * createInstance has run, instance gives null.
 */
#include "iconprovider.h"

#include <QFileInfo>

#include "global.h"

IconProvider *IconProvider::m_instance = nullptr;

IconProvider::IconProvider(QObject *parent)
    : QObject(parent)
{
}

void IconProvider::createInstance()
{
    if (!m_instance)
        m_instance = new IconProvider;
}

void IconProvider::destroyInstance()
{
    delete m_instance;
    // Without the reset, instance would give a dangling pointer and createInstance would do
    // nothing.
    m_instance = nullptr;
}

IconProvider *IconProvider::instance()
{
    return m_instance;
}

Path IconProvider::iconPath(const QString &iconId) const
{
    // Prefer the scalable icon; the bitmap is the fallback, unchecked.
    const Path svgPath {u":/icons/" + iconId + u".svg"};
    if (QFileInfo::exists(svgPath.data()))
        return svgPath;
    return Path(u":/icons/" + iconId + u".png");
}
