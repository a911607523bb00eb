#pragma once

#include <QtGlobal>

namespace Utils::RandomSource
{
    // Unbiased over min..max inclusive, drawn from the system's random
    // device; an unusable device ends the process.
    quint32 uniform(quint32 min, quint32 max);
}
