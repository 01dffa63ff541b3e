#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace toolkit {

/// A regular expression in RE2's syntax. It matches in linear time, so it is safe on outside
/// text, and may be used by several threads at once. Results point into the text searched.
class Regex {
public:
    enum class Unit { CodePoint, Byte };

    /// Throws std::invalid_argument for a malformed pattern.
    explicit Regex(std::string_view pattern, Unit unit = Unit::CodePoint);

    bool found_in(std::string_view text) const;

    /// The first match: its whole text, then each group. Empty when nothing matches.
    std::vector<std::string_view> search(std::string_view text) const;

    /// Group 1 of the first match.
    std::optional<std::string_view> capture(std::string_view text) const;

    /// Group 1 of every match, from left to right. The pattern must not match the empty text.
    std::vector<std::string_view> capture_all(std::string_view text) const;

private:
    std::shared_ptr<const re2::RE2> compiled_;
};

}  // namespace toolkit
