#pragma once

#include <string_view>

namespace toolkit::log {

/// NotSet lets every record through.
enum class Level { NotSet = 0, Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

/// Reads a level's name, in any letter case, also WARN, FATAL and NOTSET, or any number. Throws
/// std::invalid_argument.
Level parse_level(std::string_view text);

/// The name, in capitals, of the highest standard level that `level` reaches.
std::string_view level_name(Level level);

}  // namespace toolkit::log
