#pragma once

// What all services of the platform agree on.

#include <filesystem>
#include <string>

#include "zelvan_client/config.h"

namespace zelvan_client {

/// Where the platform's services publish their notifications.
inline constexpr auto EXCHANGE_NAME = "zelvan";
inline constexpr auto TOPIC = "notifications";

/// $ZELVAN_CONFIG_DIR, or /etc/zelvan.
std::filesystem::path config_directory();

/// The result holds the broker's password.
std::string get_rabbit_broker_url(const Config& conf, const std::string& vhost);

}  // namespace zelvan_client
