#pragma once

// Errors of the table managers. None derives from another.

#include <stdexcept>
#include <string>

namespace zelvan_monitor {

/// A distinct error type for each tag, with an optional message.
template <class Tag>
struct CoreError : std::runtime_error {
    explicit CoreError(const std::string& message = "") : runtime_error(message) {}
};

using DatabaseError = CoreError<struct DatabaseTag>;
using NoResultFound = CoreError<struct NoResultTag>;
using MultipleResultsFound = CoreError<struct MultipleResultsTag>;
using HasRelatedError = CoreError<struct HasRelatedTag>;

/// A row is not valid. The text is meant for the user and has one line for each fault.
using ValueError = CoreError<struct ValueTag>;

}  // namespace zelvan_monitor
