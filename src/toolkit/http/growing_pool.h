#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace toolkit::http {

/// Threads that all repeat one step. There is one for each core, and one more for each piece of
/// work that blocks, so waiting holds up nobody and computing does not multiply threads.
class GrowingPool {
public:
    /// `step` waits briefly for a piece of work and does it.
    GrowingPool(int max_blocked, std::function<void()> step);
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    /// Waits for the steps under way.
    ~GrowingPool();

    /// For use inside a step: runs `work`, which counts as blocked from its first
    /// `about_to_block` to its end. Returns false without running it when too many are blocked.
    bool run(const std::function<void()>& work);

    /// Lets the threads go that were not needed since the last call.
    void shrink();

private:
    struct Worker {
        std::atomic<bool> finished = false;
        std::jthread thread;
    };

    /// With the mutex held.
    void add_missing_threads();
    bool may_retire();

    const int cores_;
    const int max_blocked_;
    const std::function<void()> step_;

    std::atomic<int> blocked_ = 0;
    std::atomic<bool> has_surplus_ = false;

    std::mutex mutex_;
    std::list<Worker> workers_;
    int threads_ = 0;
    int peak_blocked_ = 0;  ///< Since the last `shrink`.
    int wanted_ = cores_;
};

}  // namespace toolkit::http
