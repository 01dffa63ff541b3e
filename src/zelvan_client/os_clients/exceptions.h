#pragma once

// How calls to OpenStack services fail. No text holds a token or a password.

#include <stdexcept>

namespace zelvan_client {

/// A service turned a request down, or answered with something unusable.
struct ClientException : std::runtime_error {
    using runtime_error::runtime_error;
};

struct NotFound : ClientException {
    using ClientException::ClientException;
};

/// A service refused the caller's token, which was revoked or expired since it was checked.
struct Unauthorized : ClientException {
    using ClientException::ClientException;
};

/// The caller's token cannot serve this request. The text is meant for the caller.
struct Forbidden : ClientException {
    using ClientException::ClientException;
};

/// A service cannot be reached, or cannot do its work for now. A later try may succeed.
struct ConnectFailure : std::runtime_error {
    using runtime_error::runtime_error;
};

/// Keystone cannot be used with the service's own account.
struct KSUnavailable : ConnectFailure {
    using ConnectFailure::ConnectFailure;
};

/// Keystone refuses the account, or the scope that was asked for.
struct KSUnauthorized : KSUnavailable {
    using KSUnavailable::KSUnavailable;
};

using KSNotFound = NotFound;

/// The catalogue has no endpoint of the service.
struct EndpointNotFound : std::runtime_error {
    using runtime_error::runtime_error;
};

}  // namespace zelvan_client
