#include "platform/window/window_keys.h"

#include "platform/window/window_internal.h"

namespace brindal::platform {

namespace {

constexpr const char* kKeysWorld = "window-keys";  // a script world no page reaches

bool window_fullscreen(const WindowState& state) {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// F11 and Escape leave a window full screen of its own (remembered so, or
// from the menu), as in browsers. In a page's full screen Escape is the
// page's (WebKit leaves it), and F11 leaves it too.
gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (event->keyval != GDK_KEY_F11 && event->keyval != GDK_KEY_Escape) return FALSE;
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
    if (state->page_fullscreen) {
        if (event->keyval != GDK_KEY_F11 || !state->web_view) return FALSE;
        leave_page_fullscreen(state->web_view);
        return TRUE;
    }
    if (!window_fullscreen(*state)) return FALSE;
    gtk_window_unfullscreen(GTK_WINDOW(state->window));
    return TRUE;
}

// The editing command of Control+Z, Control+Y and Control+Shift+Z, as GTK
// text fields take them; none for other keys.
const char* undo_command(const GdkEventKey& event) {
    const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event.keyval);
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_UNDO;
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_y) return WEBKIT_EDITING_COMMAND_REDO;
    if (modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z)
        return WEBKIT_EDITING_COMMAND_REDO;
    return nullptr;
}

// WebKitGTK binds no undo keys, and the Undo and Redo items' accelerators
// do not act while the menu bar is hidden. WebKit hands the view back a key
// that the page left alone (no handler prevented it), and only then does
// this run: a page that takes the keys itself keeps them.
gboolean on_key_unhandled_by_page(GtkWidget* widget, GdkEventKey* event, gpointer) {
    const char* command = undo_command(*event);
    if (!command) return FALSE;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(widget), command);
    return TRUE;
}

}  // namespace

// The same as the page's Escape: its element leaves full screen, and WebKit
// then gives the window back its own state. In a script world of its own,
// where the page cannot have replaced exitFullscreen.
void leave_page_fullscreen(WebKitWebView* web_view) {
    webkit_web_view_evaluate_javascript(web_view, "document.exitFullscreen()", -1, kKeysWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

void connect_window_keys(WindowState& state) {
    g_signal_connect(state.window, "key-press-event", G_CALLBACK(on_window_key_press), &state);
    g_signal_connect_after(state.web_view, "key-press-event", G_CALLBACK(on_key_unhandled_by_page), nullptr);
}

}  // namespace brindal::platform
