#include "toolkit/ssh/session.h"

#include <libssh/libssh.h>

#include "toolkit/os/blocking.h"
#include "toolkit/os/timers.h"

namespace toolkit::ssh {
namespace {

constexpr auto SYSTEM_KNOWN_HOSTS = "/etc/ssh/ssh_known_hosts";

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

void Session::connect(const Login& login) const {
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

}  // namespace toolkit::ssh
