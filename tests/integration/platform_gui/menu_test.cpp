/*
 * Checks the platform menus against real GTK widgets. Each test makes items, check items,
 * predefined items and submenus, installs them as the application menu on windows from make_window
 * or as a popup from build_popup_menu, then reads the widgets, the accelerator groups and the ids
 * that the single menu-event listener recorded. SetUp installs that listener. TearDown destroys
 * the windows and the popup and clears the app menu and the listener, so every test starts from an
 * empty application. Some tests send real key presses through xdotool and need an X display in
 * which windows can be activated.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "gui_test_support.h"
#include "platform/app/app_menu.h"
#include "platform/menus/menu.h"
#include "platform/menus/menu_internal.h"
#include "platform/threads/main_thread.h"
#include "platform/window/window_internal.h"

using namespace brindal::platform;
using namespace gui_test;

namespace {

std::string label_of(GtkWidget* item) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    // Built from the raw pointer, a null label would be undefined behaviour, so it becomes an
    // empty string that comparisons can still use.
    return label ? label : "";
}

std::vector<GtkWidget*> submenu_items(GtkWidget* item) {
    return children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)));
}

// The accelerator installed for an item; key 0 when it has none.
Accelerator installed_accelerator(GtkWidget* item) {
    Accelerator found;
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* node = closures; node; node = node->next) {
        auto* closure = static_cast<GClosure*>(node->data);
        // gtk_accel_group_find calls the predicate on each entry of the group; this one matches
        // the entry whose closure is the item's own, so the key found is the one bound to this
        // item.
        GtkAccelKey* key = gtk_accel_group_find(
            gtk_accel_group_from_accel_closure(closure),
            +[](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
                return candidate == wanted;
            },
            closure);
        // The one the menu shows; others may act beside it unseen.
        if (key && (key->accel_flags & GTK_ACCEL_VISIBLE))
            found = Accelerator{key->accel_key, unsigned(key->accel_mods)};
    }
    g_list_free(closures);
    return found;
}

// True when the group has at least one entry bound to exactly this key and modifier set; the count
// of matches goes into found.
bool acts_on(GtkAccelGroup* group, unsigned key, unsigned modifiers) {
    guint found = 0;
    gtk_accel_group_query(group, key, GdkModifierType(modifiers), &found);
    return found > 0;
}

template <typename Handle>
Handle must(brindal::Result<Handle> result) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // with the error text and the test goes on.
    EXPECT_TRUE(result.ok()) << result.error();
    return std::move(result).value();
}

class MenuTest : public testing::Test {
protected:
    void SetUp() override {
        // The listener captures this fixture; TearDown clears it so the app keeps no pointer into
        // a finished test.
        app.on_menu_event([this](const App&, std::string_view id) { ids.emplace_back(id); });
    }
    void TearDown() override {
        for (auto& window : windows) destroy_window(app, *window);
        if (tray_menu) {
            gtk_widget_destroy(tray_menu);
            g_object_unref(tray_menu);
        }
        app.inner().app_menu.reset();
        app.inner().menu_listener = nullptr;
    }
    std::shared_ptr<WindowState> window(const std::string& label) {
        // Kept in windows so that TearDown destroys each window the test made.
        windows.push_back(make_window(app, label));
        return windows.back();
    }

    App app = make_app();
    std::vector<std::string> ids;
    std::vector<std::shared_ptr<WindowState>> windows;
    GtkWidget* tray_menu = nullptr;
};

}  // namespace

TEST_F(MenuTest, AppMenuBarShowsLabelsAndShortcutsAndAnswersKeys) {
    auto main = window("main");
    auto new_chat = must(MenuItem::create(app, "new_chat", "New chat", true, "CmdOrCtrl+N"));
    auto zoom_in = must(MenuItem::create(app, "zoom_in", "Zoom in", true, "CmdOrCtrl+Plus"));
    auto broken = must(MenuItem::create(app, "broken", "Broken", true, "Ctrl+Nope"));
    auto off = must(MenuItem::create(app, "off", "Off", false, std::nullopt));
    auto cut = must(PredefinedMenuItem::create(app, PredefinedKind::Cut));
    auto select_all = must(PredefinedMenuItem::create(app, PredefinedKind::SelectAll));
    auto full_screen = must(PredefinedMenuItem::create(app, PredefinedKind::Fullscreen));
    auto separator = must(PredefinedMenuItem::create(app, PredefinedKind::Separator));
    auto file = must(Submenu::create(
        app, "&File", true, {new_chat, zoom_in, broken, off, separator, cut, select_all, full_screen}));
    auto help = must(Submenu::create(app, "Help", false, {}));
    ASSERT_TRUE(app.set_app_menu(must(Menu::create(app, {file, help}))).ok());

    ASSERT_TRUE(main->menu_bar);
    // The bar is the first child of the box, which puts it above the web view packed at the end.
    EXPECT_EQ(children(main->box).front(), main->menu_bar);  // above the web view
    auto top = children(main->menu_bar);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(label_of(top[0]), "_File");
    EXPECT_TRUE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(top[0])));
    EXPECT_FALSE(gtk_widget_get_sensitive(top[1]));

    auto items = submenu_items(top[0]);
    ASSERT_EQ(items.size(), 8u);
    std::vector<std::string> labels;
    for (GtkWidget* item : items) labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "---" : label_of(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"New chat", "Zoom in", "Broken", "Off", "---", "Cu_t",
                                                "Select _All", "Toggle Full Screen"}));
    EXPECT_FALSE(gtk_widget_get_sensitive(items[3]));

    // CmdOrCtrl is installed as Control here.
    EXPECT_EQ(installed_accelerator(items[0]).key, unsigned(GDK_KEY_n));
    EXPECT_EQ(installed_accelerator(items[0]).modifiers, unsigned(GDK_CONTROL_MASK));
    EXPECT_EQ(installed_accelerator(items[1]).key, unsigned(GDK_KEY_plus));
    EXPECT_EQ(installed_accelerator(items[2]).key,
              0u);  // unparsable: no shortcut, the item is there all the same
    EXPECT_EQ(installed_accelerator(items[5]).key, unsigned(GDK_KEY_x));
    EXPECT_EQ(installed_accelerator(items[6]).key, unsigned(GDK_KEY_a));
    EXPECT_EQ(installed_accelerator(items[7]).key, 0u);
    EXPECT_TRUE(acts_on(main->accel_group, GDK_KEY_n, GDK_CONTROL_MASK));
    // Plus is shown as plus but also answers, unseen, to equal and to keypad Add with Control;
    // installed_accelerator skips those because they are not visible.
    EXPECT_TRUE(acts_on(main->accel_group, GDK_KEY_equal, GDK_CONTROL_MASK));
    EXPECT_TRUE(acts_on(main->accel_group, GDK_KEY_KP_Add, GDK_CONTROL_MASK));

    // A real key press on the window reaches the listener through the accelerator.
    gtk_widget_show_all(main->window);
    // The window must be mapped before xdotool can activate it and before its X window id exists.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(main->menu_bar); }));
    ASSERT_TRUE(type_into(main->window, "ctrl+n"));
    EXPECT_TRUE(spin_until([&] { return !ids.empty(); }));
    EXPECT_EQ(ids, std::vector<std::string>{"new_chat"});
}

TEST_F(MenuTest, HiddenBarStaysHiddenWithItsShortcutsAttached) {
    auto main = window("main");
    auto quit = must(MenuItem::create(app, "quit", "Quit Brindal", true, "CmdOrCtrl+Q"));
    auto off = must(MenuItem::create(app, "off", "Off", false, "CmdOrCtrl+D"));
    auto menu = must(Menu::create(app, {must(Submenu::create(app, "File", true, {quit, off}))}));
    ASSERT_TRUE(app.set_app_menu(menu).ok());
    hide_window_menu_bar(*main);
    // show_all shows every child, so the check below proves the bar's hidden state survives it.
    gtk_widget_show_all(main->window);
    spin_for(100ms);
    ASSERT_TRUE(main->menu_bar);
    EXPECT_FALSE(gtk_widget_get_visible(main->menu_bar));
    EXPECT_TRUE(acts_on(main->accel_group, GDK_KEY_q, GDK_CONTROL_MASK));

    // Real key presses: an enabled item of the hidden bar acts, a disabled one does not.
    ASSERT_TRUE(type_into(main->window, "ctrl+d ctrl+q"));
    EXPECT_TRUE(spin_until([&] { return !ids.empty(); }));
    // After the first id arrives, the extra 100 ms gives a late event from ctrl+d time to show up.
    spin_for(100ms);
    EXPECT_EQ(ids, std::vector<std::string>{"quit"});

    // A new window gets the menu from its builder; so does one left without a bar.
    auto second = window("second");
    attach_app_menu(app, *second);
    ASSERT_TRUE(second->menu_bar);
    gtk_widget_show_all(second->window);
    EXPECT_TRUE(gtk_widget_get_visible(second->menu_bar));
    // An app-menu item has one widget per window bar, so two windows give two widgets.
    EXPECT_EQ(quit->native()->widgets.size(), 2u);

    // Installing another menu replaces the bars and keeps the hidden one hidden.
    auto other = must(MenuItem::create(app, "other", "Other", true, std::nullopt));
    ASSERT_TRUE(
        app.set_app_menu(must(Menu::create(app, {must(Submenu::create(app, "Go", true, {other}))}))).ok());
    EXPECT_TRUE(quit->native()->widgets.empty());
    EXPECT_FALSE(gtk_widget_get_visible(main->menu_bar));
    EXPECT_TRUE(gtk_widget_get_visible(second->menu_bar));
    EXPECT_FALSE(acts_on(main->accel_group, GDK_KEY_q, GDK_CONTROL_MASK));
}

TEST_F(MenuTest, OneListenerHearsEveryMenuButNotPredefinedItems) {
    window("main");
    auto open = must(MenuItem::create(app, "tray_open", "Open Brindal", true, std::nullopt));
    auto new_chat = must(MenuItem::create(app, "new_chat", "New chat", true, "CmdOrCtrl+N"));
    auto copy = must(PredefinedMenuItem::create(app, PredefinedKind::Copy));
    ASSERT_TRUE(app.set_app_menu(
                       must(Menu::create(app, {must(Submenu::create(app, "File", true, {new_chat, copy}))})))
                    .ok());
    // new_chat sits in both the bar and the popup, so its widget list grows; the popup entry
    // carries no accelerator.
    tray_menu = build_popup_menu(*must(Menu::create(app, {open, new_chat, copy})));

    auto tray_items = children(tray_menu);
    ASSERT_EQ(tray_items.size(), 3u);
    EXPECT_EQ(installed_accelerator(tray_items[1]).key, 0u);  // the tray's menu takes no shortcuts
    for (GtkWidget* item : tray_items) gtk_menu_item_activate(GTK_MENU_ITEM(item));
    for (GtkWidget* item : copy->native()->widgets) gtk_menu_item_activate(GTK_MENU_ITEM(item));
    // The first widget comes from the bar, which was built before the popup. The ids expected are
    // tray_open, new_chat from the popup, then this one; Copy adds none from either place.
    gtk_menu_item_activate(GTK_MENU_ITEM(new_chat->native()->widgets.front()));
    EXPECT_EQ(ids, (std::vector<std::string>{"tray_open", "new_chat", "new_chat"}));
}

TEST_F(MenuTest, CheckItemFlipsItselfBeforeTheListenerIsTold) {
    window("main");
    auto automatic =
        must(CheckMenuItem::create(app, "auto_updates", "Install updates automatically", true, false));
    ASSERT_TRUE(
        app.set_app_menu(must(Menu::create(app, {must(Submenu::create(app, "Help", true, {automatic}))})))
            .ok());
    tray_menu = build_popup_menu(*must(Menu::create(app, {automatic})));
    std::vector<bool> seen;
    app.on_menu_event([&](const App&, std::string_view id) {
        ids.emplace_back(id);
        seen.push_back(automatic->is_checked().value());
    });

    // One copy sits in the window's Help submenu and one in the popup.
    auto widgets = automatic->native()->widgets;
    ASSERT_EQ(widgets.size(), 2u);
    // Clicking the popup copy flips every copy, and the listener already reads the new state,
    // true.
    gtk_menu_item_activate(GTK_MENU_ITEM(widgets[1]));
    EXPECT_EQ(seen, std::vector<bool>{true});
    for (GtkWidget* widget : widgets)
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
    gtk_menu_item_activate(GTK_MENU_ITEM(widgets[0]));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    for (GtkWidget* widget : widgets)
        EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));

    // Setting the state is no click: every copy follows and the listener hears nothing.
    ASSERT_TRUE(automatic->set_checked(true).ok());
    for (GtkWidget* widget : widgets)
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(MenuTest, ItemsAreMadeAndChangedFromOtherThreads) {
    window("main");
    std::shared_ptr<MenuItem> update;
    std::shared_ptr<CheckMenuItem> automatic;
    // Creating items from a worker needs the GUI thread to do the GTK part; run_off_gui_thread
    // keeps the loop spinning so those calls can finish.
    run_off_gui_thread([&] {
        update = must(MenuItem::create(app, "check_updates", "Check for updates…", true, std::nullopt));
        automatic =
            must(CheckMenuItem::create(app, "auto_updates", "Install updates automatically", true, true));
    });
    ASSERT_TRUE(update && automatic);
    ASSERT_TRUE(
        app.set_app_menu(must(Menu::create(app, {must(Submenu::create(app, "Help", true, {update}))}))).ok());
    tray_menu = build_popup_menu(*must(Menu::create(app, {update, automatic})));

    std::string text_back;
    bool checked_back = true;
    run_off_gui_thread([&] {
        EXPECT_EQ(update->text().value(), "Check for updates…");
        EXPECT_TRUE(automatic->is_checked().value());
        // ASSERT inside the lambda returns only from the lambda, not from the test.
        ASSERT_TRUE(update->set_text("Restart to update to 0.3.0").ok());
        ASSERT_TRUE(automatic->set_checked(false).ok());
        text_back = update->text().value();
        checked_back = automatic->is_checked().value();
    });
    EXPECT_EQ(text_back, "Restart to update to 0.3.0");
    EXPECT_FALSE(checked_back);
    ASSERT_EQ(update->native()->widgets.size(), 2u);
    for (GtkWidget* widget : update->native()->widgets)
        EXPECT_EQ(label_of(widget), "Restart to update to 0.3.0");
    EXPECT_TRUE(ids.empty());

    // Once the loop takes no more tasks, changes fail instead of waiting for ever.
    set_loop_accepting(false);
    bool refused = false;
    run_off_gui_thread([&] {
        // Both a change and a creation must fail rather than wait while the loop takes no tasks.
        refused =
            !update->set_text("late").ok() && !MenuItem::create(app, "late", "Late", true, std::nullopt).ok();
    });
    // Turned back on so that later tests can hand work to the loop again.
    set_loop_accepting(true);
    EXPECT_TRUE(refused);
}

namespace {

// Runs the script asynchronously and spins up to 10 s for the callback; it returns the result as a
// string, or "error: " followed by the message.
std::string run_script(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::string value;
    } outcome;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // jsc_value_to_string returns a new string, which g_autofree releases once it is
                // copied into value.
                g_autofree char* text = jsc_value_to_string(value);
                out->value = text;
            } else {
                out->value = std::string("error: ") + error->message;
            }
            out->done = true;
        },
        &outcome);
    spin_until([&] { return outcome.done; }, 10s);
    return outcome.value;
}

void activate(const std::shared_ptr<PredefinedMenuItem>& item) {
    gtk_menu_item_activate(GTK_MENU_ITEM(item->native()->widgets.front()));
    // The pause gives the web view time to carry out the action before the next step reads the
    // page or the clipboard.
    spin_for(200ms);
}

}  // namespace

TEST_F(MenuTest, PredefinedItemsActOnTheFocusedWebViewAndTheWindow) {
    auto main = window("main");
    auto select_all = must(PredefinedMenuItem::create(app, PredefinedKind::SelectAll));
    auto cut = must(PredefinedMenuItem::create(app, PredefinedKind::Cut));
    auto paste = must(PredefinedMenuItem::create(app, PredefinedKind::Paste));
    auto full_screen = must(PredefinedMenuItem::create(app, PredefinedKind::Fullscreen));
    ASSERT_TRUE(
        app
            .set_app_menu(must(Menu::create(
                app, {must(Submenu::create(app, "Edit", true, {select_all, cut, paste, full_screen}))})))
            .ok());

    bool loaded = false;
    g_signal_connect(main->web_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    // A page with a single input already holding "hello world".
    webkit_web_view_load_html(main->web_view, "<input id=field value='hello world'>", "about:blank");
    gtk_widget_show_all(main->window);
    ASSERT_TRUE(spin_until([&] { return loaded; }, 20s));
    gtk_window_present(GTK_WINDOW(main->window));
    // GTK focus goes to the web view and DOM focus to the field, since the editing items act on
    // the focused web view.
    gtk_widget_grab_focus(GTK_WIDGET(main->web_view));
    run_script(main->web_view, "document.getElementById('field').focus()");

    activate(select_all);
    activate(cut);
    EXPECT_EQ(run_script(main->web_view, "document.getElementById('field').value"), "");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // gtk_clipboard_wait_for_text runs a nested loop until the text arrives.
    g_autofree char* cut_text = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(cut_text, "hello world");
    activate(paste);
    activate(paste);
    // Two pastes of "hello world" into the emptied field give the doubled text; the spin allows
    // for the value being updated later.
    EXPECT_TRUE(spin_until([&] {
        return run_script(main->web_view, "document.getElementById('field').value") ==
               "hello worldhello world";
    }));

    auto is_fullscreen = [&] {
        return (gdk_window_get_state(gtk_widget_get_window(main->window)) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    };
    // Each activation toggles the window, so the first one enters full screen and the second one
    // leaves it; the state is read from the GDK window.
    activate(full_screen);
    EXPECT_TRUE(spin_until(is_fullscreen));
    activate(full_screen);
    EXPECT_TRUE(spin_until([&] { return !is_fullscreen(); }));
    // None of the predefined items reaches the listener.
    EXPECT_TRUE(ids.empty());
}
