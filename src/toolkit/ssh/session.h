#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

struct ssh_key_struct;
struct ssh_session_struct;

namespace toolkit::ssh {

/// The longest that one step waits for the host. The session is unusable afterwards.
inline constexpr std::chrono::seconds STEP_TIMEOUT{15};

/// A failure of the network or of the SSH layer.
struct Error : std::runtime_error {
    using runtime_error::runtime_error;
};

struct AuthenticationError : Error {
    using Error::Error;
};

struct KeyError : std::runtime_error {
    using runtime_error::runtime_error;
};

using PrivateKey = std::shared_ptr<ssh_key_struct>;

/// Throws KeyError unless `text` is an RSA private key without a pass phrase.
PrivateKey read_rsa_key(const std::string& text);

struct Login {
    std::string host;
    std::string user;
    PrivateKey key;                ///< Offered if set. No agent and no key file is ever consulted.
    std::string password;          ///< Offered if not empty.
    std::string known_hosts_file;  ///< The host's key must be here or in the system's list.
    std::chrono::seconds connect_timeout;
};

/// A connection, for one thread at a time. It ends when the last copy and the last Command or
/// Sftp made from it are gone.
class Session {
public:
    explicit Session(const Login& login);

    ssh_session_struct* handle() const { return session_.get(); }

    /// Bounds the library calls that are made while the result lives by STEP_TIMEOUT.
    [[nodiscard]] std::jthread deadline() const;

    /// Throws an Error with the library's last complaint.
    [[noreturn]] void fail() const;

private:
    void connect(const Login& login) const;
    void verify_host_key() const;
    void authenticate(const Login& login) const;

    std::shared_ptr<ssh_session_struct> session_;
};

}  // namespace toolkit::ssh
