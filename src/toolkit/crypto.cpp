#include "toolkit/crypto.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <random>
#include <stdexcept>

#include "toolkit/raii.h"

namespace toolkit::crypto {
namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = SEAL_OVERHEAD - NONCE_SIZE;

using Cipher = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Digest = Owned<EVP_MD, EVP_MD_free>;
enum class Direction { Decrypt = 0, Encrypt = 1 };

void check(int status) {
    if (status != 1) throw std::runtime_error("A cryptographic operation failed.");
}

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* writable_bytes(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

std::string digest(const Digest& algorithm, std::string_view data) {
    std::string result(EVP_MAX_MD_SIZE, '\0');
    unsigned size = 0;
    check(EVP_Digest(data.data(), data.size(), writable_bytes(result), &size, algorithm.get(),
                     nullptr));
    result.resize(size);
    return result;
}

Cipher start_cipher(Direction direction, std::string_view key, std::string_view nonce,
                    std::string_view context) {
    if (key.size() != KEY_SIZE) throw std::invalid_argument("A key must have 32 bytes.");
    Cipher cipher(EVP_CIPHER_CTX_new());
    check(EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce),
                            static_cast<int>(direction)));
    int size = 0;
    check(EVP_CipherUpdate(cipher.get(), nullptr, &size, bytes(context),
                           static_cast<int>(context.size())));
    return cipher;
}

/// Gives nothing when the tag does not match.
std::optional<std::string> run_cipher(const Cipher& cipher, std::string_view input) {
    std::string output(input.size(), '\0');
    int size = 0;
    check(EVP_CipherUpdate(cipher.get(), writable_bytes(output), &size, bytes(input),
                           static_cast<int>(input.size())));
    if (EVP_CipherFinal_ex(cipher.get(), writable_bytes(output), &size) != 1) return std::nullopt;
    return output;
}

}  // namespace

std::string md5(std::string_view data) {
    return digest(Digest(EVP_MD_fetch(nullptr, "MD5", nullptr)), data);
}

std::string sha256(std::string_view data) {
    static const Digest algorithm(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return digest(algorithm, data);
}

std::string random_bytes(std::size_t count) {
    std::string result(count, '\0');
    check(RAND_bytes(writable_bytes(result), static_cast<int>(count)));
    return result;
}

std::string random_uuid() {
    thread_local auto generator = [] {
        const auto entropy = random_bytes(KEY_SIZE);
        std::seed_seq seed(entropy.begin(), entropy.end());
        return std::mt19937_64(seed);
    }();
    const auto high = generator();
    const auto low = generator();
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xffff,
                       high & 0xfff, 0x8000 | (low >> 50), low & 0xffff'ffff'ffff);
}

std::string seal(std::string_view key, std::string_view plain, std::string_view context) {
    const auto nonce = random_bytes(NONCE_SIZE);
    const auto cipher = start_cipher(Direction::Encrypt, key, nonce, context);
    const auto encrypted = run_cipher(cipher, plain).value();
    std::string tag(TAG_SIZE, '\0');
    check(EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag.data()));
    return nonce + tag + encrypted;
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed,
                                  std::string_view context) {
    if (sealed.size() < SEAL_OVERHEAD) return std::nullopt;
    const auto cipher =
        start_cipher(Direction::Decrypt, key, sealed.substr(0, NONCE_SIZE), context);
    std::string tag(sealed.substr(NONCE_SIZE, TAG_SIZE));
    check(EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()));
    return run_cipher(cipher, sealed.substr(SEAL_OVERHEAD));
}

}  // namespace toolkit::crypto
