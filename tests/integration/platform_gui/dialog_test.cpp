/*
 * Drives message dialogs the way the program's background tasks do. Each AskedDialog calls
 * show_and_wait on its own thread, while the test thread finds the shown GtkMessageDialog by
 * title, presses keys into it and reads the answer. The checks cover the answer each key gives,
 * the buttons, plain-text labels and icons. They also cover the window manager properties read
 * through Xlib, and how the dialog fits the screen. Every test must let its dialog close, or the
 * asking thread never ends.
 */
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "platform/dialogs/dialogs.h"
#include "platform/threads/main_thread.h"

// After gtest, whose names X11's macros (None) would take.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

using namespace brindal::platform;
using namespace gui_test;

namespace {

// A dialog asked for on a thread of its own, as the update tasks do.
class AskedDialog {
public:
    // m_done and m_answer are declared before m_thread, so both are initialized before the thread
    // can write them.
    explicit AskedDialog(DialogRequest request)
        : m_thread([this, request] {
              m_answer = show_and_wait(request);
              // The answer is stored before the flag is set, so a reader that sees done() true
              // also sees the answer.
              m_done.store(true);
          }) {}
    ~AskedDialog() {
        // A test that failed midway leaves its dialog open: close it so the asking thread ends.
        if (!spin_until([&] { return done(); }, 100ms)) {
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* node = toplevels; node; node = node->next) {
                // Every open message dialog is destroyed, not only this one's, since they cannot
                // be told apart here.
                if (GTK_IS_MESSAGE_DIALOG(node->data)) gtk_widget_destroy(GTK_WIDGET(node->data));
            }
            g_list_free(toplevels);
            spin_until([&] { return done(); });
        }
        if (m_thread.joinable()) m_thread.join();
    }
    bool done() const { return m_done.load(); }
    std::optional<bool> answer() {
        // No value when the asking thread has not finished within spin_until's limit.
        if (!spin_until([&] { return done(); })) return std::nullopt;
        return m_answer;
    }

private:
    std::atomic<bool> m_done{false};
    bool m_answer = false;
    std::thread m_thread;
};

GtkWidget* shown_dialog(const std::string& title) {
    GtkWidget* found = nullptr;
    spin_until([&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* node = toplevels; node; node = node->next) {
            auto* window = GTK_WINDOW(node->data);
            // Only a mapped dialog counts, so the caller gets one that is already on screen; if
            // several match, the last in the list wins.
            if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                title == gtk_window_get_title(window))
                found = GTK_WIDGET(window);
        }
        g_list_free(toplevels);
        return found != nullptr;
    });
    // Null when no such dialog appeared before spin_until gave up.
    return found;
}

std::vector<std::string> label_texts(GtkWidget* container) {
    std::vector<std::string> texts;
    for (GtkWidget* child : children(container)) {
        if (GTK_IS_LABEL(child) && gtk_widget_get_visible(child)) {
            // Each visible label must have markup off, so its text is shown verbatim.
            EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(child)));
            texts.push_back(gtk_label_get_text(GTK_LABEL(child)));
        }
    }
    return texts;
}

// The labels of the dialog's buttons, the ok button's first.
std::vector<std::string> button_labels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (!ok) return labels;
    labels.push_back(gtk_button_get_label(GTK_BUTTON(ok)));
    // The remaining labels are the ok button's siblings, in their container's child order.
    for (GtkWidget* child : children(gtk_widget_get_parent(ok))) {
        if (GTK_IS_BUTTON(child) && child != ok) labels.push_back(gtk_button_get_label(GTK_BUTTON(child)));
    }
    return labels;
}

void press(GtkWidget* dialog, const std::string& keys) {
    // An assertion here returns only from press, not from the calling test.
    ASSERT_TRUE(type_into(dialog, keys));
}

DialogRequest question(std::string title) {
    DialogRequest request;
    request.title = std::move(title);
    request.message = "A newer version is available.";
    request.ok_label = "Install";
    request.cancel_label = "Not now";
    return request;
}

}  // namespace

