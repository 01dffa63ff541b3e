#pragma once

#include <stdexcept>
#include <string>

#include "toolkit/json/json.h"

namespace zelvan_client {

/// A message that no later try can handle. The text never quotes the message.
struct MalformedMessage : std::runtime_error {
    using runtime_error::runtime_error;
};

/// A notification from the bus.
struct Event {
    /// Throws MalformedMessage unless it is an object with a text under "event_type".
    static Event parse(toolkit::Json notification);

    /// The text at a path in the payload, such as "/object/name", or MalformedMessage.
    std::string payload_text(const std::string& path) const;

    std::string type;
    toolkit::Json payload;
};

}  // namespace zelvan_client
