#pragma once

// Digests, random values and authenticated encryption. Byte strings are held in std::string.

#include <optional>
#include <string>
#include <string_view>

namespace toolkit::crypto {

std::string md5(std::string_view data);
std::string sha256(std::string_view data);

std::string random_bytes(std::size_t count);

/// A random UUID in its canonical form. It tells things apart; it is not fit to be a secret.
std::string random_uuid();

/// How much longer `seal` makes its input: a nonce and a tag.
inline constexpr std::size_t SEAL_OVERHEAD = 28;

/// Encrypts with AES-256-GCM under a key of 32 bytes. `context` is authenticated, not stored.
std::string seal(std::string_view key, std::string_view plain, std::string_view context);

/// Undoes `seal`. Gives nothing when the key or the context differs or a byte was changed.
std::optional<std::string> unseal(std::string_view key, std::string_view sealed,
                                  std::string_view context);

}  // namespace toolkit::crypto
