/*
 * Hands paths back unchanged, both when storing and when loading.
 */
#include "noconvertconverter.h"

Path Private::NoConvertConverter::toStoredPath(const Path &path) const
{
    return path;
}

Path Private::NoConvertConverter::fromStoredPath(const Path &path) const
{
    return path;
}
