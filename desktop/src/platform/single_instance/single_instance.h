// One running instance per session, over the D-Bus session bus. The plugin
// starts on the GUI thread; the callback runs on the GUI thread too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/app.h"

namespace brindal::platform {

// `activation_token`: the second launch's XDG_ACTIVATION_TOKEN (under
// Wayland) or DESKTOP_STARTUP_ID (under X11), empty when it had none or
// spoke only ExecuteCallback.
using SecondInstanceCallback = std::function<void(const App&, std::vector<std::string> argv, std::string cwd,
                                                  std::string activation_token)>;

// "<identifier>.SingleInstance" and its object path.
std::string single_instance_bus_name(std::string_view identifier);
std::string single_instance_object_path(std::string_view bus_name);

// Make it before the GUI toolkit starts: the toolkit takes the launch's
// startup id out of the environment.
std::shared_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);

}  // namespace brindal::platform
