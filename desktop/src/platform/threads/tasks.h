// The task runtime: every task runs on a detached thread of its own, so a
// task that waits on a dialog never starves another. Any thread.
#pragma once

#include <functional>

namespace brindal::platform {

// Starts `task` on a new detached thread; a thread that cannot be started
// is fatal ("failed to spawn thread").
void spawn(std::function<void()> task);
// The same with an explicit stack size in bytes.
void spawn_with_stack(std::function<void()> task, size_t stack_size);

}  // namespace brindal::platform
