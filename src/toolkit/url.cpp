#include "toolkit/url.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "toolkit/regex.h"

namespace toolkit {
namespace {

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (is_unreserved(c)) {
            result += c;
        } else {
            result += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return result;
}

std::string percent_decode(std::string_view text) {
    std::string result;
    while (!text.empty()) {
        unsigned char byte = 0;
        const bool escaped = text.size() >= 3 && text[0] == '%' &&
                             std::from_chars(&text[1], &text[1] + 2, byte, 16).ptr == &text[1] + 2;
        result += escaped ? static_cast<char>(byte) : text[0];
        text.remove_prefix(escaped ? 3 : 1);
    }
    return result;
}

std::string mask_credentials(std::string_view text, std::string_view mask) {
    // Up to the last "@" of the word, since people leave "/" and "@" in passwords unescaped.
    static const Regex credentials(R"(://(\S*)@)", Regex::Unit::Byte);
    std::string result;
    const auto* copied = text.begin();
    for (const auto secret : credentials.capture_all(text)) {
        result.append(copied, secret.begin()).append(mask);
        copied = secret.end();
    }
    return result.append(copied, text.end());
}

Url Url::parse(std::string_view text) {
    static const Regex form(
        R"(^(\w+)://(?:([^:/@]*)(?::([^/@]*))?@)?(\[[^\]]*\]|[^:/@]*)(?::(\d{1,5}))?(?:/(.*))?$)");
    const auto groups = form.search(text);
    if (groups.empty()) throw std::invalid_argument("Malformed URL.");
    auto host = groups[4];
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    return {.scheme = std::string(groups[1]),
            .user = percent_decode(groups[2]),
            .password = percent_decode(groups[3]),
            .host = percent_decode(host),
            .port = std::string(groups[5]),
            .path = percent_decode(groups[6])};
}

std::string Url::to_text() const {
    const auto credentials =
        user.empty() ? "" : percent_encode(user) + ":" + percent_encode(password) + "@";
    return fmt::format("{}://{}{}{}{}/{}", scheme, credentials, percent_encode(host),
                       port.empty() ? "" : ":", port, percent_encode(path));
}

}  // namespace toolkit
