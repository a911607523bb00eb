#pragma once

#include <QString>

#include "version.h"

namespace Utils::ForeignApps
{
    struct PythonRuntime
    {
        QString executableName;
        Utils::Version<3, 1> version;

        bool isValid() const;
    };

    // The interpreter found earlier in the process, else a new detection
    // ("python3", then "python"). After a failed detection the next one runs
    // only once a retry interval has passed.
    PythonRuntime findPython();
    bool checkPythonExecutable(const QString &exeName);
}
