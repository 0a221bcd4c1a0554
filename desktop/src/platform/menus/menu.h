// Native menus over GTK. Items are shared handles; creation and changes are
// carried out on the GUI thread (a call from another thread waits for it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace brindal::platform {

class App;
struct MenuItemNative;

enum class PredefinedKind { Undo, Redo, Cut, Copy, Paste, SelectAll, Fullscreen, Separator };

// Parsed accelerator ("CmdOrCtrl+Shift+N"): a GDK key value and modifier mask.
struct Accelerator {
    unsigned key = 0;
    unsigned modifiers = 0;
};
// Parses the menu layer's accelerator syntax; none when it cannot.
std::optional<Accelerator> parse_accelerator(std::string_view text);
// Keys that act as `accelerator` does without being shown with it: the
// unshifted "=" and the keypad's plus for plus, the keypad's minus for minus
// and the keypad's 0 for 0, as browsers take them on every layout.
std::vector<Accelerator> accelerator_equivalents(const Accelerator& accelerator);

class MenuItem {
public:
    static Result<std::shared_ptr<MenuItem>> create(const App& app, std::string id, std::string text,
                                                    bool enabled, std::optional<std::string> accelerator);
    const std::string& id() const { return m_id; }
    Result<void> set_text(std::string text) const;
    Result<std::string> text() const;

    std::shared_ptr<MenuItemNative> native() const { return m_native; }

private:
    std::string m_id;
    std::shared_ptr<MenuItemNative> m_native;
    friend struct MenuFactory;
};

class CheckMenuItem {
public:
    static Result<std::shared_ptr<CheckMenuItem>> create(const App& app, std::string id, std::string text,
                                                         bool enabled, bool checked);
    const std::string& id() const { return m_id; }
    Result<bool> is_checked() const;
    Result<void> set_checked(bool checked) const;
    Result<std::string> text() const;

    std::shared_ptr<MenuItemNative> native() const { return m_native; }

private:
    std::string m_id;
    std::shared_ptr<MenuItemNative> m_native;
    friend struct MenuFactory;
};

class PredefinedMenuItem {
public:
    static Result<std::shared_ptr<PredefinedMenuItem>> create(const App& app, PredefinedKind kind);
    PredefinedKind kind() const { return m_kind; }
    std::shared_ptr<MenuItemNative> native() const { return m_native; }

private:
    PredefinedKind m_kind = PredefinedKind::Separator;
    std::shared_ptr<MenuItemNative> m_native;
    friend struct MenuFactory;
};

class Submenu;
using MenuEntry = std::variant<std::shared_ptr<MenuItem>, std::shared_ptr<CheckMenuItem>,
                               std::shared_ptr<PredefinedMenuItem>, std::shared_ptr<Submenu>>;

class Submenu {
public:
    static Result<std::shared_ptr<Submenu>> create(const App& app, std::string text, bool enabled,
                                                   std::vector<MenuEntry> entries);
    const std::string& text() const { return m_text; }
    bool enabled() const { return m_enabled; }
    const std::vector<MenuEntry>& entries() const { return m_entries; }

private:
    std::string m_text;
    bool m_enabled = true;
    std::vector<MenuEntry> m_entries;
};

class Menu {
public:
    static Result<std::shared_ptr<Menu>> create(const App& app, std::vector<MenuEntry> entries);
    const std::vector<MenuEntry>& entries() const { return m_entries; }

private:
    std::vector<MenuEntry> m_entries;
};

}  // namespace brindal::platform
