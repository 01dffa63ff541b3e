#include "toolkit/http/growing_pool.h"

#include <sched.h>

#include <algorithm>
#include <utility>

#include "toolkit/os/blocking.h"
#include "toolkit/raii.h"

namespace toolkit::http {
namespace {

/// At least two, so that one long computation does not stop all else.
int usable_cores() {
    cpu_set_t cores{};
    sched_getaffinity(0, sizeof cores, &cores);
    return std::max(2, CPU_COUNT(&cores));
}

}  // namespace

GrowingPool::GrowingPool(int max_blocked, std::function<void()> step)
    : cores_(usable_cores()), max_blocked_(max_blocked), step_(std::move(step)) {
    const std::scoped_lock lock(mutex_);
    add_missing_threads();
}

GrowingPool::~GrowingPool() {
    std::list<Worker> workers;  // Joined after the mutex is released.
    const std::scoped_lock lock(mutex_);
    workers.swap(workers_);
    for (auto& worker : workers) worker.thread.request_stop();
}

bool GrowingPool::run(const std::function<void()>& work) {
    if (blocked_ >= max_blocked_) return false;
    bool has_blocked = false;
    const OnExit done([&] {
        if (has_blocked) --blocked_;
    });
    notice_blocking(work, [&] {
        const std::scoped_lock lock(mutex_);
        has_blocked = true;
        peak_blocked_ = std::max(peak_blocked_, ++blocked_);
        wanted_ = std::max(wanted_, cores_ + peak_blocked_);
        add_missing_threads();
    });
    return true;
}

void GrowingPool::shrink() {
    const std::scoped_lock lock(mutex_);
    workers_.remove_if([](const Worker& worker) { return worker.finished.load(); });
    wanted_ = cores_ + std::exchange(peak_blocked_, blocked_);
    has_surplus_ = threads_ > wanted_;
}

void GrowingPool::add_missing_threads() {
    for (; threads_ < wanted_; ++threads_) {
        // Should the thread fail to start, the work that asked for it fails before it blocks.
        std::list<Worker> started(1);
        started.front().thread =
            std::jthread([this, &worker = started.front()](const std::stop_token& stop) {
                while (!stop.stop_requested() && !may_retire()) step_();
                worker.finished = true;
            });
        workers_.splice(workers_.end(), started);
    }
}

bool GrowingPool::may_retire() {
    if (!has_surplus_) return false;
    const std::scoped_lock lock(mutex_);
    has_surplus_ = threads_ > wanted_;
    if (has_surplus_) --threads_;
    return has_surplus_;
}

}  // namespace toolkit::http
