#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/ssh/session.h"

struct sftp_session_struct;
struct sftp_file_struct;

namespace toolkit::ssh {

/// The host refused a file operation, although the session itself is sound.
struct FileError : Error {
    using Error::Error;
};

/// The files of an SSH host. Each operation ends within STEP_TIMEOUT. Only "no such file" counts
/// as absence; every other refusal is a FileError.
class Sftp {
public:
    explicit Sftp(Session session);

    bool exists(const std::string& path) const;

    /// Nothing when the file is absent. Holds at most `max_size` bytes: anything longer, such as a
    /// device that a link at PATH leads to, is a FileError.
    std::optional<std::string> read(const std::string& path, std::size_t max_size) const;

    /// Creates PATH with mode 0644 and writes it. Anything already at PATH, such as a link, is a
    /// FileError, never followed.
    void create(const std::string& path, std::string_view content) const;

    /// An absent file is no error.
    void remove(const std::string& path) const;

    /// The names in a directory, in the host's order.
    std::vector<std::string> list(const std::string& directory) const;

private:
    /// Sets mode 0644 through the open handle.
    void set_mode(sftp_file_struct* file) const;

    /// After a failed call: returns if the file was absent and throws otherwise.
    void tolerate_absence() const;
    [[noreturn]] void fail() const;

    Session session_;
    std::shared_ptr<sftp_session_struct> sftp_;
};

}  // namespace toolkit::ssh
