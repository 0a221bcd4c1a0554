/*
 * Turns the menu tables into live menu objects. create_entry makes one plain or predefined entry,
 * app_menu nests such entries in four submenus, and the tray menu is built around two update items
 * that tray_update_items makes first so the caller can keep them. Every creator returns a Result;
 * the first error stops the build and is passed up, and the entries made so far are dropped.
 * tray_update_items must run before tray_menu, whose argument it produces.
 */
#include "main/menus.h"

#include <string>
#include <vector>

#include "main/menu_tables.h"

namespace brindal::app {

namespace {

// Passed for every item these builders create, so none starts disabled.
constexpr bool kEnabled = true;

template <typename T>
Result<platform::MenuEntry> as_entry(Result<std::shared_ptr<T>> created) {
    if (!created) return std::move(created).take_error();
    return platform::MenuEntry(std::move(created).value());
}

// Plain and predefined entries only; check items are made by their owners.
Result<platform::MenuEntry> create_entry(const platform::App& app, const MenuEntryDescription& entry) {
    using Kind = MenuEntryDescription::Kind;
    // Check entries fall out of the switch to the error below.
    switch (entry.kind) {
        case Kind::Item: {
            std::optional<std::string> accelerator;
            // An empty accelerator text becomes no accelerator at all.
            if (!entry.accelerator.empty()) accelerator = std::string(entry.accelerator);
            return as_entry(platform::MenuItem::create(app, std::string(entry.id), std::string(entry.text),
                                                       kEnabled, std::move(accelerator)));
        }
        case Kind::Predefined:
            return as_entry(platform::PredefinedMenuItem::create(app, entry.predefined));
        case Kind::Check:
            break;
    }
    // Reached for a Check entry, or a kind value outside the enum.
    return make_error("a check item in a menu that does not own it");
}

}  // namespace

Result<std::shared_ptr<platform::Menu>> app_menu(const platform::App& app) {
    std::vector<platform::MenuEntry> submenus;
    for (const auto& submenu : app_menu_description()) {
        std::vector<platform::MenuEntry> entries;
        // Entries are created in table order, and one failure ends the whole menu.
        for (const auto& description : submenu.entries) {
            auto entry = create_entry(app, description);
            if (!entry) return std::move(entry).take_error();
            entries.push_back(std::move(entry).value());
        }
        auto created =
            as_entry(platform::Submenu::create(app, std::string(submenu.text), kEnabled, std::move(entries)));
        if (!created) return std::move(created).take_error();
        submenus.push_back(std::move(created).value());
    }
    return platform::Menu::create(app, std::move(submenus));
}

Result<TrayUpdateItems> tray_update_items(const platform::App& app, bool automatic_updates) {
    std::string_view check_text;
    std::string_view auto_text;
    // Both texts come from the tray table; an id missing from it leaves its text empty.
    for (const auto& entry : tray_menu_description()) {
        if (entry.id == kCheckUpdatesId) check_text = entry.text;
        if (entry.id == kAutoUpdatesId) auto_text = entry.text;
    }
    auto check = platform::MenuItem::create(app, std::string(kCheckUpdatesId), std::string(check_text),
                                            kEnabled, std::nullopt);
    if (!check) return std::move(check).take_error();
    auto automatic = platform::CheckMenuItem::create(app, std::string(kAutoUpdatesId), std::string(auto_text),
                                                     kEnabled, automatic_updates);
    if (!automatic) return std::move(automatic).take_error();
    return TrayUpdateItems{std::move(check).value(), std::move(automatic).value()};
}

Result<std::shared_ptr<platform::Menu>> tray_menu(const platform::App& app,
                                                  const TrayUpdateItems& update_items) {
    std::vector<platform::MenuEntry> entries;
    for (const auto& description : tray_menu_description()) {
        // The kept items are inserted by id, so the menu and TrayUpdateItems hold the same
        // objects.
        if (description.id == kCheckUpdatesId) {
            entries.emplace_back(update_items.check_updates);
        } else if (description.id == kAutoUpdatesId) {
            entries.emplace_back(update_items.auto_updates);
        } else {
            auto entry = create_entry(app, description);
            if (!entry) return std::move(entry).take_error();
            entries.push_back(std::move(entry).value());
        }
    }
    // The menu is created only after every entry exists.
    return platform::Menu::create(app, std::move(entries));
}

}  // namespace brindal::app
