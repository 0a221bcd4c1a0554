/*
 * Creates the menu handle types and reads or changes the native records behind them. Each item's
 * MenuItemNative is built, and later read or written, inside a query or on_gui_thread task, so
 * that work runs on the GUI thread; if the task cannot run, the caller gets the Result's error. An
 * item handle shares its record with the GTK widgets built from it. set_text and set_checked
 * therefore change the record and then call show_text or show_checked to update every widget.
 * Submenu and Menu only hold plain values and entries, with no native record and no thread hop.
 */
#include "platform/menus/menu.h"

#include <functional>

#include "platform/app/app.h"
#include "platform/menus/menu_internal.h"
#include "platform/threads/main_thread.h"

namespace brindal::platform {

namespace {

// The label and optional shortcut a predefined item starts with; labels use the menu layer's "&"
// marker, which to_gtk_mnemonic converts when widgets are built.
struct PredefinedLook {
    const char* label;
    std::optional<Accelerator> accelerator;
};

PredefinedLook predefined_look(PredefinedKind kind) {
    // Every predefined shortcut uses Control; Copy, for example, becomes key GDK_KEY_c with
    // GDK_CONTROL_MASK.
    auto control = [](unsigned key) { return Accelerator{key, GDK_CONTROL_MASK}; };
    switch (kind) {
        case PredefinedKind::Undo:
            return {"Undo", control(GDK_KEY_z)};
        case PredefinedKind::Redo:
            return {"Redo", control(GDK_KEY_y)};
        case PredefinedKind::Cut:
            return {"Cu&t", control(GDK_KEY_x)};
        case PredefinedKind::Copy:
            return {"&Copy", control(GDK_KEY_c)};
        case PredefinedKind::Paste:
            return {"&Paste", control(GDK_KEY_v)};
        case PredefinedKind::SelectAll:
            return {"Select &All", control(GDK_KEY_a)};
        case PredefinedKind::Fullscreen:
            return {"Toggle Full Screen", std::nullopt};
        case PredefinedKind::Separator:
            // The empty label is never shown: make_item builds a separator widget for this kind
            // instead of a labelled item.
            return {"", std::nullopt};
    }
    // Reached only for a value outside the enumerators, which then looks like a separator's
    // record.
    return {"", std::nullopt};
}

// Runs `task` on the GUI thread and waits for it.
Result<void> on_gui_thread(std::function<void()> task) {
    // The returned true carries nothing; only whether query ran the task matters.
    auto done = query<bool>([task = std::move(task)] {
        task();
        return true;
    });
    if (!done) return std::move(done).take_error();
    return success();
}

// `fill` sets the new record's fields on the GUI thread, before any widget exists that could read
// them.
Result<std::shared_ptr<MenuItemNative>> create_native(std::function<void(MenuItemNative&)> fill) {
    return query<std::shared_ptr<MenuItemNative>>([fill = std::move(fill)] {
        auto native = std::make_shared<MenuItemNative>();
        fill(*native);
        return native;
    });
}

}  // namespace

Result<std::shared_ptr<MenuItem>> MenuItem::create(const App& app, std::string id, std::string text,
                                                   bool enabled, std::optional<std::string> accelerator) {
    // The lambda captures the arguments by reference, which relies on create_native returning only
    // after `fill` has run.
    auto native = create_native([&](MenuItemNative& n) {
        n.kind = MenuItemNative::Kind::Plain;
        // The id is copied, not moved, because it is moved into the handle once the record exists.
        n.id = id;
        n.text = std::move(text);
        n.enabled = enabled;
        // An accelerator text that does not parse leaves the item without a shortcut.
        if (accelerator) n.accelerator = parse_accelerator(*accelerator);
        // The record holds the app weakly; once the app is gone, on_item_activate sends no menu
        // event for this item.
        n.app = app.weak_inner();
    });
    // On failure no handle is made, and the caller gets query's error.
    if (!native) return std::move(native).take_error();
    auto item = std::make_shared<MenuItem>();
    item->m_id = std::move(id);
    item->m_native = std::move(native).value();
    return item;
}

Result<void> MenuItem::set_text(std::string text) const {
    // The task captures its own copy of the shared record, so it does not depend on this handle
    // staying alive.
    return on_gui_thread([native = m_native, text = std::move(text)] {
        native->text = text;
        show_text(*native);
    });
}

Result<std::string> MenuItem::text() const {
    // The text comes back as stored, "&" markers included, not in GTK's form.
    return query<std::string>([native = m_native] { return native->text; });
}

Result<std::shared_ptr<CheckMenuItem>> CheckMenuItem::create(const App& app, std::string id, std::string text,
                                                             bool enabled, bool checked) {
    auto native = create_native([&](MenuItemNative& n) {
        n.kind = MenuItemNative::Kind::Check;
        n.id = id;
        n.text = std::move(text);
        n.enabled = enabled;
        n.checked = checked;
        n.app = app.weak_inner();
    });
    if (!native) return std::move(native).take_error();
    auto item = std::make_shared<CheckMenuItem>();
    item->m_id = std::move(id);
    item->m_native = std::move(native).value();
    return item;
}

Result<bool> CheckMenuItem::is_checked() const {
    // A user's click also writes this flag, through on_item_activate, so the value can differ from
    // the last set_checked.
    return query<bool>([native = m_native] { return native->checked; });
}

Result<void> CheckMenuItem::set_checked(bool checked) const {
    return on_gui_thread([native = m_native, checked] {
        native->checked = checked;
        show_checked(*native);
    });
}

Result<std::string> CheckMenuItem::text() const {
    return query<std::string>([native = m_native] { return native->text; });
}

Result<std::shared_ptr<PredefinedMenuItem>> PredefinedMenuItem::create(const App& app, PredefinedKind kind) {
    auto native = create_native([&](MenuItemNative& n) {
        // Predefined records keep an empty id and the default enabled flag; on_item_activate runs
        // their action and returns before any menu event is sent.
        PredefinedLook look = predefined_look(kind);
        n.kind = MenuItemNative::Kind::Predefined;
        n.predefined = kind;
        n.text = look.label;
        n.accelerator = look.accelerator;
        n.app = app.weak_inner();
    });
    if (!native) return std::move(native).take_error();
    auto item = std::make_shared<PredefinedMenuItem>();
    item->m_kind = kind;
    item->m_native = std::move(native).value();
    return item;
}

Result<std::shared_ptr<Submenu>> Submenu::create(const App&, std::string text, bool enabled,
                                                 std::vector<MenuEntry> entries) {
    auto submenu = std::make_shared<Submenu>();
    submenu->m_text = std::move(text);
    submenu->m_enabled = enabled;
    submenu->m_entries = std::move(entries);
    return submenu;
}

// Entries may hold null handles; fill_shell skips them when widgets are built.
Result<std::shared_ptr<Menu>> Menu::create(const App&, std::vector<MenuEntry> entries) {
    auto menu = std::make_shared<Menu>();
    menu->m_entries = std::move(entries);
    return menu;
}

}  // namespace brindal::platform
