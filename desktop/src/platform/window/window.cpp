#include "platform/window/window.h"

#include "platform/window/placement.h"

#include <X11/Xatom.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include "base/fatal.h"
#include "context/page_server.h"
#include "platform/app/app_internal.h"
#include "platform/app/app_menu.h"
#include "platform/downloads/window_downloads.h"
#include "platform/page_commands/page_commands.h"
#include "platform/single_instance/startup_id.h"
#include "platform/threads/main_thread.h"
#include "platform/web_context/web_context.h"
#include "platform/web_context/web_view_settings.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_navigation.h"

namespace brindal::platform {

namespace {

// Runs a window command on the GUI thread; nothing when the window is gone.
Result<void> post_to_window(const std::shared_ptr<WindowState>& state,
                            std::function<void(WindowState&)> command) {
    return post([state, command = std::move(command)] {
        if (!state->destroyed && state->window) command(*state);
    });
}

template <typename T>
Result<T> query_window(const std::shared_ptr<WindowState>& state,
                       std::function<Result<T>(WindowState&)> question) {
    auto answer = query<Result<T>>([state, question = std::move(question)]() -> Result<T> {
        if (state->destroyed || !state->window) return make_error("the window no longer exists");
        return question(*state);
    });
    if (!answer) return std::move(answer).take_error();
    return std::move(answer).value();
}

int scale_of(const WindowState& state) {
    return gtk_widget_get_scale_factor(state.window);
}

// A rectangle of `monitor` in logical pixels, in physical pixels.
MonitorArea physical_area(GdkMonitor* monitor, const GdkRectangle& area) {
    int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorArea{
        {area.x * scale, area.y * scale},
        {static_cast<uint32_t>(area.width * scale), static_cast<uint32_t>(area.height * scale)}};
}

GdkWindowState gdk_state_of(const WindowState& state) {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

// While a passive key grab is active (a global shortcut being pressed) the X
// server sends the focused window a FocusOut of mode NotifyGrab, and GTK
// then reports the window inactive. The server's input focus itself does
// not move, so on X11 it is asked directly.
bool has_input_focus(const WindowState& state) {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
        return gtk_window_is_active(GTK_WINDOW(state.window)) != 0;
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    ::Window own = GDK_WINDOW_XID(gdk_window);
    ::Window focus = None;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(xdisplay, &focus, &revert);
    // The focus may sit on a child of the toplevel; walk up to the root.
    while (focus != None && focus != PointerRoot && focus != own) {
        ::Window root = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        focus = parent;
    }
    bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    return !failed && focus == own;
}

// A window on another workspace is not raised by a window manager that
// prevents focus stealing (it is only marked as wanting attention), so it
// is first moved to the workspace in front of the user. The presentation
// carries a real timestamp: the launch's own when its startup id has one,
// else the X server's now, as a request from outside (a second launch, the
// tray, the shortcut) has no user event of its own. Under Wayland the
// token is what lets the compositor hand the focus over.
void present_window(GtkWindow* window, const std::string& activation_token) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    bool x11 = gdk_window && GDK_IS_X11_WINDOW(gdk_window);
    if (x11 && gtk_widget_get_mapped(GTK_WIDGET(window))) gdk_x11_window_move_to_current_desktop(gdk_window);
    guint32 time = GDK_CURRENT_TIME;
    if (!activation_token.empty()) {
        if (auto launched = startup_id_time(activation_token)) time = *launched;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        if (GDK_IS_WAYLAND_DISPLAY(display)) {
            // The presentation below activates with it. Set on the window
            // instead, the token is used at once and the presentation then
            // asks for a token of its own, one no input event backs.
            gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
        } else {
            gtk_window_set_startup_id(window, activation_token.c_str());
        }
    }
    if (x11 && time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window, time);
}

Theme current_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    g_autofree gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
                 nullptr);
    bool dark = prefer_dark;
    if (theme_name) {
        std::string name = theme_name;
        for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
        if (name.ends_with("-dark") || name.ends_with(":dark")) dark = true;
    }
    return dark ? Theme::Dark : Theme::Light;
}

