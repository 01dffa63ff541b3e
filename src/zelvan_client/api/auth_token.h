#pragma once

#include "zelvan_client/api/request.h"
#include "zelvan_client/config.h"

namespace zelvan_client {

/// The middleware that passes on only requests whose X-Auth-Token Keystone accepts, and sets their
/// `identity`. No other header counts. It answers 401, or 503 when Keystone cannot be asked.
/// Making it reads the option KEYSTONE and opens no connection.
Handler auth_token(Handler app, const Config& conf);

}  // namespace zelvan_client
