// start_sign_in over the platform: listener threads, the URL opener and the
// GUI event loop.
#include "main/sign_in.h"

#include "main/base_url.h"

#include "main/window_helpers.h"
#include "platform/app/app.h"
#include "platform/process/opener.h"
#include "platform/threads/main_thread.h"
#include "platform/threads/tasks.h"

namespace brindal::app {

namespace {
// Stack size of the loopback listener thread: size_t{2} << 20 = 2,097,152 bytes.
constexpr size_t kListenerStackSize = size_t{2} << 20;
}

// Fills a SignInHost with platform calls and hands it to the core start_sign_in. The host is
// copied into the listener thread, so every function captures by value and only load_completion
// holds app.
void start_sign_in(const platform::App& app) {
    SignInHost host;
    // A pointer into the managed PendingSignIn, shared by every start and the listener thread.
    host.pending = &app.state<PendingSignIn>();
    host.base_url = [] { return app_base_url(); };
    host.open_listener = [] { return loopback::open_listener(); };
    host.spawn_listener = [](std::function<void()> body) {
        platform::spawn_with_stack(std::move(body), kListenerStackSize);
    };
    host.open_browser = [](const std::string& address) { return platform::open_url(address); };
    host.post_to_gui = [](std::function<void()> task) { return platform::post(std::move(task)); };
    host.load_completion = [app](const std::string& address) { load_sign_in_completion(app, address); };
    start_sign_in(host);
}

// finish_sign_in posts this to the GUI thread; the address is loaded first and the window brought
// forward after.
void load_sign_in_completion(const platform::App& app, const std::string& address) {
    load_in_main_window(app, address);
    show_main_window(app);
}

}  // namespace brindal::app
