#include "toolkit/regex.h"

#include <re2/re2.h>

#include <stdexcept>

#include "toolkit/lists.h"

namespace toolkit {

Regex::Regex(std::string_view pattern, Unit unit) {
    RE2::Options options(RE2::Quiet);
    if (unit == Unit::Byte) options.set_encoding(RE2::Options::EncodingLatin1);
    compiled_ = std::make_shared<RE2>(pattern, options);
    if (!compiled_->ok()) throw std::invalid_argument("Bad pattern: " + compiled_->error());
}

bool Regex::found_in(std::string_view text) const {
    return RE2::PartialMatch(text, *compiled_);
}

std::vector<std::string_view> Regex::search(std::string_view text) const {
    const int count = 1 + compiled_->NumberOfCapturingGroups();
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
    if (!compiled_->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(), count)) return {};
    return collect(groups, [](auto group) { return std::string_view(group.data(), group.size()); });
}

std::optional<std::string_view> Regex::capture(std::string_view text) const {
    const auto groups = search(text);
    if (groups.empty()) return std::nullopt;
    return groups.at(1);
}

std::vector<std::string_view> Regex::capture_all(std::string_view text) const {
    std::vector<std::string_view> captures;
    re2::StringPiece rest(text);
    for (re2::StringPiece group; RE2::FindAndConsume(&rest, *compiled_, &group);) {
        captures.emplace_back(group.data(), group.size());
    }
    return captures;
}

}  // namespace toolkit
