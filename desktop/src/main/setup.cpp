#include "main/setup.h"

#include "main/init_script.h"
#include "main/navigation_handlers.h"
#include "main/state.h"
#include "main/window_helpers.h"
#include "platform/tasks.h"
#include "platform/window.h"
#include "platform/window_state.h"
#include "updates/tasks.h"
#include "url/url.h"

namespace brindal::app {

namespace {
constexpr size_t kDefaultStack = 2 * 1024 * 1024;
}

Result<void> setup_app(const platform::App& app, std::string base_url, std::vector<std::string> trusted_hosts) {
    platform::WindowSpec spec;
    spec.label = std::string(kMainWindowLabel);
    spec.app_page = "index.html";
    spec.title = "Brindal";
    spec.width = 1120;
    spec.height = 800;
    spec.min_width = 380;
    spec.min_height = 480;
    spec.main_frame_scripts.push_back(main_window_init_script(base_url));
    spec.on_navigation = [app, hosts = trusted_hosts](const std::string& url) {
        return on_navigation(app, hosts, url);
    };
    spec.on_new_window = [app, hosts = std::move(trusted_hosts)](const std::string& url) {
        on_new_window(app, hosts, url);
    };
    auto window = app.build_window(std::move(spec));
    if (!window) return std::move(window).take_error();
    (void)platform::restore_window_state(app, window.value(), platform::StateFlags::All);

    auto address = window.value().url();
    if (!address) return std::move(address).take_error();
    auto shell = url::Url::parse(address.value());
    if (!shell) return std::move(shell).take_error();
    app.manage_keep_existing(std::make_shared<Shell>(Shell{shell.value().href()}));

    platform::spawn_with_stack([app] { updates::run_background_update_checks(app); }, kDefaultStack);

    window.value().on_window_event([app](const platform::WindowEvent& event) { handle_window_event(app, event); });
    return success();
}

}  // namespace brindal::app