// --- signal handlers -------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    state->emit(event);
    return event.kept_open() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (state->destroyed) return;
    state->destroyed = true;
    WindowEvent event;
    event.kind = WindowEvent::Kind::Destroyed;
    state->emit(event);
    // The application's entry may be the last owner of the state: it is
    // held here until the handler is done with it, and dropped unlocked.
    std::shared_ptr<WindowState> held;
    if (auto app = state->app.lock()) {
        std::lock_guard lock(app->mutex);
        auto it = app->windows.find(state->label);
        if (it != app->windows.end() && it->second.get() == state) {
            held = std::move(it->second);
            app->windows.erase(it);
        }
    }
    // The window's and the web view's handlers are handed the state, which
    // may go with `held`; the web view outlives this signal.
    if (state->web_view) g_signal_handlers_disconnect_by_data(state->web_view, state);
    g_signal_handlers_disconnect_by_data(state->window, state);
    state->window = nullptr;
    state->web_view = nullptr;
}

struct Geometry {
    int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
};

MonitorArea work_area_of(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {{area.x, area.y}, {static_cast<uint32_t>(area.width), static_cast<uint32_t>(area.height)}};
}

// The window's frame, the window manager's title bar and borders included,
// once the window manager has framed it; X11 only, and none while the window
// is maximized or full screen, where the window manager owns its geometry.
std::optional<GdkRectangle> placed_frame(const WindowState& state) {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return std::nullopt;
    if (gdk_window_get_state(gdk_window) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
        return std::nullopt;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
}

// What the window manager's frame adds to the window's width and height.
// From _NET_FRAME_EXTENTS where the window manager sets it: right after the
// window is framed, GDK's frame rectangle may already hold a size the window
// manager gave that GTK has not been told of yet.
PhysicalSize frame_border(GdkWindow* gdk_window, const GdkRectangle& frame) {
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status =
        XGetWindowProperty(xdisplay, GDK_WINDOW_XID(gdk_window),
                           gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    std::optional<PhysicalSize> border;
    if (!failed && status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
        const auto* extents = reinterpret_cast<const long*>(data);  // left, right, top, bottom
        border = PhysicalSize{static_cast<uint32_t>(std::max(0L, extents[0] + extents[1])),
                              static_cast<uint32_t>(std::max(0L, extents[2] + extents[3]))};
    }
    if (data) XFree(data);
    if (border) return *border;
    return {static_cast<uint32_t>(std::max(0, frame.width - gdk_window_get_width(gdk_window))),
            static_cast<uint32_t>(std::max(0, frame.height - gdk_window_get_height(gdk_window)))};
}

// The size asked for, made smaller where the frame around it would not fit
// the work area of `monitor`; never below the window's minimum.
PhysicalSize fitted_to_work_area(const WindowState& state, GdkMonitor* monitor, PhysicalSize border,
                                 PhysicalSize asked) {
    if (!monitor) return asked;
    return fit_within(work_area_of(monitor), border, asked,
                      {static_cast<uint32_t>(state.min_width), static_cast<uint32_t>(state.min_height)});
}

// A window opens before the window manager has framed it, so its title bar
// and borders are not counted in the first size and place. Once the frame is
// there, a window whose frame is larger than the work area of its monitor is
// made smaller, and one that reaches past it is moved in as little as
// needed. X11 only: elsewhere a window has no place.
void keep_within_work_area_once_framed(WindowState& state) {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (state.kept_within_work_area || !gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    const bool framed =
        frame.width != gdk_window_get_width(gdk_window) || frame.height != gdk_window_get_height(gdk_window);
    if (!framed && gtk_window_get_decorated(GTK_WINDOW(state.window))) return;
    state.kept_within_work_area = true;
    // The window manager may say that it maximized the window only after
    // this first frame.
    if (state.maximized_at_map || !placed_frame(state)) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor) return;
    int width, height;
    gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
    const PhysicalSize border = frame_border(gdk_window, frame);
    const PhysicalSize size = fitted_to_work_area(
        state, monitor, border, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    if (static_cast<int>(size.width) != width || static_cast<int>(size.height) != height)
        gtk_window_resize(GTK_WINDOW(state.window), static_cast<int>(size.width),
                          static_cast<int>(size.height));
    const PhysicalPosition placed = place_within(work_area_of(monitor), {frame.x, frame.y},
                                                 {size.width + border.width, size.height + border.height});
    if (placed.x != frame.x || placed.y != frame.y)
        gtk_window_move(GTK_WINDOW(state.window), placed.x, placed.y);
}

// A move or resize asked for after that check has the frame counted at once.
void move_window(WindowState& state, PhysicalPosition to) {
    if (auto frame = state.kept_within_work_area ? placed_frame(state) : std::nullopt) {
        GdkDisplay* display = gtk_widget_get_display(state.window);
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, to.x, to.y))
            to = place_within(work_area_of(monitor), to,
                              {static_cast<uint32_t>(frame->width), static_cast<uint32_t>(frame->height)});
    }
    gtk_window_move(GTK_WINDOW(state.window), to.x, to.y);
}

PhysicalSize fit_size(const WindowState& state, PhysicalSize size) {
    auto frame = state.kept_within_work_area ? placed_frame(state) : std::nullopt;
    if (!frame) return size;
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    return fitted_to_work_area(
        state, gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window),
        frame_border(gdk_window, *frame), size);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // Hiding a window reconfigures it at (0, 0); that is no move.
    if (!gtk_widget_get_mapped(widget)) return FALSE;
    keep_within_work_area_once_framed(*state);
    auto* last = static_cast<Geometry*>(g_object_get_data(G_OBJECT(widget), "brindal-geometry"));
    int x, y, width, height;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    int scale = scale_of(*state);
    if (width != last->width || height != last->height) {
        last->width = width;
        last->height = height;
        WindowEvent event;
        event.kind = WindowEvent::Kind::Resized;
        event.size = {static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
        state->emit(event);
    }
    if (x != last->x || y != last->y) {
        last->x = x;
        last->y = y;
        WindowEvent event;
        event.kind = WindowEvent::Kind::Moved;
        event.position = {x * scale, y * scale};
        state->emit(event);
    }
    return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::Focused;
    event.focused = focus->in != 0;
    state->emit(event);
    return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::ScaleFactorChanged;
    static_cast<WindowState*>(data)->emit(event);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::WebProcessEnded;
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            event.web_process_end = WebProcessEnd::Crashed;
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            event.web_process_end = WebProcessEnd::ExceededMemoryLimit;
            break;
        default:
            event.web_process_end = WebProcessEnd::Terminated;
            break;
    }
    auto* state = static_cast<WindowState*>(data);
    if (!state->destroyed) state->emit(event);
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (state->destroyed) return;
    Theme theme = current_theme();
    if (theme == state->last_theme) return;
    state->last_theme = theme;
    WindowEvent event;
    event.kind = WindowEvent::Kind::ThemeChanged;
    event.theme = theme;
    state->emit(event);
}

