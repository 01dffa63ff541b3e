#pragma once

#include <memory>
#include <string>

#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/session.h"

namespace zelvan_client {

/// A client of the metrics service. Its calls throw ClientException and ConnectFailure.
struct GnocchiClient {
    struct Api {
        std::shared_ptr<Session> session;
        std::string endpoint;
    };

    struct Status : Api {
        toolkit::Json get() const;
    };

    struct Resources : Api {
        /// Every resource, from all pages of the listing.
        toolkit::Json list() const;
    };

    struct Metrics : Api {
        /// `start` is a time in ISO 8601.
        toolkit::Json get_measures(std::string_view metric_id, std::string_view start) const;
    };

    Status status;
    Resources resource;
    Metrics metric;
};

/// Logs in at once. Throws EndpointNotFound when the catalogue has no metrics service.
GnocchiClient get_gnocchi_client(const Config& conf, const Credentials& credentials);

}  // namespace zelvan_client
