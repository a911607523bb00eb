#pragma once

#include "pathconverter.h"

namespace Private
{
    // Stores paths relative to the profile's base folder, so that a
    // portable profile can be moved.
    class Converter final : public PathConverter
    {
    public:
        explicit Converter(const Path &basePath);

        Path toStoredPath(const Path &path) const override;
        Path fromStoredPath(const Path &path) const override;

    private:
        Path m_basePath;
    };
}
