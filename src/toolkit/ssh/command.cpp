#include "toolkit/ssh/command.h"

#include <libssh/libssh.h>

#include <array>

namespace toolkit::ssh {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_OUTPUT = std::size_t{1} << 20;

}  // namespace

Command::Command(Session session, const std::string& command)
    : session_(std::move(session)), channel_(ssh_channel_new(session_.handle()), ssh_channel_free) {
    const auto limit = session_.deadline();
    if (!channel_ || ssh_channel_open_session(channel_.get()) != SSH_OK ||
        ssh_channel_request_exec(channel_.get(), command.c_str()) != SSH_OK) {
        session_.fail();
    }
}

bool Command::await_output(std::string_view text, std::chrono::seconds timeout, std::size_t from) {
    const auto deadline = Clock::now() + timeout;
    while (output_.size() < from || output_.find(text, from) == std::string::npos) {
        if (!read_more(deadline)) return false;
    }
    return true;
}

void Command::send(std::string_view input) {
    const auto limit = session_.deadline();
    ssh_channel_write(channel_.get(), input.data(), static_cast<std::uint32_t>(input.size()));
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
