#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zelvan_client/api/application.h"

namespace zelvan_client {

struct ServiceError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// Serves an application over HTTP or, with both files, over HTTPS.
struct WSGIService {
    /// Serves until SIGTERM or SIGINT, which the program must have deferred, and finishes the
    /// requests under way. Throws ServiceError when it cannot serve.
    void run() const;

    const Application& application;
    std::string host;
    std::int64_t port;
    std::string certfile;
    std::string keyfile;
};

}  // namespace zelvan_client
