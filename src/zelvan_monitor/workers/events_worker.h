#pragma once

// What the two workers share.

#include <functional>
#include <map>
#include <string>

#include "zelvan_client/messaging/workers.h"

namespace zelvan_monitor {

/// A handler for each type of notification that matters. A handler must bear being run again.
using EventHandlers = std::map<std::string, std::function<void(const zelvan_client::Event&)>>;

/// What tells one worker from the other.
struct WorkerKind {
    std::string name;
    std::string QUEUE_PREFIX;
    EventHandlers event_handlers;
};

/// The notification in a message's body; nothing when the body has none that is of interest.
std::optional<zelvan_client::Event> open_envelope(const zelvan_client::ServiceConfig& conf,
                                                  const toolkit::Json& body);

/// Connects to the broker and handles notifications until the process is asked to stop.
void run_worker(const WorkerKind& kind, zelvan_client::ServiceConfig conf);

}  // namespace zelvan_monitor
