#include "toolkit/sql/named_locks.h"

#include <cstring>
#include <thread>

#include "toolkit/crypto.h"
#include "toolkit/log/logger.h"
#include "toolkit/os/blocking.h"

namespace toolkit::sql {
namespace {

constexpr log::Logger logger("toolkit.sql.named_locks");
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
constexpr auto STILL_LOCKED = "Timed out waiting for another change to finish.";

/// 56 bits of the name's digest.
std::int64_t key_of(std::string_view name) {
    std::int64_t key = 0;
    for (const char byte : crypto::sha256(name).substr(0, 7)) {
        key = key << 8 | static_cast<unsigned char>(byte);
    }
    return key;
}

}  // namespace

NamedLocks::Guard::Guard(NamedLocks& locks, std::string_view name,
                         std::chrono::milliseconds patience)
    : locks_(locks), name_(name), key_(key_of(name)) {
    about_to_block();
    const auto deadline = Deadline::clock::now() + patience;
    locks_.claim(key_, deadline);
    try {
        connection_ = locks_.lock_in_database(key_, deadline);
    } catch (...) {
        locks_.give_up_claim(key_);
        throw;
    }
}

NamedLocks::Guard::~Guard() {
    locks_.unlock_in_database(key_, connection_);
    locks_.give_up_claim(key_);
}

void NamedLocks::Guard::check() const {
    if (locks_.holds(key_, connection_)) return;
    logger.error(R"(The database no longer holds the lock "{}" for this process, or cannot tell.)",
                 name_);
    throw LostLockError(fmt::format(R"(The lock "{}" was lost while it was held.)", name_));
}

NamedLocks::NamedLocks(Connector connector)
    : connection_(
          [this, connector = std::move(connector)] {
              auto opened = connector();
              if (generation_++ > 0) {
                  logger.warning(
                      "The connection that holds the locks was opened anew; any lock taken on the "
                      "one before has ended.");
              }
              return opened;
          },
          {.timeout = CONNECT_TIMEOUT + STATEMENT_TIMEOUT}) {}

void NamedLocks::claim(std::int64_t key, Deadline deadline) {
    std::unique_lock lock(claims_mutex_);
    if (!claim_ended_.wait_until(lock, deadline, [&] { return !claimed_.contains(key); })) {
        throw LockTimeoutError(STILL_LOCKED);
    }
    claimed_.insert(key);
}

void NamedLocks::give_up_claim(std::int64_t key) {
    const std::scoped_lock lock(claims_mutex_);
    claimed_.erase(key);
    claim_ended_.notify_all();
}

std::uint64_t NamedLocks::lock_in_database(std::int64_t key, Deadline deadline) {
    while (true) {
        if (const auto connection = connection_.acquire(); connection->try_lock(key)) {
            return generation_;
        }
        if (Deadline::clock::now() > deadline) throw LockTimeoutError(STILL_LOCKED);
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void NamedLocks::unlock_in_database(std::int64_t key, std::uint64_t connection) noexcept {
    try {
        const auto current = connection_.acquire();
        // Only the connection that took a lock can end it.
        if (generation_ != connection) {
            logger.warning("A lock was lost while it was held: its connection was replaced.");
            return;
        }
        current->unlock(key);
    } catch (const std::exception& error) {
        // The connection is gone, and the lock with it.
        logger.warning("A lock was lost while it was held: {}", error.what());
    }
}

bool NamedLocks::holds(std::int64_t key, std::uint64_t connection) {
    try {
        const auto current = connection_.acquire();
        return generation_ == connection && current->holds_lock(key);
    } catch (const Error&) {
        return false;
    }
}

}  // namespace toolkit::sql
