#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ssh/session.h"

struct ssh_channel_struct;

namespace toolkit::ssh {

/// A command that runs in the host's shell. Destroying it closes the command's streams.
class Command {
public:
    struct Result {
        int status;  ///< -1 when the command ended without one.
        std::string output;
    };

    /// Standard error is read together with standard output.
    Command(Session session, const std::string& command);

    /// Waits until the command has written `text` after the first `from` bytes of its output;
    /// false if it ends first.
    bool await_output(std::string_view text, std::chrono::seconds timeout, std::size_t from = 0);

    /// What the command has written so far.
    const std::string& output() const { return output_; }

    /// Gives the command more input, which stays open. A command that has ended is not told.
    void send(std::string_view input);

    /// Gives the command all its input and waits for its end. Running out of time is an Error
    /// that leaves the session usable.
    Result finish(std::string_view input = "", std::chrono::seconds timeout = STEP_TIMEOUT);

private:
    /// False at the end of the output.
    bool read_more(std::chrono::steady_clock::time_point deadline);

    Session session_;
    std::shared_ptr<ssh_channel_struct> channel_;
    std::string output_;
};

}  // namespace toolkit::ssh