// WebKit makes the whole window full screen for an element; that state is
// the page's, not the window's own.
gboolean on_page_enter_fullscreen(WebKitWebView*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    state->page_fullscreen = (gdk_state_of(*state) & GDK_WINDOW_STATE_FULLSCREEN) == 0;
    return FALSE;
}

gboolean on_page_leave_fullscreen(WebKitWebView*, gpointer data) {
    static_cast<WindowState*>(data)->page_fullscreen = false;
    return FALSE;
}

void disconnect_theme_handlers(GtkWidget*, gpointer ids) {
    auto* pair = static_cast<std::pair<gulong, gulong>*>(ids);
    g_signal_handler_disconnect(gtk_settings_get_default(), pair->first);
    g_signal_handler_disconnect(gtk_settings_get_default(), pair->second);
}

void free_theme_handler_ids(gpointer ids, GClosure*) {
    delete static_cast<std::pair<gulong, gulong>*>(ids);
}

}  // namespace

Result<Window> App::build_window(WindowSpec spec) const {
    if (!is_main_thread()) fatal("windows are built on the GUI thread");
    {
        std::lock_guard lock(m_inner->mutex);
        if (m_inner->windows.count(spec.label))
            return make_error("a window labelled `" + spec.label + "` exists");
    }
    auto state = std::make_shared<WindowState>();
    state->label = spec.label;
    state->app = m_inner;

    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!state->window) return make_error("the window could not be created");
    GtkWindow* window = GTK_WINDOW(state->window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_resizable(window, spec.resizable);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(spec.min_width);
        hints.min_height = static_cast<int>(spec.min_height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        state->min_width = hints.min_width;
        state->min_height = hints.min_height;
    }
    const auto& icon = context().default_window_icon;
    if (!icon.rgba.empty()) {
        g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_icon(window, pixbuf);
    }

    state->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), state->box);
    {
        // The window holds the group, and with it the pointer valid.
        g_autoptr(GtkAccelGroup) group = gtk_accel_group_new();
        gtk_window_add_accel_group(window, group);
        state->accel_group = group;
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    for (const auto& source : spec.main_frame_scripts) {
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
    }
    state->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                                   "user-content-manager", content, nullptr));
    apply_page_settings(state->web_view);
    if (spec.background) paint_background(window, state->web_view, *spec.background);
    gtk_box_pack_end(GTK_BOX(state->box), GTK_WIDGET(state->web_view), TRUE, TRUE, 0);

    DownloadPolicy download_policy;
    if (spec.on_navigation) {
        // The click that led to a download was judged with its navigation.
        download_policy = [judge = spec.on_navigation](const std::string& url, NavigationFrame frame) {
            return judge(url, frame, UserGesture::Absent);
        };
    }
    connect_navigation_handlers(state->web_view,
                                {std::move(spec.on_navigation), std::move(spec.on_new_window),
                                 std::move(spec.on_load_failed), std::move(spec.on_page_shown)});
    connect_web_view_downloads(state->web_view, std::move(download_policy));
    g_signal_connect(state->web_view, "enter-fullscreen", G_CALLBACK(on_page_enter_fullscreen), state.get());
    g_signal_connect(state->web_view, "leave-fullscreen", G_CALLBACK(on_page_leave_fullscreen), state.get());

    g_object_set_data_full(G_OBJECT(state->window), "brindal-geometry", new Geometry,
                           [](gpointer p) { delete static_cast<Geometry*>(p); });
    WindowState* raw = state.get();
    g_signal_connect(state->window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(state->window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(state->window, "configure-event", G_CALLBACK(on_configure), raw);
    connect_window_keys(*state);
    g_signal_connect(state->window, "focus-in-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(state->window, "focus-out-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(state->window, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);
    g_signal_connect(state->web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
    state->last_theme = current_theme();
    GtkSettings* gtk_settings = gtk_settings_get_default();
    // The settings object outlives the window: disconnect when it goes.
    gulong theme_id =
        g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), raw);
    gulong dark_id = g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                                      G_CALLBACK(on_theme_setting), raw);
    g_signal_connect_data(state->window, "destroy", G_CALLBACK(disconnect_theme_handlers),
                          new std::pair<gulong, gulong>(theme_id, dark_id), free_theme_handler_ids,
                          static_cast<GConnectFlags>(0));

    {
        std::lock_guard lock(m_inner->mutex);
        m_inner->windows.emplace(state->label, state);
    }
    attach_app_menu(*this, *state);
    install_page_commands(*this, *state);

    std::string page = spec.app_page;
    if (!page.empty() && page.front() == '/') page.erase(0, 1);
    webkit_web_view_load_uri(state->web_view, (std::string(context::kAppOrigin) + "/" + page).c_str());

    gtk_widget_show_all(state->box);
    gtk_widget_grab_focus(GTK_WIDGET(state->web_view));

    // The plugins see the window before it is mapped: a size and a maximized
    // state given now are the ones the window manager maps it with, and the
    // size is what un-maximizing returns to.
    Window handle(state);
    std::vector<std::shared_ptr<Plugin>> plugins;
    {
        std::lock_guard lock(m_inner->mutex);
        plugins = m_inner->plugins;
    }
    for (const auto& plugin : plugins) plugin->on_window_ready(*this, handle);
    if (spec.visible && !state->destroyed) gtk_widget_show(state->window);
    return handle;
}

