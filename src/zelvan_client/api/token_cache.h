#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zelvan_client/os_clients/token.h"

namespace zelvan_client {

/// Remembers good tokens, by digest, for at most five minutes and never past their expiry. When
/// it is full the oldest entry goes. Any thread may use it. Times are in UTC.
class TokenCache {
public:
    explicit TokenCache(std::size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const Identity> find(std::string_view token, toolkit::DateTime now);
    void store(std::string_view token, std::shared_ptr<const Identity> identity,
               toolkit::DateTime now);

private:
    struct Entry {
        std::string digest;
        std::shared_ptr<const Identity> identity;
        toolkit::DateTime valid_until;
    };

    void erase(const std::string& digest);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> by_age_;
    std::unordered_map<std::string, std::list<Entry>::iterator> by_digest_;
};

}  // namespace zelvan_client
