#include "toolkit/ssh/sftp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <libssh/sftp.h>

#include <array>

#include "toolkit/raii.h"
#include "toolkit/ssh/command.h"
#include "toolkit/text.h"

namespace toolkit::ssh {
namespace {

constexpr mode_t FILE_MODE = 0644;
constexpr std::size_t BLOCK_SIZE = 32768;  // The most that every server must accept.

using File = Owned<sftp_file_struct, sftp_close>;
using Attributes = Owned<sftp_attributes_struct, sftp_attributes_free>;

/// The library leaves the status of an earlier refusal in place when the connection fails, and
/// "no such file" would then be believed a second time.
sftp_session cleared(const std::shared_ptr<sftp_session_struct>& sftp) {
    sftp->errnum = SSH_FX_OK;
    return sftp.get();
}

}  // namespace

Sftp::Sftp(Session session) : session_(std::move(session)) {
    const auto limit = session_.deadline();
    sftp_.reset(sftp_new(session_.handle()), sftp_free);
    if (!sftp_ || sftp_init(sftp_.get()) != SSH_OK) session_.fail();
}

bool Sftp::exists(const std::string& path) const {
    const auto limit = session_.deadline();
    if (Attributes(sftp_stat(cleared(sftp_), path.c_str()))) return true;
    tolerate_absence();
    return false;
}

std::optional<std::string> Sftp::read(const std::string& path) const {
    const auto limit = session_.deadline();
    const File file(sftp_open(cleared(sftp_), path.c_str(), O_RDONLY, 0));
    if (!file) {
        tolerate_absence();
        return std::nullopt;
    }
    std::string content;
    std::array<char, BLOCK_SIZE> block{};
    while (const auto size = sftp_read(file.get(), block.data(), block.size())) {
        if (size < 0) fail();
        content.append(block.data(), static_cast<std::size_t>(size));
    }
    return content;
}

void Sftp::replace(const std::string& path, std::string_view content) const {
    const auto temporary = path + ".tmp";
    write(temporary, content);
    // SFTP's own rename refuses to replace a file.
    const auto rename =
        fmt::format("exec mv -fT -- {} {}", shell_quote(temporary), shell_quote(path));
    const auto [status, output] = Command(session_, rename).finish();
    if (status != 0) throw FileError(fmt::format("cannot rename the file: {}", trim(output)));
}

void Sftp::remove(const std::string& path) const {
    const auto limit = session_.deadline();
    if (sftp_unlink(cleared(sftp_), path.c_str()) != SSH_OK) tolerate_absence();
}

std::vector<std::string> Sftp::list(const std::string& directory) const {
    const auto limit = session_.deadline();
    const Owned<sftp_dir_struct, sftp_closedir> listing(
        sftp_opendir(cleared(sftp_), directory.c_str()));
    if (!listing) fail();
    std::vector<std::string> names;
    while (const auto entry = Attributes(sftp_readdir(sftp_.get(), listing.get()))) {
        names.emplace_back(entry->name);
    }
    if (sftp_dir_eof(listing.get()) == 0) fail();
    return names;
}

void Sftp::write(const std::string& path, std::string_view content) const {
    const auto limit = session_.deadline();
    File file(sftp_open(cleared(sftp_), path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, FILE_MODE));
    if (!file) fail();
    while (!content.empty()) {
        const auto size =
            sftp_write(file.get(), content.data(), std::min(content.size(), BLOCK_SIZE));
        if (size <= 0) fail();
        content.remove_prefix(static_cast<std::size_t>(size));
    }
    const bool can_sync = sftp_extension_supported(sftp_.get(), "fsync@openssh.com", "1") != 0;
    if (can_sync && sftp_fsync(file.get()) != SSH_OK) fail();
    // The mode given at creation is subject to the host's umask.
    if (sftp_close(file.release()) != SSH_OK ||
        sftp_chmod(sftp_.get(), path.c_str(), FILE_MODE) != SSH_OK) {
        fail();
    }
}

void Sftp::tolerate_absence() const {
    if (sftp_get_error(sftp_.get()) != SSH_FX_NO_SUCH_FILE) fail();
}

void Sftp::fail() const {
    if (ssh_is_connected(session_.handle()) == 0) session_.fail();
    throw FileError(ssh_get_error(session_.handle()));
}

}  // namespace toolkit::ssh
