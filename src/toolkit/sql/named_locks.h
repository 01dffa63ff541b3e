#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "toolkit/sql/pool.h"

namespace toolkit::sql {

/// Mutual exclusion by name among all threads and processes that share a database. A process
/// holds all its locks on one connection outside the pool, so waiting for a lock or holding one
/// starves no query, and its locks end when it dies.
///
/// A server's locks also end with the connection: when the server restarts or fails over, or
/// someone ends the session. Whoever is about to act on what a lock protects asks its Guard first.
class NamedLocks {
public:
    /// Holds a lock until it is destroyed.
    class [[nodiscard]] Guard {
    public:
        /// Throws LockTimeoutError when the lock does not become free within `patience`.
        Guard(NamedLocks& locks, std::string_view name, std::chrono::milliseconds patience);
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        /// Returns if the database still holds the lock for this process. Otherwise logs an
        /// ERROR and throws LostLockError: the lock ended with its connection, or the database
        /// cannot be asked.
        void check() const;

    private:
        NamedLocks& locks_;
        std::string name_;
        std::int64_t key_;
        std::uint64_t connection_;  ///< The generation of the connection that took it.
    };

    explicit NamedLocks(Connector connector);

private:
    using Deadline = std::chrono::system_clock::time_point;

    // The database tells only connections apart, so the threads first settle it among themselves.
    void claim(std::int64_t key, Deadline deadline);
    void give_up_claim(std::int64_t key);

    /// Returns the generation of the connection that holds the lock.
    std::uint64_t lock_in_database(std::int64_t key, Deadline deadline);
    void unlock_in_database(std::int64_t key, std::uint64_t connection) noexcept;
    bool holds(std::int64_t key, std::uint64_t connection);

    std::mutex claims_mutex_;
    std::condition_variable claim_ended_;
    std::set<std::int64_t> claimed_;

    /// Counts the connections opened. It changes only while its new connection is lent, and the
    /// pool lends its one connection to one thread at a time, so a lease's holder reads its own.
    std::atomic<std::uint64_t> generation_ = 0;

    /// Of one connection, which is kept for as long as it works.
    Pool connection_;
};

}  // namespace toolkit::sql