TEST(Dialogs, OkAnswersTrueAndCancelOrClosingAnswersFalse) {
    // Return activates the ok button; Tab moves the focus to the cancel button, so Tab then Return
    // answers false like Escape.
    const std::pair<const char*, bool> cases[] = {{"Return", true}, {"Escape", false}, {"Tab Return", false}};
    for (const auto& [keys, expected] : cases) {
        SCOPED_TRACE(keys);
        AskedDialog asked(question("Update available"));
        GtkWidget* dialog = shown_dialog("Update available");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(button_labels(dialog), (std::vector<std::string>{"Install", "Not now"}));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_FALSE(gtk_window_get_transient_for(GTK_WINDOW(dialog)));
        // Still waiting before any key shows that show_and_wait blocks until the dialog is
        // answered.
        EXPECT_FALSE(asked.done());
        press(dialog, keys);
        EXPECT_EQ(asked.answer(), expected);
    }
}

TEST(Dialogs, TitleAndMessageArePlainTextAndButtonsExactlyAsGiven) {
    DialogRequest request;
    // The %s and markup-like text check that title and message are shown as given, not formatted
    // or parsed.
    request.title = "Brindal 0.3.0 is ready %s";
    request.message = "Fixed: %s %d %% <b>bold</b> & _under_\n\nnext line";
    request.kind = MessageKind::Warning;
    AskedDialog asked(request);
    GtkWidget* dialog = shown_dialog(request.title);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(label_texts(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
              (std::vector<std::string>{request.title, request.message}));
    // No labels were given, and the test expects a single OK button.
    EXPECT_EQ(button_labels(dialog), std::vector<std::string>{"OK"});
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    press(dialog, "Return");
    EXPECT_EQ(asked.answer(), true);
}

TEST(Dialogs, OpenDialogsAnswerEachOnTheirOwn) {
    AskedDialog first(question("First offer"));
    GtkWidget* first_dialog = shown_dialog("First offer");
    ASSERT_TRUE(first_dialog);
    DialogRequest notice;
    notice.title = "Checking for updates";
    notice.message = "A check is already running.";
    AskedDialog second(notice);
    GtkWidget* second_dialog = shown_dialog("Checking for updates");
    ASSERT_TRUE(second_dialog);

    press(second_dialog, "Escape");
    EXPECT_EQ(second.answer(), false);
    // Gives a wrongly shared answer time to reach the first dialog before it is checked.
    spin_for(200ms);
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(gtk_widget_get_mapped(first_dialog));
    press(first_dialog, "Return");
    EXPECT_EQ(first.answer(), true);
}

TEST(Dialogs, AnswerFalseWhenTheyCannotBeShown) {
    // On the GUI thread waiting would stop the very loop that shows the dialog.
    EXPECT_FALSE(show_and_wait(question("On the GUI thread")));
    // The loop is turned back on afterwards so that later tests can show dialogs.
    set_loop_accepting(false);
    AskedDialog refused(question("Loop gone"));
    EXPECT_EQ(refused.answer(), false);
    set_loop_accepting(true);
}

namespace {

std::optional<std::string> icon_name(GtkWidget* dialog) {
    // The icon sits beside the message area, in the same parent row.
    GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
    for (GtkWidget* child : children(row)) {
        if (GTK_IS_IMAGE(child) && gtk_widget_get_visible(child)) {
            const char* name = nullptr;
            gtk_image_get_icon_name(GTK_IMAGE(child), &name, nullptr);
            if (name) return std::string(name);
        }
    }
    return std::nullopt;
}

}  // namespace

// What the window manager holds of a window: the names in an atom-list property.
std::vector<std::string> atom_names(GtkWidget* window, const char* property) {
    Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    // The length is counted in 32-bit units, so up to 1024 atoms are read. A missing property
    // succeeds with a count of zero.
    if (XGetWindowProperty(display, x_window_id(window), XInternAtom(display, property, False), 0, 1024,
                           False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return names;
    for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
        names.emplace_back(name);
        XFree(name);
    }
    if (data) XFree(data);
    return names;
}

// The number of 32-bit items in a property.
unsigned long property_length(GtkWidget* window, const char* property) {
    Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length of 65536 items is enough to read a 32 x 32 icon whole. The call's result is
    // ignored, so a failed read counts whatever it left in count, which starts at zero.
    XGetWindowProperty(display, x_window_id(window), XInternAtom(display, property, False), 0, 1 << 16, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return count;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Dialogs, TheyCarryTheProgramsIconAndCannotBeMaximizedOrResized) {
    for (const DialogRequest& request :
         {question("Brindal 0.3.0 is available"), DialogRequest{"Up to date", "", {}, "OK", {}}}) {
        SCOPED_TRACE(request.title);
        AskedDialog asked(request);
        GtkWidget* dialog = shown_dialog(request.title);
        ASSERT_TRUE(dialog);
        // The icon's 32 x 32 pixels and their size, for the window manager.
        EXPECT_EQ(property_length(dialog, "_NET_WM_ICON"), 2u + 32 * 32);
        // openbox's verdict from the size hints.
        std::vector<std::string> actions;
        // Waits for the close action to appear, so the window manager has filled in the list
        // before absent actions are checked.
        ASSERT_TRUE(spin_until([&] {
            actions = atom_names(dialog, "_NET_WM_ALLOWED_ACTIONS");
            return holds(actions, "_NET_WM_ACTION_CLOSE");
        }));
        EXPECT_FALSE(holds(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
        EXPECT_FALSE(holds(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
        EXPECT_FALSE(holds(actions, "_NET_WM_ACTION_RESIZE"));
        EXPECT_TRUE(holds(atom_names(dialog, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
        press(dialog, "Escape");
        EXPECT_TRUE(asked.answer().has_value());
    }
}

TEST(Dialogs, EachKindShowsItsIcon) {
    DialogRequest warning;
    warning.title = "Could not check for updates";
    warning.kind = MessageKind::Warning;
    DialogRequest information;
    information.title = "Brindal is up to date";
    const std::pair<DialogRequest, const char*> cases[] = {{warning, "dialog-warning"},
                                                           {information, "dialog-information"},
                                                           {question("Offer"), "dialog-question"}};
    for (const auto& [request, icon] : cases) {
        SCOPED_TRACE(request.title);
        AskedDialog asked(request);
        GtkWidget* dialog = shown_dialog(request.title);
        ASSERT_TRUE(dialog);
        // question() sets no kind, so its question icon follows from the labels it gives. The
        // information request sets neither kind nor labels.
        EXPECT_EQ(icon_name(dialog), std::optional<std::string>(icon));
        press(dialog, "Escape");
        EXPECT_TRUE(asked.answer().has_value());
    }
}

TEST(Dialogs, ALongUnbrokenAddressWrapsAndTheDialogFitsTheScreen) {
    DialogRequest request = question("Brindal 0.3.0 is available");
    request.message =
        "Release notes: https://brindal.ai/" + std::string(400, 'a') + "\n\nDownload and install?";
    AskedDialog asked(request);
    GtkWidget* dialog = shown_dialog(request.title);
    ASSERT_TRUE(dialog);
    GdkRectangle screen;
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(gtk_widget_get_display(dialog), gtk_widget_get_window(dialog)),
        &screen);
    int width = 0;
    ASSERT_TRUE(spin_until([&] {
        width = gtk_widget_get_allocated_width(dialog);
        // A widget that has not been allocated yet reports a width of 1, so the wait goes past
        // that.
        return width > 1;
    }));
    spin_for(200ms);  // let a late resize arrive
    width = gtk_widget_get_allocated_width(dialog);
    EXPECT_LE(width, screen.width);
    for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
        SCOPED_TRACE(response);
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        ASSERT_TRUE(button);
        int x = 0, y = 0;
        // The button's origin in the dialog's coordinates, to check that both edges fall inside
        // the dialog.
        ASSERT_TRUE(gtk_widget_translate_coordinates(button, dialog, 0, 0, &x, &y));
        EXPECT_GE(x, 0);
        EXPECT_LE(x + gtk_widget_get_allocated_width(button), width);
        EXPECT_TRUE(gtk_widget_get_mapped(button));
    }
    press(dialog, "Escape");
    EXPECT_EQ(asked.answer(), false);
}
