#pragma once

#include "httptypes.h"

namespace Http
{
    class IRequestHandler
    {
    public:
        virtual ~IRequestHandler() = default;
        virtual Response handleRequest(const Request &request, const ConnectionEndpoints &env) = 0;
    };
}
