#include "main/startup.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/diagnostic.h"
#include "base/environment.h"
#include "base/fatal.h"
#include "base/file.h"
#include "base/text.h"
#include "context/app_context.h"
#include "main/base_url.h"
#include "main/engine_proxy.h"
#include "main/setup.h"
#include "main/sign_in.h"
#include "main/state.h"
#include "main/window_helpers.h"
#include "platform/app/app.h"
#include "platform/process/dirs.h"
#include "platform/single_instance/single_instance.h"
#include "platform/window_state/window_state.h"
#include "updater/net/proxy_environment.h"
#include "updates/preference_file.h"
#include "updates/update_state.h"
#include "updates/updater_plugin.h"

namespace brindal::app {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Builds the context on a thread of its own with a large stack and waits
// for it.
context::AppContext create_context() {
    struct Slot {
        std::optional<context::AppContext> context;
    } slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Slot*>(data)->context = context::generated_context(context::embedded_asset_table());
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attributes);
    if (error != 0) fatal("unable to create thread with 8MiB stack: " + text::os_error_text(error));
    pthread_join(thread, nullptr);
    return std::move(*slot.context);
}

// The launch's activation token lets the window manager or compositor hand
// the focus over to the window instead of only marking it.
void handle_second_instance(const platform::App& app, std::vector<std::string>, std::string,
                            std::string activation_token) {
    show_main_window(app, std::move(activation_token));
}

// The running instance's look at its own folders: an older build left them
// open to others, and a save that was killed leaves its temporary file;
// those made after `started` are another run's saves going on. The website
// data and the cache were made private before the engine was set up; a
// folder that stays open is told here, once.
void tidy_own_folders(const platform::App& app, const timespec& started) {
    const auto& identifier = app.context().config.identifier;
    const auto config = app.config_dir();
    const std::pair<std::optional<std::filesystem::path>, platform::MissingFolder> folders[] = {
        {platform::app_data_dir(identifier), platform::MissingFolder::Create},
        {platform::app_cache_dir(identifier), platform::MissingFolder::Create},
        {config, platform::MissingFolder::Leave},
    };
    for (const auto& [dir, missing] : folders) {
        if (!dir) continue;
        if (auto kept = platform::keep_folder_private(*dir, missing); !kept)
            write_diagnostic("[files] could not make a folder private: ",
                             dir->string() + ": " + kept.error());
    }
    if (!config) return;
    const std::string_view own_files[] = {platform::kDefaultWindowStateFileName,
                                          updates::kPreferenceFileName};
    files::remove_leftover_temporaries(*config, own_files, started);
}

}  // namespace

void app_main() {
    // The coarse clock is the one that stamps files: one written after this
    // never carries an earlier time.
    timespec started{};
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    record_start_environment();
    updater::disarm_unparsable_proxy_values();
    std::string base_url = app_base_url();
    std::vector<std::string> hosts = trusted_hosts(base_url);

    platform::Builder builder;
    builder.plugin(platform::single_instance_plugin(handle_second_instance));
    builder.plugin(std::make_shared<platform::WindowStatePlugin>(
        std::string(platform::kDefaultWindowStateFileName), platform::StateFlags::All));
    builder.plugin(updates::updater_plugin());
    builder.manage(std::make_shared<updates::Updates>());
    builder.manage(std::make_shared<Quitting>());
    builder.manage(std::make_shared<ZoomLevel>());
    builder.manage(std::make_shared<PendingSignIn>());
    builder.setup(
        [base_url = std::move(base_url), hosts = std::move(hosts)](const platform::App& app) mutable {
            return setup_app(app, std::move(base_url), std::move(hosts));
        });

    auto app = builder.build(create_context());
    if (!app) fatal("Brindal failed to start: " + app.error());
    // A second launch has handed over and ended inside the build.
    tidy_own_folders(app.value(), started);
    if (auto proxy = engine_proxy()) {
        // Left on the environment, the engine would hand the proxy's password to every server.
        auto set = platform::set_engine_proxy(*proxy);
        if (!set) fatal("Brindal failed to start: " + set.error());
    }
    platform::run(app.value());
}

}  // namespace brindal::app
