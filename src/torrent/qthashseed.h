#pragma once

#include <cstddef>

#include <QtGlobal>

// qHash() takes a size_t seed in Qt 6 and a uint seed in Qt 5.
#if QT_VERSION_MAJOR >= 6
using QtHashSeed = std::size_t;
#else
using QtHashSeed = uint;
#endif
