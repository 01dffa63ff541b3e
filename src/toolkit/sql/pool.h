#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/sql/connection.h"

namespace toolkit::sql {

using Connector = std::function<std::unique_ptr<Connection>()>;

struct PoolSettings {
    std::int64_t size = 1;      ///< Connections kept open.
    std::int64_t overflow = 0;  ///< Further ones, closed when nobody waits. Negative: no limit.
    std::chrono::seconds recycle{-1};  ///< An older connection is replaced. Negative: never.
    std::chrono::duration<double> timeout{30};  ///< The longest wait for a free one.
};

/// Lends connections to any thread. Connections that broke, or that the server has closed, are
/// replaced, so the pool outlives a restart of the database.
class Pool {
public:
    using Clock = std::chrono::steady_clock;

    struct Return {
        Pool* pool;
        Clock::time_point opened;
        void operator()(Connection* connection) const;
    };

    /// Goes back to the pool, which must outlive it, when it is dropped.
    using Lease = std::unique_ptr<Connection, Return>;

    Pool(Connector connector, PoolSettings settings);

    /// Throws TimeoutError when none becomes free, and ConnectionError when none can be opened.
    Lease acquire();

private:
    struct Entry {
        std::unique_ptr<Connection> connection;
        Clock::time_point opened;
    };

    /// Waits for a turn and gives an idle connection, or an empty entry when there is none.
    Entry take_turn();
    void end_turn(Entry entry);
    bool is_fit(const Entry& entry) const;

    const Connector connector_;
    const PoolSettings settings_;

    std::mutex mutex_;
    std::condition_variable turn_ended_;
    std::vector<Entry> idle_;
    std::int64_t lent_ = 0;
    std::int64_t waiting_ = 0;
};

}  // namespace toolkit::sql
