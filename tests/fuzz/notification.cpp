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

/// What a parse keeps of the input is what a whole parse has on the same paths; elements of an
/// array on the way are not kept. Building part of what a whole parse builds, it takes any text
/// that a whole parse takes.
void keeps_what_a_whole_parse_has(std::string_view input) {
    static const std::vector<std::vector<std::string>> kept{
        {"event_type"}, {"payload", "instance_id"}, {"payload", "object", "name"}};
    toolkit::Json whole;
    try {
        whole = json::parse(input);
    } catch (const json::ParseError&) {
        return;
    }
    toolkit::Json part;
    try {
        part = json::parse(input, kept);
    } catch (const json::ParseError&) {
        require(false, "a parse that keeps less takes whatever a whole parse takes");
    }
    for (const auto& path : kept) {
        const toolkit::Json* in_whole = &whole;
        const toolkit::Json* in_part = &part;
        std::size_t depth = 0;
        for (; depth < path.size() && in_whole->is_object(); ++depth) {
            in_whole = &json::member(*in_whole, path[depth]);
            in_part = &json::member(*in_part, path[depth]);
        }
        const bool elements_dropped = depth < path.size() && in_whole->is_array();
        require(*in_part == (elements_dropped ? toolkit::Json::array() : *in_whole),
                "a parse keeps what lies on its paths");
    }
}

}  // namespace

/// The input serves both as a whole body and as the notification inside a sound one.
void fuzz(std::string_view input) {
    static const std::vector<std::vector<std::string>> body_members{{"oslo.message"}};
    may_refuse<json::ParseError>([&] { handle(json::parse(input, body_members)); });
    may_refuse<json::ParseError>([&] { handle({{"oslo.message", input}}); });
    keeps_what_a_whole_parse_has(input);
}
