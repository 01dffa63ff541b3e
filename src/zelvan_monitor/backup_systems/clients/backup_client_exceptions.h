#pragma once

#include <stdexcept>
#include <string>

namespace zelvan_monitor {

/// A failure of a backup system. Its text is shown to the caller of the API.
struct BackupSystemError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct UnsupportedBackupSystem : BackupSystemError {
    using BackupSystemError::BackupSystemError;
};

}  // namespace zelvan_monitor
