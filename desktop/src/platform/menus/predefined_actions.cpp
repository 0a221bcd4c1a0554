/*
 * Carries out the built-in edit and full-screen actions of predefined menu items.
 * run_predefined_action picks a window, either the given one or the first active toplevel. It
 * toggles full screen on that window or passes the window's focused widget to run_edit_action. A
 * focused web view gets edit actions as WebKit editing commands; other widgets get GTK selection
 * calls or clipboard keybinding signals. A widget that supports none of these is left as it is.
 */
#include "platform/menus/predefined_actions.h"

#include <webkit2/webkit2.h>

namespace brindal::platform {

namespace {

GtkWindow* active_window() {
    GtkWindow* found = nullptr;
    // The windows in the list carry no extra reference, so only the list itself is freed on
    // return.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node; node = node->next) {
        auto* window = GTK_WINDOW(node->data);
        // The first active toplevel wins; with no active toplevel, the result is null and
        // run_predefined_action does nothing.
        if (gtk_window_is_active(window)) {
            found = window;
            break;
        }
    }
    return found;
}

// Gives null for Fullscreen and Separator, which run_predefined_action handles before it gets
// here.
const char* web_view_command(PredefinedKind kind) {
    switch (kind) {
        case PredefinedKind::Undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedKind::Redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case PredefinedKind::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedKind::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedKind::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedKind::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

// The keybinding signals GTK's own text widgets answer to.
const char* widget_signal(PredefinedKind kind) {
    switch (kind) {
        case PredefinedKind::Cut:
            return "cut-clipboard";
        case PredefinedKind::Copy:
            return "copy-clipboard";
        case PredefinedKind::Paste:
            return "paste-clipboard";
        default:
            return nullptr;
    }
}

void run_edit_action(PredefinedKind kind, GtkWidget* focus) {
    // A web view receives every edit kind, undo and redo included.
    if (WEBKIT_IS_WEB_VIEW(focus)) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), web_view_command(kind));
        return;
    }
    if (kind == PredefinedKind::SelectAll) {
        if (GTK_IS_EDITABLE(focus)) {
            // The range 0 to -1 selects up to the end of the text.
            gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        } else if (GTK_IS_TEXT_VIEW(focus)) {
            // TRUE asks the text view to select everything; FALSE would clear the selection.
            g_signal_emit_by_name(focus, "select-all", TRUE);
        } else if (GTK_IS_LABEL(focus) && gtk_label_get_selectable(GTK_LABEL(focus))) {
            gtk_label_select_region(GTK_LABEL(focus), 0, -1);
        }
        return;
    }
    // GTK 3's text widgets keep no undo history; undo and redo act on web views only.
    const char* signal = widget_signal(kind);
    // The lookup checks that the focused widget's type has the signal, so a focused widget without
    // it, such as a button, gets nothing.
    if (signal && g_signal_lookup(signal, G_OBJECT_TYPE(focus)) != 0) g_signal_emit_by_name(focus, signal);
}

void toggle_fullscreen(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A window with no GdkWindow is not realised and counts as not full screen, so the toggle
    // enters full screen.
    bool fullscreen = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
    if (fullscreen) {
        gtk_window_unfullscreen(window);
    } else {
        gtk_window_fullscreen(window);
    }
}

}  // namespace

void run_predefined_action(PredefinedKind kind, GtkWindow* window) {
    // A separator has no action, even when one is activated by other means.
    if (kind == PredefinedKind::Separator) return;
    if (!window) window = active_window();
    if (!window) return;
    if (kind == PredefinedKind::Fullscreen) {
        toggle_fullscreen(window);
        return;
    }
    GtkWidget* focus = gtk_window_get_focus(window);
    // With no focused widget, an edit action does nothing.
    if (focus) run_edit_action(kind, focus);
}

}  // namespace brindal::platform
