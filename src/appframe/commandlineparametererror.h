#pragma once

#include "foundation/exceptions.h"

// A malformed command-line or environment value; the message is already
// translated and is shown to the user as it is.
class CommandLineParameterError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};
