// The window-state plugin: remembers each window's size, position and state
// in a file in the configuration directory. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/app/app.h"
#include "platform/window/window.h"
#include "platform/window_state/window_state_file.h"
#include "platform/window_state/window_state_store.h"

namespace brindal::platform {

inline constexpr std::string_view kDefaultWindowStateFileName = ".window-state.json";

class WindowStatePlugin final : public Plugin {
public:
    explicit WindowStatePlugin(std::string file_name = std::string(kDefaultWindowStateFileName),
                               StateFlags flags = StateFlags::All);

    std::string_view name() const override { return "window-state"; }
    // Reads the file; a missing or malformed one leaves the table empty.
    Result<void> start(const App& app) override;
    // Restores the window, makes sure it has an entry and follows its events.
    void on_window_ready(const App& app, Window& window) override;
    // Writes the file.
    void on_exit(const App& app) override;

    Result<void> restore(Window& window, StateFlags flags);

private:
    std::string m_file_name;
    StateFlags m_flags;
    std::shared_ptr<WindowStateStore> m_store;
};

// The table read from `file_name` in the configuration directory, or an
// empty one.
WindowStateTable load_window_states(const App& app, std::string_view file_name);

// Refreshes the open windows' entries and writes the file. Nothing is
// reported: a failure leaves the file as it was.
void save_window_states(const App& app, WindowStateStore& store, std::string_view file_name,
                        StateFlags flags);

// Restores a window once more from the registered plugin's table; fails
// when no window-state plugin is registered.
Result<void> restore_window_state(const App& app, Window& window, StateFlags flags);

}  // namespace brindal::platform
