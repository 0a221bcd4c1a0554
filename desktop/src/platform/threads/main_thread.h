// The one way onto the GUI thread. Any thread.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "base/result.h"

namespace brindal::platform {

bool is_main_thread();

// Runs `task` on the GUI thread: at once when called there, else queued on
// the event loop. Fails only when the event loop no longer takes tasks.
Result<void> post(std::function<void()> task);

// Runs `task` on the GUI thread and waits for its answer. Fails when the
// task cannot be delivered or is dropped unrun (the loop ended).
template <typename T>
Result<T> query(std::function<T()> task) {
    if (is_main_thread()) return task();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto posted = post([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
    if (!posted) return std::move(posted).take_error();
    promise.reset();  // only the queued task owns it now; dropping it unrun breaks the promise
    try {
        return future.get();
    } catch (const std::future_error&) {
        return make_error("the event loop ended before answering");
    }
}

// Marks the calling thread as the GUI thread and opens the loop for posts.
// Called by the application when its event loop starts and ends.
void set_main_thread();
void set_loop_accepting(bool accepting);

}  // namespace brindal::platform
