#include "toolkit/http/growing_pool.h"

#include <system_error>

#include "toolkit/raii.h"

namespace toolkit::http {

GrowingPool::GrowingPool(int min_threads, int max_threads, std::function<void()> step)
    : min_threads_(min_threads), max_threads_(max_threads), step_(std::move(step)) {
    if (!ensure_threads(min_threads)) throw std::runtime_error("Cannot start threads.");
}

GrowingPool::~GrowingPool() {
    std::list<Worker> workers;  // Joined after the mutex is released.
    const std::scoped_lock lock(mutex_);
    workers.swap(workers_);
    for (auto& worker : workers) worker.thread.request_stop();
}

bool GrowingPool::run_blocking(const std::function<void()>& work) {
    const int busy = ++busy_;
    const OnExit done([&] { --busy_; });
    if (busy > peak_busy_) peak_busy_ = busy;  // A lost update only makes the pool shrink sooner.
    if (busy >= threads_ && !ensure_threads(busy + 1)) return false;
    work();
    return true;
}

void GrowingPool::shrink() {
    const std::scoped_lock lock(mutex_);
    workers_.remove_if([](const Worker& worker) { return worker.finished.load(); });
    surplus_ = threads_ - peak_busy_.exchange(busy_) - min_threads_;
}

bool GrowingPool::ensure_threads(int wanted) {
    const std::scoped_lock lock(mutex_);
    for (; threads_ < wanted; ++threads_) {
        if (threads_ == max_threads_) return false;
        auto& worker = workers_.emplace_back();
        try {
            worker.thread = std::jthread([this, &worker](const std::stop_token& stop) {
                while (!stop.stop_requested() && !may_retire()) step_();
                worker.finished = true;
            });
        } catch (const std::system_error&) {
            workers_.pop_back();
            return false;
        }
    }
    return true;
}

bool GrowingPool::may_retire() {
    if (surplus_ <= 0) return false;
    const std::scoped_lock lock(mutex_);
    if (surplus_-- <= 0) return false;
    // Leave first and look then: either this thread sees the one that just became busy, or that
    // one sees that this thread has left.
    --threads_;
    if (busy_ + min_threads_ <= threads_) return true;
    ++threads_;
    return false;
}

}  // namespace toolkit::http
