#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "toolkit/sql/pool.h"

namespace toolkit::sql {

/// Mutual exclusion by name among all threads and processes that share a database. A process
/// holds all its locks on one connection outside the pool, so waiting for a lock or holding one
/// starves no query, and its locks end when it dies.
class NamedLocks {
public:
    /// Holds a lock until it is destroyed.
    class [[nodiscard]] Guard {
    public:
        /// Throws TimeoutError when the lock does not become free within `patience`.
        Guard(NamedLocks& locks, std::string_view name, std::chrono::milliseconds patience);
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        NamedLocks& locks_;
        std::int64_t key_;
    };

    explicit NamedLocks(Connector connector);

private:
    using Deadline = std::chrono::system_clock::time_point;

    // The database tells only connections apart, so the threads first settle it among themselves.
    void claim(std::int64_t key, Deadline deadline);
    void give_up_claim(std::int64_t key);

    void lock_in_database(std::int64_t key, Deadline deadline);
    void unlock_in_database(std::int64_t key) noexcept;

    std::mutex claims_mutex_;
    std::condition_variable claim_ended_;
    std::set<std::int64_t> claimed_;

    /// Of one connection, which is kept for as long as it works.
    Pool connection_;
};

}  // namespace toolkit::sql
