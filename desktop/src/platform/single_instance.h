// One running instance per session, over the D-Bus session bus. The plugin
// starts on the GUI thread; the callback runs on the GUI thread too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"

namespace brindal::platform {

using SecondInstanceCallback =
    std::function<void(const App&, std::vector<std::string> argv, std::string cwd)>;

// "<identifier>.SingleInstance" and its object path.
std::string single_instance_bus_name(std::string_view identifier);
std::string single_instance_object_path(std::string_view bus_name);

std::shared_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);

}  // namespace brindal::platform
