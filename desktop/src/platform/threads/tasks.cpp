/*
 * Starts each task on its own detached pthread. The thread gets a heap copy of the task, and
 * run_task takes ownership of that copy and frees it when the task returns.
 */
#include "platform/threads/tasks.h"

#include <pthread.h>

#include <memory>
#include <string>

#include "base/fatal.h"
#include "base/text.h"

namespace brindal::platform {

namespace {

void* run_task(void* data) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
    return nullptr;
}

}  // namespace

void spawn_with_stack(std::function<void()> task, size_t stack_size) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A size of zero keeps the pthread default stack size.
    if (stack_size) pthread_attr_setstacksize(&attributes, stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* owned = new std::function<void()>(std::move(task));
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, run_task, owned);
    pthread_attr_destroy(&attributes);
    // On failure no thread took the copy, so it is deleted here before the fatal exit.
    if (error != 0) {
        delete owned;
        fatal("failed to spawn thread: " + text::os_error_text(error));
    }
}

void spawn(std::function<void()> task) {
    // A 2 MiB stack for every task started through spawn.
    spawn_with_stack(std::move(task), 2 * 1024 * 1024);
}

}  // namespace brindal::platform
