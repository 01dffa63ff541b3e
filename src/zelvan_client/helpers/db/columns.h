#pragma once

// Column types that keep text encrypted and authenticated. docs/architecture.md has the format.

#include <stdexcept>
#include <string>
#include <string_view>

#include "zelvan_client/config.h"

namespace zelvan_client {

/// The key is wrong, or the stored value was changed.
struct DecryptionError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// A fresh key in the form that the column types take: 44 characters of base64.
std::string generate_encryption_key();

/// For a column of unbounded length.
class EncryptedText {
public:
    /// Reads the key now. Throws ConfigError unless it is 44 characters of base64.
    explicit EncryptedText(const Option& key);

    std::string encrypt(std::string_view plain) const;
    std::string decrypt(std::string_view stored) const;

protected:
    std::string key_;
    std::string key_name_;
};

/// For a column of `length` characters; 255 of them hold any text of 128.
class EncryptedString : private EncryptedText {
public:
    EncryptedString(const Option& key, std::size_t length);

    /// Throws std::invalid_argument when the text is not UTF-8 or does not fit.
    std::string encrypt(std::string_view plain) const;
    using EncryptedText::decrypt;

private:
    std::size_t length_;
};

}  // namespace zelvan_client
