// Message dialogs on the GUI thread, answered to a waiting thread. Each
// dialog is shown without a nested loop, so several can be open at once and
// each answers on its own.
#include "platform/dialogs/dialogs.h"

#include <atomic>
#include <future>
#include <memory>

#include <gtk/gtk.h>

#include "context/window_icon.h"
#include "platform/threads/main_thread.h"

namespace brindal::platform {

namespace {

struct PendingAnswer {
    std::promise<bool> promise;
    std::atomic<bool> answered{false};

    void answer(bool value) {
        if (!answered.exchange(true)) promise.set_value(value);
    }
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
    static_cast<PendingAnswer*>(data)->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the dialog is torn down unanswered.
void release_answer(gpointer data) {
    auto* pending = static_cast<std::shared_ptr<PendingAnswer>*>(data);
    (*pending)->answer(false);
    delete pending;
}

gboolean end_urgency(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    return FALSE;
}

void add_button(GtkDialog* dialog, const std::string& label, int response) {
    // A plain label: an "_" in the caller's text is shown, not taken as a mnemonic.
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(dialog, button, response);
}

// GTK 3's message dialog draws no image unless given one (its own setter is
// deprecated), so the kind's icon goes beside the texts here.
void add_kind_icon(GtkMessageDialog* dialog, const DialogRequest& request) {
    const char* icon = request.kind == MessageKind::Warning ? "dialog-warning"
                       : request.cancel_label               ? "dialog-question"
                                                            : "dialog-information";
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(dialog));
    if (!GTK_IS_BOX(row)) {
        gtk_widget_destroy(image);
        return;
    }
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), image, 0);
    gtk_widget_show(image);
}

// The labels wrap only between words by default, so one long word (an
// address in release notes) would make the dialog as wide as the word.
void wrap_long_words(GtkMessageDialog* dialog) {
    g_autoptr(GList) labels =
        gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
    for (GList* node = labels; node; node = node->next) {
        if (GTK_IS_LABEL(node->data)) {
            gtk_label_set_line_wrap(GTK_LABEL(node->data), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(node->data), PANGO_WRAP_WORD_CHAR);
        }
    }
}

// The program's own icon in the window list and the title bar.
void set_program_icon(GtkWindow* window) {
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_data(
        context::WINDOW_ICON_RGBA.data(), GDK_COLORSPACE_RGB, TRUE, 8, context::kWindowIconSize,
        context::kWindowIconSize, context::kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
}

// As large as its texts need and no larger, so without a maximize button,
// and no wider than the work area of the monitor it opens on. Called once
// everything is in the dialog.
void fit_to_texts_and_monitor(GtkWindow* window) {
    // GTK holds a window that is not resizable at its natural size.
    gtk_window_set_resizable(window, FALSE);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int natural_width = 0;
    gtk_widget_get_preferred_width(GTK_WIDGET(window), nullptr, &natural_width);
    if (natural_width <= area.width) return;
    // Size hints of its own would override that: they hold it at the cap's width.
    int height = 0;
    gtk_widget_get_preferred_height_for_width(GTK_WIDGET(window), area.width, nullptr, &height);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = area.width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void show_dialog(const DialogRequest& request, std::shared_ptr<PendingAnswer> pending) {
    GtkMessageType type = request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // "%s": the texts are data, never formats or markup.
    // A modal window holds the input of every other window of the program.
    auto flags = request.takes_focus ? GTK_DIALOG_MODAL : GtkDialogFlags(0);
    GtkWidget* widget =
        gtk_message_dialog_new(nullptr, flags, type, GTK_BUTTONS_NONE, "%s", request.title.c_str());
    auto* dialog = GTK_DIALOG(widget);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), request.title.c_str());
    add_kind_icon(GTK_MESSAGE_DIALOG(widget), request);
    wrap_long_words(GTK_MESSAGE_DIALOG(widget));
    set_program_icon(GTK_WINDOW(widget));
    add_button(dialog, request.ok_label, GTK_RESPONSE_OK);
    if (request.cancel_label) add_button(dialog, *request.cancel_label, GTK_RESPONSE_CANCEL);
    fit_to_texts_and_monitor(GTK_WINDOW(widget));
    gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);

    PendingAnswer* raw = pending.get();
    g_signal_connect(widget, "response", G_CALLBACK(on_response), raw);
    // Ties the answer's life to the dialog's: it answers false if the dialog dies unanswered.
    g_object_set_data_full(G_OBJECT(widget), "brindal-answer",
                           new std::shared_ptr<PendingAnswer>(std::move(pending)), release_answer);
    if (request.takes_focus) {
        gtk_window_present(GTK_WINDOW(widget));
    } else {
        // Mapped with a user time of 0, which window managers take as "do
        // not focus"; present() would ask for the focus outright.
        gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
        gtk_window_set_urgency_hint(GTK_WINDOW(widget), TRUE);
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(end_urgency), nullptr);
        gtk_widget_show(widget);
    }
    // The button that has the focus once the window has it.
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK))
        gtk_widget_grab_focus(ok);
}

}  // namespace

bool show_and_wait(const DialogRequest& request) {
    // Waiting here would stop the loop that shows the dialog.
    if (is_main_thread()) return false;
    auto pending = std::make_shared<PendingAnswer>();
    std::future<bool> answer = pending->promise.get_future();
    auto posted = post([request, pending]() mutable { show_dialog(request, std::move(pending)); });
    if (!posted) return false;
    pending.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;  // the loop dropped the request unshown
    }
}

}  // namespace brindal::platform
