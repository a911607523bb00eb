#pragma once

#include "path.h"

namespace Private
{
    // Turns paths kept in resume data into their stored form and back.
    class PathConverter
    {
    public:
        virtual Path toStoredPath(const Path &path) const = 0;
        virtual Path fromStoredPath(const Path &path) const = 0;
        virtual ~PathConverter() = default;
    };
}
