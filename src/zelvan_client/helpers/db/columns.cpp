#include "zelvan_client/helpers/db/columns.h"

#include "toolkit/crypto.h"
#include "toolkit/encoding.h"
#include "toolkit/regex.h"
#include "toolkit/utf8.h"

namespace zelvan_client {
namespace {

namespace crypto = toolkit::crypto;
namespace utf8 = toolkit::utf8;

// The first character of a stored value tells its form.
constexpr auto PLAIN_FORM = "A";
constexpr auto DENSE_FORM = "B";

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t BYTES_PER_CODE_POINT = 3;

std::string pack(std::u32string_view code_points) {
    std::string bytes;
    for (const auto code_point : code_points) {
        for (const int shift : {16, 8, 0}) bytes += static_cast<char>(code_point >> shift);
    }
    return bytes;
}

std::optional<std::string> unpack(std::string_view bytes) {
    std::u32string code_points(bytes.size() / BYTES_PER_CODE_POINT, 0);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        auto& code_point = code_points[at / BYTES_PER_CODE_POINT];
        code_point = code_point << 8 | static_cast<unsigned char>(bytes[at]);
    }
    return utf8::encode(code_points);
}

std::optional<std::string> open_plain(std::string_view key, std::string_view digits) {
    return crypto::unseal(key, toolkit::from_base64(digits).value_or(""), PLAIN_FORM);
}

std::optional<std::string> open_dense(std::string_view key, std::string_view digits) {
    auto sealed = toolkit::from_base16384(digits).value_or("");
    const auto is_whole = [&] {
        return sealed.size() % BYTES_PER_CODE_POINT == crypto::SEAL_OVERHEAD % BYTES_PER_CODE_POINT;
    };
    if (!is_whole() && sealed.ends_with('\0')) sealed.pop_back();
    const auto packed = is_whole() ? crypto::unseal(key, sealed, DENSE_FORM) : std::nullopt;
    return packed ? unpack(*packed) : std::nullopt;
}

}  // namespace

std::string generate_encryption_key() {
    return toolkit::to_base64(crypto::random_bytes(KEY_BYTES)) + "=";
}

EncryptedText::EncryptedText(const Option& key)
    : key_(crypto::sha256(key.text())), key_name_(key.name()) {
    if (!toolkit::Regex(R"(^[\w+/-]{42}(?:[\w+/-]{2}|[\w+/-]=|==)$)").found_in(key.text())) {
        throw ConfigError("The option " + key_name_ + " must be 44 characters of base64.");
    }
}

std::string EncryptedText::encrypt(std::string_view plain) const {
    return PLAIN_FORM + toolkit::to_base64(crypto::seal(key_, plain, PLAIN_FORM));
}

std::string EncryptedText::decrypt(std::string_view stored) const {
    std::optional<std::string> plain;
    if (stored.starts_with(PLAIN_FORM)) plain = open_plain(key_, stored.substr(1));
    if (stored.starts_with(DENSE_FORM)) plain = open_dense(key_, stored.substr(1));
    if (!plain) {
        throw DecryptionError("A stored secret cannot be decrypted: " + key_name_ +
                              " is not the key it was written with, or the value was changed.");
    }
    return *plain;
}

EncryptedString::EncryptedString(const Option& key, std::size_t length)
    : EncryptedText(key), length_(length) {}

std::string EncryptedString::encrypt(std::string_view plain) const {
    auto stored = EncryptedText::encrypt(plain);
    if (const auto code_points = utf8::decode(plain); code_points && stored.size() > length_) {
        stored =
            DENSE_FORM + toolkit::to_base16384(crypto::seal(key_, pack(*code_points), DENSE_FORM));
    }
    if (utf8::length(stored) > length_) {
        throw std::invalid_argument("The secret does not fit its column.");
    }
    return stored;
}

}  // namespace zelvan_client
