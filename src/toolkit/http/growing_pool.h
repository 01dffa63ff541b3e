#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace toolkit::http {

/// Threads that all repeat one step, and of which one is always free: when the last free thread
/// starts on work that may block, another is added.
class GrowingPool {
public:
    /// `step` waits briefly for a piece of work and does it.
    GrowingPool(int min_threads, int max_threads, std::function<void()> step);
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    /// Waits for the steps under way.
    ~GrowingPool();

    /// For use inside a step: runs `work`, which may block. Returns false without running it when
    /// no other thread is free and none can be added.
    bool run_blocking(const std::function<void()>& work);

    /// Lets the threads go that were not needed since the last call.
    void shrink();

private:
    struct Worker {
        std::atomic<bool> finished = false;
        std::jthread thread;
    };

    bool ensure_threads(int wanted);
    bool may_retire();

    const int min_threads_;
    const int max_threads_;
    const std::function<void()> step_;

    std::atomic<int> threads_ = 0;
    std::atomic<int> busy_ = 0;
    std::atomic<int> peak_busy_ = 0;
    std::atomic<int> surplus_ = 0;

    std::mutex mutex_;  ///< Guards `workers_` and every change of `threads_`.
    std::list<Worker> workers_;
};

}  // namespace toolkit::http
