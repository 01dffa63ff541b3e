#pragma once

#include <string>
#include <string_view>

namespace toolkit {

/// Escapes every byte but the letters, the digits and "-._~".
std::string percent_encode(std::string_view text);

/// Undoes the escapes. A "%" that starts no escape stands for itself.
std::string percent_decode(std::string_view text);

/// Replaces the user and password of every URL inside `text` by `mask`.
std::string mask_credentials(std::string_view text, std::string_view mask);

/// The address of a database, a broker or the like. The members hold unescaped text.
struct Url {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string port;  ///< Empty for the scheme's default.
    std::string path;  ///< Without the slash that ends the host.

    /// Throws std::invalid_argument, which does not quote the text: it may hold a password.
    static Url parse(std::string_view text);

    std::string to_text() const;
};

}  // namespace toolkit
