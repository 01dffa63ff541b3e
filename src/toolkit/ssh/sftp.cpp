#include "toolkit/ssh/sftp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <libssh/sftp.h>

#include <array>

#include "toolkit/raii.h"

namespace toolkit::ssh {
namespace {

constexpr mode_t FILE_MODE = 0644;
constexpr std::size_t BLOCK_SIZE = 32768;   // The most that every server must accept.
constexpr std::uint32_t MAX_ANSWER = 4096;  // A status is far shorter.

using File = Owned<sftp_file_struct, sftp_close>;
using Attributes = Owned<sftp_attributes_struct, sftp_attributes_free>;

/// The library leaves the status of an earlier refusal in place when the connection fails, and
/// "no such file" would then be believed a second time.
sftp_session cleared(const std::shared_ptr<sftp_session_struct>& sftp) {
    sftp->errnum = SSH_FX_OK;
    return sftp.get();
}

void put_u32(std::string& packet, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0}) packet.push_back(static_cast<char>(value >> shift));
}

std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const auto byte : bytes.substr(0, 4)) value = value << 8 | static_cast<std::uint8_t>(byte);
    return value;
}

/// An SFTP packet that sets FILE_MODE on the file that HANDLE names.
std::string mode_request(std::uint32_t id, ssh_string handle) {
    std::string body(1, static_cast<char>(SSH_FXP_FSETSTAT));
    put_u32(body, id);
    put_u32(body, static_cast<std::uint32_t>(ssh_string_len(handle)));
    body.append(ssh_string_get_char(handle), ssh_string_len(handle));
    put_u32(body, SSH_FILEXFER_ATTR_PERMISSIONS);
    put_u32(body, FILE_MODE);
    std::string packet;
    put_u32(packet, static_cast<std::uint32_t>(body.size()));
    return packet + body;
}

bool read_exactly(ssh_channel channel, std::string& into) {
    for (std::size_t done = 0; done < into.size();) {
        const auto wanted = static_cast<std::uint32_t>(into.size() - done);
        const int got = ssh_channel_read(channel, into.data() + done, wanted, 0);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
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

std::optional<std::string> Sftp::read(const std::string& path, std::size_t max_size) const {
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
        if (static_cast<std::size_t>(size) > max_size - content.size()) {
            throw FileError(fmt::format("the file is larger than the limit of {} bytes", max_size));
        }
        content.append(block.data(), static_cast<std::size_t>(size));
    }
    return content;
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

void Sftp::create(const std::string& path, std::string_view content) const {
    const auto limit = session_.deadline();
    // An exclusive create neither follows nor reuses a link that someone planted at the name.
    File file(sftp_open(cleared(sftp_), path.c_str(), O_WRONLY | O_CREAT | O_EXCL, FILE_MODE));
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
    set_mode(file.get());
    if (sftp_close(file.release()) != SSH_OK) fail();
}

/// The library has no request that changes the mode through a handle, and one by path would follow
/// a link put in the file's place meanwhile. Nothing else is in flight on the channel here, so the
/// answer read straight from it is this request's.
void Sftp::set_mode(sftp_file_struct* file) const {
    const auto id = ++sftp_->id_counter;
    const auto request = mode_request(id, file->handle);
    const auto size = static_cast<std::uint32_t>(request.size());
    if (ssh_channel_write(sftp_->channel, request.data(), size) != static_cast<int>(size)) fail();
    std::string length(4, '\0');
    if (!read_exactly(sftp_->channel, length)) fail();
    if (get_u32(length) > MAX_ANSWER) throw FileError("the host's answer is too long");
    std::string answer(get_u32(length), '\0');
    if (!read_exactly(sftp_->channel, answer)) fail();
    // A status is its type, the request's id and its code.
    if (answer.size() < 9 || answer[0] != static_cast<char>(SSH_FXP_STATUS) ||
        get_u32(answer.substr(1)) != id) {
        throw FileError("the host answered the change of mode out of turn");
    }
    if (const auto code = get_u32(answer.substr(5)); code != SSH_FX_OK) {
        throw FileError(fmt::format("the host refused to set the file's mode (status {})", code));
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
