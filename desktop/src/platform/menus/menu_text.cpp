/*
 * Converts the menu layer's text conventions into GTK's: "&" mnemonic markers into GTK
 * underscores, and accelerator strings into a GDK key value and modifier mask. parse_accelerator
 * splits a string on "+" and treats every piece but the last as a modifier name, resolved by
 * modifier_mask. It resolves the last piece as a key name with key_value, which uses number_after
 * for function keys. One unknown piece makes the whole accelerator fail, and names match ignoring
 * ASCII case. accelerator_equivalents supplies the extra keys that menu_widgets binds beside the
 * shown one.
 */
#include "platform/menus/menu_text.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "base/text.h"
#include "platform/menus/menu.h"

namespace brindal::platform {

std::string to_gtk_mnemonic(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    // Example: "&Save && Quit" gives "_Save & Quit", and "my_file" gives "my__file".
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else if (i + 1 < text.size()) {
                out += '_';
            } else {
                out += '&';  // a trailing marker has nothing to mark
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Maps one modifier name to its mask. Several names share a mask and masks are OR-ed together, so
// "Ctrl+Control+X" sets Control just once.
std::optional<unsigned> modifier_mask(std::string_view name) {
    struct Name {
        std::string_view text;
        unsigned mask;
    };
    // "Cmd" and "Meta" stand for the key beside Alt, which is Super here.
    static constexpr std::array<Name, 13> kModifiers{{
        {"CmdOrCtrl", GDK_CONTROL_MASK},
        {"CommandOrControl", GDK_CONTROL_MASK},
        {"CmdOrControl", GDK_CONTROL_MASK},
        {"CommandOrCtrl", GDK_CONTROL_MASK},
        {"Ctrl", GDK_CONTROL_MASK},
        {"Control", GDK_CONTROL_MASK},
        {"Shift", GDK_SHIFT_MASK},
        {"Alt", GDK_MOD1_MASK},
        {"Option", GDK_MOD1_MASK},
        {"Super", GDK_SUPER_MASK},
        {"Cmd", GDK_SUPER_MASK},
        {"Command", GDK_SUPER_MASK},
        {"Meta", GDK_SUPER_MASK},
    }};
    for (const auto& modifier : kModifiers) {
        if (text::equals_ignoring_ascii_case(name, modifier.text)) return modifier.mask;
    }
    return std::nullopt;
}

// Accepts `prefix` followed by one or two digits with no leading zero, within [low, high]. "F12"
// gives 12, while "F", "F05", "F123" and "F25" (above 24) give none.
std::optional<unsigned> number_after(std::string_view name, std::string_view prefix, unsigned low,
                                     unsigned high) {
    // Requiring more characters than the prefix leaves at least one digit, so digits[0] below is
    // in range.
    if (name.size() <= prefix.size() ||
        !text::equals_ignoring_ascii_case(name.substr(0, prefix.size()), prefix))
        return std::nullopt;
    unsigned value = 0;
    std::string_view digits = name.substr(prefix.size());
    // At most two digits keeps the value at 99 or less, far from overflow.
    if (digits.size() > 2 || digits[0] == '0') return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Tries a single letter or digit first, then the "KeyX" and "DigitN" forms, then F1 to F24, then
// the named table.
std::optional<unsigned> key_value(std::string_view name) {
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        // Upper and lower case give the same lowercase key value, since GDK numbers a to z
        // consecutively. "N" gives GDK_KEY_n, so Shift must be named as a modifier to require it.
        if (std::isalpha(c)) return GDK_KEY_a + unsigned(std::tolower(c) - 'a');
        if (std::isdigit(c)) return GDK_KEY_0 + unsigned(c - '0');
    }
    if (name.size() == 4 && text::equals_ignoring_ascii_case(name.substr(0, 3), "Key") &&
        std::isalpha(static_cast<unsigned char>(name[3])))
        return GDK_KEY_a + unsigned(std::tolower(static_cast<unsigned char>(name[3])) - 'a');
    if (name.size() == 6 && text::equals_ignoring_ascii_case(name.substr(0, 5), "Digit") &&
        std::isdigit(static_cast<unsigned char>(name[5])))
        return GDK_KEY_0 + unsigned(name[5] - '0');
    // GDK numbers function keys consecutively, so F24 is GDK_KEY_F1 plus 23.
    if (auto f = number_after(name, "F", 1, 24)) return GDK_KEY_F1 + (*f - 1);

    struct Name {
        std::string_view text;
        unsigned key;
    };
    // Punctuation is accepted both as a word and as the character itself: "Plus" and "+" give the
    // same key.
    static constexpr std::array<Name, 46> kKeys{{
        {"Plus", GDK_KEY_plus},
        {"+", GDK_KEY_plus},
        {"Minus", GDK_KEY_minus},
        {"-", GDK_KEY_minus},
        {"Equal", GDK_KEY_equal},
        {"=", GDK_KEY_equal},
        {"Space", GDK_KEY_space},
        {"Tab", GDK_KEY_Tab},
        {"Enter", GDK_KEY_Return},
        {"Return", GDK_KEY_Return},
        {"Escape", GDK_KEY_Escape},
        {"Esc", GDK_KEY_Escape},
        {"Backspace", GDK_KEY_BackSpace},
        {"Delete", GDK_KEY_Delete},
        {"Del", GDK_KEY_Delete},
        {"Insert", GDK_KEY_Insert},
        {"Home", GDK_KEY_Home},
        {"End", GDK_KEY_End},
        {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down},
        {"Up", GDK_KEY_Up},
        {"ArrowUp", GDK_KEY_Up},
        {"Down", GDK_KEY_Down},
        {"ArrowDown", GDK_KEY_Down},
        {"Left", GDK_KEY_Left},
        {"ArrowLeft", GDK_KEY_Left},
        {"Right", GDK_KEY_Right},
        {"ArrowRight", GDK_KEY_Right},
        {"Comma", GDK_KEY_comma},
        {",", GDK_KEY_comma},
        {"Period", GDK_KEY_period},
        {".", GDK_KEY_period},
        {"Slash", GDK_KEY_slash},
        {"/", GDK_KEY_slash},
        {"Backslash", GDK_KEY_backslash},
        {"\\", GDK_KEY_backslash},
        {"Semicolon", GDK_KEY_semicolon},
        {";", GDK_KEY_semicolon},
        {"Quote", GDK_KEY_apostrophe},
        {"'", GDK_KEY_apostrophe},
        {"Backquote", GDK_KEY_grave},
        {"`", GDK_KEY_grave},
        {"BracketLeft", GDK_KEY_bracketleft},
        {"[", GDK_KEY_bracketleft},
        {"BracketRight", GDK_KEY_bracketright},
        {"]", GDK_KEY_bracketright},
    }};
    for (const auto& key : kKeys) {
        if (text::equals_ignoring_ascii_case(name, key.text)) return key.key;
    }
    return std::nullopt;
}

}  // namespace

// Example: "CmdOrCtrl+Shift+N" splits into "CmdOrCtrl", "Shift" and "N", giving the modifiers
// Control|Shift and the key GDK_KEY_n.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        // With no "+" left, `plus` is npos and substr takes the rest of the text. An empty text
        // yields one empty piece, which key_value rejects.
        tokens.push_back(text::trim_unicode_white_space(text.substr(start, plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // A key named "+" itself leaves two empty pieces at the end ("Ctrl++").
    std::string_view key_name = tokens.back();
    tokens.pop_back();
    // "Ctrl++" splits into "Ctrl", "" and "", and both empty pieces give way to the key "+". A
    // lone "+" splits into "" and "", which gives key "+" with no modifiers.
    if (key_name.empty() && !tokens.empty() && tokens.back().empty()) {
        key_name = "+";
        tokens.pop_back();
    }

    Accelerator accelerator;
    for (std::string_view name : tokens) {
        auto mask = modifier_mask(name);
        // An empty piece here also fails the whole accelerator, as in "Ctrl++X" or a leading "+".
        if (!mask) return std::nullopt;
        accelerator.modifiers |= *mask;
    }
    auto key = key_value(key_name);
    if (!key) return std::nullopt;
    accelerator.key = *key;
    return accelerator;
}

// The extra keys keep the original modifiers: Control+plus also binds Control+equal and
// Control+KP_Add.
std::vector<Accelerator> accelerator_equivalents(const Accelerator& accelerator) {
    switch (accelerator.key) {
        case GDK_KEY_plus:
            return {{GDK_KEY_equal, accelerator.modifiers}, {GDK_KEY_KP_Add, accelerator.modifiers}};
        case GDK_KEY_minus:
            return {{GDK_KEY_KP_Subtract, accelerator.modifiers}};
        case GDK_KEY_0:
            return {{GDK_KEY_KP_0, accelerator.modifiers}};
        default:
            return {};
    }
}

}  // namespace brindal::platform
