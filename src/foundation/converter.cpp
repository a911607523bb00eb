/*
 * Translates paths between their stored form and their full form, using the base folder.
 */
#include "converter.h"

Private::Converter::Converter(const Path &basePath)
    : m_basePath {basePath}
{
}

Path Private::Converter::toStoredPath(const Path &path) const
{
    if (path.isEmpty())
        return path;
    return m_basePath.relativeChildPath(path);
}

Path Private::Converter::fromStoredPath(const Path &path) const
{
    // Absolute paths do not depend on the base folder.
    if (path.isEmpty() || path.isAbsolute())
        return path;
    return m_basePath / path;
}