const std::string& Window::label() const {
    return m_state->label;
}

Result<void> Window::show() const {
    return post_to_window(m_state, [](WindowState& s) { gtk_widget_show(s.window); });
}
Result<void> Window::hide() const {
    return post_to_window(m_state, [](WindowState& s) {
        // A window manager forgets the size from before a full screen once
        // the window is withdrawn, so the page's full screen ends first.
        if (s.page_fullscreen) {
            gtk_window_unfullscreen(GTK_WINDOW(s.window));
            leave_page_fullscreen(s.web_view);
        }
        gtk_widget_hide(s.window);
    });
}
Result<void> Window::unminimize() const {
    return post_to_window(m_state, [](WindowState& s) { gtk_window_deiconify(GTK_WINDOW(s.window)); });
}
Result<void> Window::set_focus(std::string activation_token) const {
    return post_to_window(m_state, [token = std::move(activation_token)](WindowState& s) {
        present_window(GTK_WINDOW(s.window), token);
    });
}
Result<void> Window::maximize() const {
    return post_to_window(m_state, [](WindowState& s) {
        if (!gtk_widget_get_mapped(s.window)) s.maximized_at_map = true;
        gtk_window_maximize(GTK_WINDOW(s.window));
    });
}
Result<void> Window::set_fullscreen(bool fullscreen) const {
    return post_to_window(m_state, [fullscreen](WindowState& s) {
        if (fullscreen) {
            gtk_window_fullscreen(GTK_WINDOW(s.window));
        } else {
            gtk_window_unfullscreen(GTK_WINDOW(s.window));
        }
    });
}
Result<void> Window::set_decorations(bool decorated) const {
    return post_to_window(
        m_state, [decorated](WindowState& s) { gtk_window_set_decorated(GTK_WINDOW(s.window), decorated); });
}
Result<void> Window::set_inner_size(PhysicalSize size) const {
    return post_to_window(m_state, [size](WindowState& s) {
        const auto scale = static_cast<uint32_t>(scale_of(s));
        const PhysicalSize fitted = fit_size(s, {size.width / scale, size.height / scale});
        int width = std::max<int>(1, static_cast<int>(fitted.width));
        int height = std::max<int>(1, static_cast<int>(fitted.height));
        // Before the window is mapped a resize can be lost to a maximize
        // that follows it; the default size is what un-maximizing returns to.
        if (!gtk_widget_get_mapped(s.window))
            gtk_window_set_default_size(GTK_WINDOW(s.window), width, height);
        gtk_window_resize(GTK_WINDOW(s.window), width, height);
    });
}
Result<void> Window::set_outer_position(PhysicalPosition position) const {
    return post_to_window(m_state, [position](WindowState& s) {
        int scale = scale_of(s);
        move_window(s, {position.x / scale, position.y / scale});
    });
}
Result<void> Window::navigate(const std::string& url) const {
    return post_to_window(m_state, [url](WindowState& s) { load_over_page(s.web_view, url); });
}
Result<void> Window::set_zoom(double factor) const {
    return post_to_window(m_state,
                          [factor](WindowState& s) { webkit_web_view_set_zoom_level(s.web_view, factor); });
}
Result<void> Window::hide_menu_bar() const {
    return post_to_window(m_state, [](WindowState& s) { hide_window_menu_bar(s); });
}

