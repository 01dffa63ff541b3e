#include "zelvan_client/api/wsgi_service.h"

#include <sys/resource.h>

#include <utility>

#include "toolkit/log/logger.h"
#include "toolkit/os/signals.h"

namespace zelvan_client {
namespace {

constexpr toolkit::log::Logger logger("zelvan_client.api.wsgi_service");

/// Each connection takes a descriptor, and the usual soft limit is only 1,024.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void WSGIService::run() const {
    if (certfile.empty() != keyfile.empty()) {
        throw ServiceError("TLS needs both a certificate file and a key file.");
    }
    if (!std::in_range<std::uint16_t>(port))
        throw ServiceError("The port must be from 0 to 65535.");
    raise_descriptor_limit();
    try {
        toolkit::http::Server server(application.service(),
                                     {host, static_cast<std::uint16_t>(port), certfile, keyfile});
        logger.info("Listening on {}://{}:{}.", certfile.empty() ? "http" : "https", host,
                    server.port());
        server.run(toolkit::stop_requested);
    } catch (const std::runtime_error& error) {
        throw ServiceError(fmt::format("Cannot serve on {}:{}: {}", host, port, error.what()));
    }
}

}  // namespace zelvan_client
