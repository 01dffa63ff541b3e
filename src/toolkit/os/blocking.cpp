#include "toolkit/os/blocking.h"

#include <utility>

#include "toolkit/raii.h"

namespace toolkit {
namespace {

thread_local const std::function<void()>* listener = nullptr;

}  // namespace

void about_to_block() {
    if (const auto* on_block = std::exchange(listener, nullptr)) (*on_block)();
}

void notice_blocking(const std::function<void()>& work, const std::function<void()>& on_block) {
    listener = &on_block;
    const OnExit forget([] { listener = nullptr; });
    work();
}

}  // namespace toolkit
