#pragma once

// The platform's log filters and its file handler.

#include <filesystem>
#include <memory>

#include "toolkit/log/config.h"
#include "toolkit/os/files.h"

namespace zelvan_client {

/// Drops the tracebacks of records unless they are to be shown.
struct FilterWithExceptions {
    bool show_traceback;

    void operator()(toolkit::log::Record& record) const {
        if (!show_traceback) record.traceback = {};
    }
};

/// Gives each record the `request_info` of the request that its thread is serving.
struct RequestFilter {
    void operator()(toolkit::log::Record& record) const { add_request_info(record); }
};

/// Appends records to a file. Each is a single write, so threads and processes may share the
/// file, and a full disk loses records instead of failing the program.
class SafeFileHandler {
public:
    /// Throws std::system_error when the file cannot be opened.
    explicit SafeFileHandler(const std::filesystem::path& filename);

    void operator()(const toolkit::log::Record& record, std::string_view text) const;

private:
    std::shared_ptr<const toolkit::Descriptor> file_;
};

}  // namespace zelvan_client