Result<bool> Window::is_visible() const {
    return query_window<bool>(
        m_state, [](WindowState& s) -> Result<bool> { return gtk_widget_get_visible(s.window) != 0; });
}
Result<bool> Window::is_focused() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> { return has_input_focus(s); });
}
Result<bool> Window::is_maximized() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return gtk_window_is_maximized(GTK_WINDOW(s.window)) != 0;
    });
}
Result<bool> Window::is_minimized() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return (gdk_state_of(s) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}
Result<bool> Window::is_fullscreen() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return (gdk_state_of(s) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}
Result<bool> Window::is_page_fullscreen() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> { return s.page_fullscreen; });
}
Result<bool> Window::is_decorated() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return gtk_window_get_decorated(GTK_WINDOW(s.window)) != 0;
    });
}
Result<bool> Window::is_resizable() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return gtk_window_get_resizable(GTK_WINDOW(s.window)) != 0;
    });
}
Result<std::string> Window::title() const {
    return query_window<std::string>(m_state, [](WindowState& s) -> Result<std::string> {
        const char* title = gtk_window_get_title(GTK_WINDOW(s.window));
        return std::string(title ? title : "");
    });
}
Result<int> Window::scale_factor() const {
    return query_window<int>(m_state, [](WindowState& s) -> Result<int> { return scale_of(s); });
}
Result<PhysicalSize> Window::inner_size() const {
    return query_window<PhysicalSize>(m_state, [](WindowState& s) -> Result<PhysicalSize> {
        int width, height;
        gtk_window_get_size(GTK_WINDOW(s.window), &width, &height);
        int scale = scale_of(s);
        return PhysicalSize{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
    });
}
Result<PhysicalPosition> Window::outer_position() const {
    return query_window<PhysicalPosition>(m_state, [](WindowState& s) -> Result<PhysicalPosition> {
        int x, y;
        auto* last = static_cast<Geometry*>(g_object_get_data(G_OBJECT(s.window), "brindal-geometry"));
        if (!gtk_widget_get_mapped(s.window) && last && last->x != INT32_MIN) {
            // A hidden window reports (0, 0): keep the place it was last seen at.
            x = last->x;
            y = last->y;
        } else {
            gtk_window_get_position(GTK_WINDOW(s.window), &x, &y);
        }
        int scale = scale_of(s);
        return PhysicalPosition{x * scale, y * scale};
    });
}
Result<bool> Window::reports_position() const {
    return query_window<bool>(m_state, [](WindowState& s) -> Result<bool> {
        return GDK_IS_X11_DISPLAY(gtk_widget_get_display(s.window)) != 0;
    });
}
Result<std::vector<MonitorArea>> Window::available_monitors() const {
    return query_window<std::vector<MonitorArea>>(
        m_state, [](WindowState& s) -> Result<std::vector<MonitorArea>> {
            GdkDisplay* display = gtk_widget_get_display(s.window);
            std::vector<MonitorArea> monitors;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                GdkRectangle area;
                gdk_monitor_get_geometry(monitor, &area);
                monitors.push_back(physical_area(monitor, area));
            }
            return monitors;
        });
}
Result<PhysicalSize> Window::min_inner_size() const {
    return query_window<PhysicalSize>(m_state, [](WindowState& s) -> Result<PhysicalSize> {
        int scale = scale_of(s);
        return PhysicalSize{static_cast<uint32_t>(s.min_width * scale),
                            static_cast<uint32_t>(s.min_height * scale)};
    });
}
Result<MonitorArea> Window::work_area(std::optional<PhysicalPosition> point) const {
    return query_window<MonitorArea>(m_state, [point](WindowState& s) -> Result<MonitorArea> {
        GdkDisplay* display = gtk_widget_get_display(s.window);
        GdkMonitor* monitor = nullptr;
        if (point) {
            int scale = scale_of(s);
            monitor = gdk_display_get_monitor_at_point(display, point->x / scale, point->y / scale);
        }
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return make_error("the display has no monitor");
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        return physical_area(monitor, area);
    });
}
Result<Theme> Window::theme() const {
    return query_window<Theme>(m_state, [](WindowState&) -> Result<Theme> { return current_theme(); });
}
Result<std::string> Window::url() const {
    return query_window<std::string>(m_state, [](WindowState& s) -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(s.web_view);
        if (!uri) return make_error("the web view has no address");
        return std::string(uri);
    });
}

void Window::on_window_event(std::function<void(const WindowEvent&)> listener) const {
    m_state->listeners.push_back(std::move(listener));
}

}  // namespace brindal::platform
