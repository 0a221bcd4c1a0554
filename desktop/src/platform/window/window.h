// Windows with one web view each. Queries wait for the GUI thread's answer;
// commands are posted and not awaited. Any thread unless noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window/navigation_frame.h"

namespace brindal::platform {

class App;
struct WindowState;

enum class Theme { Light, Dark };

// Why a web view's web process ended.
enum class WebProcessEnd { Crashed, ExceededMemoryLimit, Terminated };

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
};
struct MonitorArea {
    PhysicalPosition position;
    PhysicalSize size;
};

class WindowEvent {
public:
    enum class Kind {
        CloseRequested,
        ThemeChanged,
        Resized,
        Moved,
        Destroyed,
        Focused,
        ScaleFactorChanged,
        WebProcessEnded,  // the page is gone; the web view loads again when told to
        Other
    };
    Kind kind = Kind::Other;
    Theme theme = Theme::Light;                              // ThemeChanged
    PhysicalSize size;                                       // Resized
    PhysicalPosition position;                               // Moved
    bool focused = false;                                    // Focused
    WebProcessEnd web_process_end = WebProcessEnd::Crashed;  // WebProcessEnded

    // CloseRequested only: keep the window open.
    void keep_open() const { m_keep_open = true; }
    bool kept_open() const { return m_keep_open; }

private:
    mutable bool m_keep_open = false;
};

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
};

// What the builder sets; everything else keeps the framework's default.
struct WindowSpec {
    std::string label;
    std::string app_page;  // path of an in-app page, e.g. "index.html"
    std::string title;
    double width = 800;  // logical pixels
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    bool resizable = true;
    bool visible = true;
    std::vector<std::string> main_frame_scripts;  // run at document start, main frame only
    // Painted by the window and its web view from the first frame, before
    // the page paints anything, and kept while an in-app page shows; other
    // pages get the engine's own canvas. None leaves the toolkit's and
    // engine's own throughout.
    std::optional<Rgb> background;
    // Every navigation-action decision; true lets it go on. Gets the
    // parsed URL's serialisation and the frame it is for: Unknown, except
    // for a blob: address, which is asked about once its frame is known.
    // An about: document the main frame took is asked about again, with
    // Main; false then takes the window back to the page it left. `gesture`
    // says whether the user asked for the navigation.
    std::function<bool(const std::string& url, NavigationFrame frame, UserGesture gesture)> on_navigation;
    // Every new-window request; the window is always refused.
    std::function<void(const std::string& url, UserGesture gesture)> on_new_window;
    // The main frame could not load `url`: not a cancel, not a load that
    // became a download and not one on_navigation refused. Also called when
    // a refused about: document comes back soon after it was undone, with
    // the address that led to it. True: the callback shows something of its
    // own; false leaves the engine's error page (or the blank page).
    std::function<bool(const std::string& url)> on_load_failed;
    // Each address the main frame shows: a document it committed, or a
    // new address within the document shown (history.pushState and the like).
    std::function<void(const std::string& url)> on_page_shown;
};

class Window {
public:
    explicit Window(std::shared_ptr<WindowState> state) : m_state(std::move(state)) {}

    const std::string& label() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> unminimize() const;
    // Brings the window to the current workspace and gives it the focus;
    // `activation_token` is the startup id or activation token of the
    // launch that asked for it, when there is one.
    Result<void> set_focus(std::string activation_token = {}) const;
    Result<void> maximize() const;
    Result<void> set_fullscreen(bool fullscreen) const;
    Result<void> set_decorations(bool decorated) const;
    Result<void> set_inner_size(PhysicalSize size) const;
    Result<void> set_outer_position(PhysicalPosition position) const;
    Result<void> navigate(const std::string& url) const;
    Result<void> set_zoom(double factor) const;
    Result<void> hide_menu_bar() const;

    Result<bool> is_visible() const;
    Result<bool> is_focused() const;
    Result<bool> is_maximized() const;
    Result<bool> is_minimized() const;
    Result<bool> is_fullscreen() const;
    // Whether the page made the window full screen (an element in full screen).
    Result<bool> is_page_fullscreen() const;
    Result<bool> is_decorated() const;
    Result<bool> is_resizable() const;
    Result<std::string> title() const;
    Result<int> scale_factor() const;
    Result<PhysicalSize> inner_size() const;
    Result<PhysicalPosition> outer_position() const;
    // Whether the windowing system tells where the window is (X11 does;
    // under Wayland a window cannot learn its place on screen).
    Result<bool> reports_position() const;
    Result<std::vector<MonitorArea>> available_monitors() const;
    // The smallest inner size the window may be given.
    Result<PhysicalSize> min_inner_size() const;
    // The work area (the monitor less panels and docks) of the monitor at
    // `point`, or of the monitor a new window opens on when there is none.
    Result<MonitorArea> work_area(std::optional<PhysicalPosition> point) const;
    Result<Theme> theme() const;
    Result<std::string> url() const;

    // GUI thread. Listeners are called on the GUI thread in the order added.
    void on_window_event(std::function<void(const WindowEvent&)> listener) const;

    WindowState& state() const { return *m_state; }

private:
    std::shared_ptr<WindowState> m_state;
};

}  // namespace brindal::platform
