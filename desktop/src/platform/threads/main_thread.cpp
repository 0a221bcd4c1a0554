/*
 * Records which thread is the GUI thread and hands tasks to it through the GLib main loop's idle
 * queue. A flag that the application sets when its loop starts and ends decides whether tasks are
 * still taken.
 */
#include "platform/threads/main_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace brindal::platform {

namespace {
std::atomic<std::thread::id> g_main_thread{};
std::atomic<bool> g_accepting{false};

gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    // A task queued while the loop was accepting but fired after it closed is skipped. free_posted
    // still deletes it, which breaks any promise it captured.
    if (g_accepting.load()) (*task)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}
}  // namespace

bool is_main_thread() {
    return g_main_thread.load() == std::this_thread::get_id();
}

void set_main_thread() {
    g_main_thread.store(std::this_thread::get_id());
}

void set_loop_accepting(bool accepting) {
    g_accepting.store(accepting);
}

Result<void> post(std::function<void()> task) {
    if (is_main_thread()) {
        // Runs inline, so a caller on the GUI thread never waits on its own loop.
        task();
        return success();
    }
    if (!g_accepting.load()) return make_error("the event loop no longer takes tasks");
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
    return success();
}

}  // namespace brindal::platform
