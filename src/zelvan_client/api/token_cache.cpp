#include "zelvan_client/api/token_cache.h"

#include "toolkit/crypto.h"

namespace zelvan_client {
namespace {

constexpr std::chrono::seconds MAX_AGE{300};

}  // namespace

std::shared_ptr<const Identity> TokenCache::find(std::string_view token, toolkit::DateTime now) {
    const auto digest = toolkit::crypto::sha256(token);
    const std::scoped_lock lock(mutex_);
    const auto found = by_digest_.find(digest);
    if (found == by_digest_.end() || now >= found->second->valid_until) return nullptr;
    return found->second->identity;
}

void TokenCache::store(std::string_view token, std::shared_ptr<const Identity> identity,
                       toolkit::DateTime now) {
    const auto digest = toolkit::crypto::sha256(token);
    const auto valid_until = std::min(now + MAX_AGE, identity->expires_at);
    const std::scoped_lock lock(mutex_);
    erase(digest);
    by_digest_[digest] = by_age_.insert(by_age_.end(), {digest, std::move(identity), valid_until});
    if (by_age_.size() > capacity_) erase(by_age_.front().digest);
}

void TokenCache::erase(const std::string& digest) {
    if (const auto node = by_digest_.extract(digest)) by_age_.erase(node.mapped());
}

}  // namespace zelvan_client
