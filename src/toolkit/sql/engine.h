#pragma once

#include <chrono>
#include <string_view>

#include "toolkit/sql/named_locks.h"
#include "toolkit/sql/pool.h"

namespace toolkit::sql {

/// One database, for all threads. Making an engine opens no connection.
class Engine {
public:
    /// The URL's scheme is sqlite, mysql or postgresql; any other is an Error.
    explicit Engine(std::string_view url, PoolSettings settings = {});

    Pool::Lease connect() { return pool_.acquire(); }

    NamedLocks::Guard lock(std::string_view name, std::chrono::milliseconds patience) {
        return {locks_, name, patience};
    }

private:
    Pool pool_;
    NamedLocks locks_;
};

}  // namespace toolkit::sql
