#include "toolkit/sql/pool.h"

#include <fmt/format.h>

#include "toolkit/os/blocking.h"

namespace toolkit::sql {

Pool::Pool(Connector connector, PoolSettings settings)
    : connector_(std::move(connector)), settings_(settings) {}

Pool::Lease Pool::acquire() {
    auto entry = take_turn();
    if (!is_fit(entry)) {
        entry.connection.reset();
        try {
            entry = {connector_(), Clock::now()};
        } catch (...) {
            end_turn({});
            throw;
        }
    }
    return {entry.connection.release(), Return{this, entry.opened}};
}

void Pool::Return::operator()(Connection* connection) const {
    Entry entry{std::unique_ptr<Connection>(connection), opened};
    pool->end_turn(std::move(entry));
}

Pool::Entry Pool::take_turn() {
    const auto has_room = [&] {
        return settings_.overflow < 0 || lent_ < settings_.size + settings_.overflow;
    };
    std::unique_lock lock(mutex_);
    if (!has_room()) about_to_block();
    ++waiting_;
    const bool free = turn_ended_.wait_for(lock, settings_.timeout, has_room);
    --waiting_;
    if (!free) {
        throw TimeoutError(fmt::format("No database connection became free within {} seconds.",
                                       settings_.timeout.count()));
    }
    ++lent_;
    if (idle_.empty()) return {};
    auto entry = std::move(idle_.back());
    idle_.pop_back();
    return entry;
}

void Pool::end_turn(Entry entry) {
    std::vector<Entry> dropped;  // Closed after the mutex is released.
    const bool usable = entry.connection && entry.connection->is_usable();
    const std::scoped_lock lock(mutex_);
    --lent_;
    if (!usable) {
        // What broke this one has probably broken the others too, perhaps without a sign.
        dropped.swap(idle_);
    } else if (std::ssize(idle_) < settings_.size + waiting_) {
        idle_.push_back(std::move(entry));
    }
    turn_ended_.notify_one();
}

bool Pool::is_fit(const Entry& entry) const {
    if (!entry.connection) return false;
    const bool too_old =
        settings_.recycle.count() >= 0 && Clock::now() - entry.opened > settings_.recycle;
    return !too_old && entry.connection->is_usable();
}

}  // namespace toolkit::sql
