/*
 * Declares the path converter that leaves paths as they are in both directions.
 */
#pragma once

#include "pathconverter.h"

namespace Private
{
    class NoConvertConverter final : public PathConverter
    {
    public:
        Path toStoredPath(const Path &path) const override;
        Path fromStoredPath(const Path &path) const override;
    };
}
