#include "fuzz.h"
#include "zelvan_monitor/workers/events_worker.h"

using namespace zelvan_monitor;
namespace json = toolkit::json;

namespace {

void handle(const toolkit::Json& body) {
    may_refuse<zelvan_client::MalformedMessage>([&] {
        const auto event = open_envelope({.parser = zelvan_client::Event::parse,
                                          .message_key = "oslo.message",
                                          .notification_members = {{"event_type"},
                                                                   {"payload", "instance_id"},
                                                                   {"payload", "object", "name"}}},
                                         body);
        if (event)
            event->payload_text(event->type.starts_with("compute") ? "/instance_id"
                                                                   : "/object/name");
    });
}

}  // namespace

/// The input serves both as a whole body and as the notification inside a sound one.
void fuzz(std::string_view input) {
    static const std::vector<std::vector<std::string>> body_members{{"oslo.message"}};
    may_refuse<json::ParseError>([&] { handle(json::parse(input, body_members)); });
    may_refuse<json::ParseError>([&] { handle({{"oslo.message", input}}); });
}
