#include "zelvan_client/settings.h"

#include <cstdlib>

#include "toolkit/url.h"

namespace zelvan_client {

std::filesystem::path config_directory() {
    const char* directory = std::getenv("ZELVAN_CONFIG_DIR");
    return directory != nullptr && *directory != '\0' ? directory : "/etc/zelvan";
}

std::string get_rabbit_broker_url(const Config& conf, const std::string& vhost) {
    return toolkit::Url{.scheme = "amqp",
                        .user = conf.RABBIT["USER"].text(),
                        .password = conf.RABBIT["PASSWORD"].text(),
                        .host = conf.RABBIT["HOST"].text(),
                        .port = std::to_string(conf.RABBIT["PORT"].integer()),
                        .path = vhost}
        .to_text();
}

}  // namespace zelvan_client
