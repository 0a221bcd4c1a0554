// Helpers for tests that drive GTK: the test's main thread is the GUI thread
// and spins the loop while other threads wait on it. GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "platform/app/app.h"
#include "platform/app/app_internal.h"

namespace gui_test {

using namespace std::chrono_literals;

// Runs the loop until `done` holds or `timeout` passes; returns done().
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
// Runs the loop for a while, letting events settle.
void spin_for(std::chrono::milliseconds duration);

// Runs `work` on a thread of its own while the loop spins; returns when it ends.
void run_off_gui_thread(std::function<void()> work, std::chrono::milliseconds timeout = 10s);

// Runs a shell command on another thread while the loop spins; returns its exit status.
int run_command(const std::string& command, std::chrono::milliseconds timeout = 10s);

// A fresh application record, as the application's builder makes it.
brindal::platform::App make_app();

// A window with the framework's layout: a vertical box holding a web view.
std::shared_ptr<brindal::platform::WindowState> make_window(const brindal::platform::App& app,
                                                            const std::string& label);
void destroy_window(const brindal::platform::App& app, brindal::platform::WindowState& window);

// Makes `window` the active window through the window manager, waits until
// GTK has the keyboard focus there, then types `keys` (xdotool key names).
bool type_into(GtkWidget* window, const std::string& keys);

std::vector<GtkWidget*> children(GtkWidget* container);
unsigned long x_window_id(GtkWidget* window);

}  // namespace gui_test
