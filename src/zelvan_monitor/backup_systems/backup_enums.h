#pragma once

// The codes that the backup tables store and the API speaks.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

namespace zelvan_monitor {

struct LevelsEnum {
    static constexpr std::int64_t INCREMENTAL = 0;
    static constexpr std::int64_t DIFFERENTIAL = 1;
    static constexpr std::int64_t FULL = 2;
    static constexpr std::array values{INCREMENTAL, DIFFERENTIAL, FULL};

    /// The levels as Bareos spells them.
    static inline const std::map<std::int64_t, std::string_view> value_map{
        {INCREMENTAL, "Incremental"}, {DIFFERENTIAL, "Differential"}, {FULL, "Full"}};
};

struct BackupSystemEnum {
    static constexpr std::int64_t BAREOS = 0;
    static constexpr std::array values{BAREOS};
};

}  // namespace zelvan_monitor
