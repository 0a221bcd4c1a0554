/*
 * Keeps the GTK loop turning on the test's main thread while a test waits for something.
 * spin_until polls a predicate between single non-blocking iterations of the default context.
 * run_off_gui_thread and run_command build on it, so blocking work on another thread can finish
 * even when it needs the loop to answer. make_app and make_window build an application record and
 * a window laid out as a vertical box holding a web view, registering the window in the app's
 * table under its mutex; destroy_window undoes both. type_into drives xdotool through run_command
 * and uses spin_until to wait for focus.
 */
#include "gui_test_support.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>
// After GoogleTest: Xlib defines a macro None that GoogleTest uses as a name.
#include <gdk/gdkx.h>

#include "platform/threads/main_thread.h"
#include "platform/window/window_internal.h"

namespace gui_test {

// The predicate is checked before each iteration, so a condition that already holds returns at
// once without touching the loop; when no event source was ready, the 2 ms sleep keeps the poll
// from spinning the CPU.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) {
    // A predicate that never holds makes spin_until run for the whole duration; its false result
    // means nothing here and is dropped.
    spin_until([] { return false; }, duration);
}

void run_off_gui_thread(std::function<void()> work, std::chrono::milliseconds timeout) {
    // The flag is shared, not a local, so a worker that is detached after a timeout still writes
    // to live memory.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([work = std::move(work), finished] {
        work();
        finished->store(true);
    });
    bool ended = spin_until([&] { return finished->load(); }, timeout);
    if (!ended) {
        ADD_FAILURE() << "the work off the GUI thread did not end in time";
        // A joinable std::thread that is destroyed ends the program, so the late worker must be
        // detached; joining it would stall the loop for as long as the work hangs.
        worker.detach();
        return;
    }
    worker.join();
}

int run_command(const std::string& command, std::chrono::milliseconds timeout) {
    int status = -1;
    // The status stays -1 when the command has not ended within the timeout; run_off_gui_thread
    // has then already recorded a test failure.
    run_off_gui_thread([&] { status = std::system(command.c_str()); }, timeout);
    return status;
}

brindal::platform::App make_app() {
    return brindal::platform::App(std::make_shared<brindal::platform::AppInner>());
}

std::shared_ptr<brindal::platform::WindowState> make_window(const brindal::platform::App& app,
                                                            const std::string& label) {
    auto window = std::make_shared<brindal::platform::WindowState>();
    window->label = label;
    window->app = app.weak_inner();
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window->window), label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window->window), 400, 300);
    window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window->window), window->box);
    window->web_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // The web view is packed at the end of the box, leaving the start free for a menu bar above
    // it.
    gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->web_view), TRUE, TRUE, 0);
    {
        // The lock covers only the insert into the app's window table; the GTK setup above needs
        // no lock.
        std::lock_guard lock(app.inner().mutex);
        app.inner().windows.emplace(label, window);
    }
    return window;
}

void destroy_window(const brindal::platform::App& app, brindal::platform::WindowState& window) {
    {
        std::lock_guard lock(app.inner().mutex);
        app.inner().windows.erase(window.label);
    }
    window.destroyed = true;
    // The widget pointer is cleared, so a second call skips gtk_widget_destroy.
    if (window.window) gtk_widget_destroy(window.window);
    window.window = nullptr;
}

bool type_into(GtkWidget* window, const std::string& keys) {
    // gtk_widget_get_window has a GDK window only once the widget is realized, so the window must
    // already be shown.
    std::string id = std::to_string(x_window_id(window));
    if (run_command("xdotool windowactivate --sync " + id) != 0) return false;
    // The window manager reports the window active before the X focus has reached it.
    if (!spin_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window)); })) return false;
    return run_command("xdotool key --clearmodifiers " + keys) == 0;
}

std::vector<GtkWidget*> children(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    // The list belongs to the caller but the widgets in it are not extra references, so only the
    // list is freed.
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* node = list; node; node = node->next) out.push_back(GTK_WIDGET(node->data));
    g_list_free(list);
    return out;
}

unsigned long x_window_id(GtkWidget* window) {
    return gdk_x11_window_get_xid(gtk_widget_get_window(window));
}

}  // namespace gui_test
