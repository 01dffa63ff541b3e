#include "toolkit/ssh/session.h"

#include <libssh/libssh.h>

#include <array>

#include "toolkit/os/blocking.h"
#include "toolkit/os/timers.h"

namespace toolkit::ssh {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto SYSTEM_KNOWN_HOSTS = "/etc/ssh/ssh_known_hosts";
constexpr std::size_t MAX_OUTPUT = std::size_t{1} << 20;

/// Without it the library would ask on the terminal.
int refuse_pass_phrase(const char* /*prompt*/, char* /*buffer*/, std::size_t /*size*/, int /*echo*/,
                       int /*verify*/, void* /*data*/) {
    return SSH_ERROR;
}

void disconnect(ssh_session session) {
    ssh_set_blocking(session, 0);  // Say goodbye if that can be done at once.
    ssh_disconnect(session);
    ssh_free(session);
}

}  // namespace

PrivateKey read_rsa_key(const std::string& text) {
    ssh_key imported = nullptr;
    ssh_pki_import_privkey_base64(text.c_str(), nullptr, refuse_pass_phrase, nullptr, &imported);
    PrivateKey key(imported, ssh_key_free);
    if (!key || ssh_key_type(key.get()) != SSH_KEYTYPE_RSA) {
        throw KeyError("The key is not an RSA private key without a pass phrase.");
    }
    return key;
}

Session::Session(const Login& login) : session_(ssh_new(), disconnect) {
    about_to_block();
    connect(login);
    const auto limit = deadline();
    verify_host_key();
    authenticate(login);
}

std::jthread Session::deadline() const {
    return shut_down_after(STEP_TIMEOUT, ssh_get_fd(handle()));
}

void Session::fail() const {
    const std::string reason = ssh_get_error(handle());
    throw Error(reason.empty() ? "the connection broke or stalled" : reason);
}

void Session::connect(const Login& login) {
    const auto set = [&](ssh_options_e option, const void* value) {
        if (ssh_options_set(handle(), option, value) != SSH_OK) fail();
    };
    const bool read_config_files = false;
    const int no_delay = 1;
    const long connect_timeout = login.connect_timeout.count();
    const long step_timeout = STEP_TIMEOUT.count();
    set(SSH_OPTIONS_PROCESS_CONFIG, &read_config_files);
    set(SSH_OPTIONS_HOST, login.host.c_str());
    set(SSH_OPTIONS_USER, login.user.c_str());  // After the host, which could name a user too.
    set(SSH_OPTIONS_KNOWNHOSTS, login.known_hosts_file.c_str());
    set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, SYSTEM_KNOWN_HOSTS);
    set(SSH_OPTIONS_NODELAY, &no_delay);
    set(SSH_OPTIONS_TIMEOUT, &connect_timeout);
    if (ssh_connect(handle()) != SSH_OK) fail();
    set(SSH_OPTIONS_TIMEOUT, &step_timeout);
}

void Session::verify_host_key() const {
    switch (ssh_session_is_known_server(handle())) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            throw Error("the host's key differs from the one in the known hosts");
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            throw Error("the host's key is not in the known hosts");
        case SSH_KNOWN_HOSTS_ERROR:
            break;
    }
    fail();
}

void Session::authenticate(const Login& login) const {
    int outcome = SSH_AUTH_DENIED;
    if (login.key) outcome = ssh_userauth_publickey(handle(), nullptr, login.key.get());
    if (outcome != SSH_AUTH_SUCCESS && !login.password.empty()) {
        outcome = ssh_userauth_password(handle(), nullptr, login.password.c_str());
    }
    if (outcome == SSH_AUTH_DENIED || outcome == SSH_AUTH_PARTIAL) {
        throw AuthenticationError("the host refused the login of " + login.user);
    }
    if (outcome != SSH_AUTH_SUCCESS) fail();
}

Command::Command(Session session, const std::string& command)
    : session_(std::move(session)), channel_(ssh_channel_new(session_.handle()), ssh_channel_free) {
    const auto limit = session_.deadline();
    if (!channel_ || ssh_channel_open_session(channel_.get()) != SSH_OK ||
        ssh_channel_request_exec(channel_.get(), command.c_str()) != SSH_OK) {
        session_.fail();
    }
}

bool Command::await_output(std::string_view text, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (!read_more(deadline)) return false;
    }
    return true;
}

Command::Result Command::finish(std::string_view input, std::chrono::seconds timeout) {
    // Both fail if the command has already ended, and then its status tells the rest.
    ssh_channel_write(channel_.get(), input.data(), static_cast<std::uint32_t>(input.size()));
    ssh_channel_send_eof(channel_.get());
    const auto deadline = Clock::now() + timeout;
    while (read_more(deadline)) {
    }
    const auto limit = session_.deadline();
    return {ssh_channel_get_exit_status(channel_.get()), output_};
}

bool Command::read_more(Clock::time_point deadline) {
    constexpr int POLL_MILLISECONDS = 500;
    if (Clock::now() > deadline) throw Error("the command did not finish in time");
    if (output_.size() > MAX_OUTPUT) throw Error("the command wrote too much");
    std::array<char, 4096> buffer{};
    int size = ssh_channel_read_timeout(channel_.get(), buffer.data(), buffer.size(),
                                        /*is_stderr=*/0, POLL_MILLISECONDS);
    if (size <= 0) {
        size = ssh_channel_read_timeout(channel_.get(), buffer.data(), buffer.size(),
                                        /*is_stderr=*/1, 0);
    }
    if (size > 0) {
        output_.append(buffer.data(), static_cast<std::size_t>(size));
        return true;
    }
    if (ssh_channel_is_eof(channel_.get()) != 0) return false;
    if (size == SSH_ERROR || ssh_channel_is_closed(channel_.get()) != 0) session_.fail();
    return true;
}

}  // namespace toolkit::ssh
