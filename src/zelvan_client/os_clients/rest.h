#pragma once

// The conventions that the OpenStack APIs share.

#include <string>
#include <string_view>

#include "toolkit/http/message.h"
#include "toolkit/json/json.h"
#include "zelvan_client/os_clients/exceptions.h"

namespace zelvan_client::rest {

/// One exchange under a time-out, with `token` if it is not empty. Throws ConnectFailure, naming
/// `service`, when no answer arrives.
toolkit::http::Response send(std::string_view service, toolkit::http::Request request,
                             const std::string& token);

/// "SERVICE answered STATUS: MESSAGE", with the message of an OpenStack error body.
std::string describe(std::string_view service, const toolkit::http::Response& response);

/// Unless the status is 2xx, throws NotFound for 404 and ClientException for the others.
void require_success(std::string_view service, const toolkit::http::Response& response);

/// The JSON body of a successful answer. Any other body is a ClientException.
toolkit::Json read_json(std::string_view service, const toolkit::http::Response& response);

/// Only what the caller reads of an answer that may hold much else, as `json::parse` with `kept`
/// builds it.
toolkit::Json read_json(std::string_view service, const toolkit::http::Response& response,
                        toolkit::json::Paths kept);

/// `name` as exactly one segment of a path. No resource can be called "", "." or "..": those
/// would address another one, and are NotFound.
std::string segment(std::string_view name);

/// As `segment`, for an id. What cannot be an id at all is NotFound without a request.
std::string id_segment(std::string_view id);

/// Throws NotFound unless `resource` has exactly this id: the services answer many other
/// spellings, and some words, with 200.
void require_id(std::string_view service, const toolkit::Json& resource, std::string_view id);

}  // namespace zelvan_client::rest
