#include "zelvan_client/messaging/event.h"

namespace zelvan_client {

using toolkit::Json;

Event Event::parse(Json notification) {
    const auto& type = toolkit::json::member(notification, "event_type");
    if (!type.is_string()) throw MalformedMessage("The notification has no event_type.");
    return {.type = type, .payload = std::move(notification["payload"])};
}

std::string Event::payload_text(const std::string& path) const {
    try {
        return payload.at(Json::json_pointer(path));
    } catch (const Json::exception&) {
        throw MalformedMessage("The payload of " + type + " has no text at " + path + ".");
    }
}

}  // namespace zelvan_client
