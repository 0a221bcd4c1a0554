/*
 * Translates the shortcut layer's key codes and modifier bits into X11 keysyms and masks, and
 * names shortcuts for messages. Every function works through two constant tables. kKeys pairs each
 * permitted code with a keysym and a name. kModifiers pairs each modifier bit with an X mask and a
 * name. The lookups are linear scans over read-only data, so nothing is shared or changed between
 * calls.
 */
#include "platform/shortcut/shortcut_keys.h"

#include <array>
#include <string_view>

#include <X11/X.h>
#include <X11/keysym.h>

namespace brindal::platform {

namespace {

struct Key {
    uint8_t code;
    unsigned long keysym;
    std::string_view name;
};

// Modifier keys, lock keys and the input-method keys of the list are left out:
// none of them makes a sensible global shortcut.
constexpr Key kKeys[] = {
    {0, XK_grave, "Backquote"},
    {1, XK_backslash, "Backslash"},
    {2, XK_bracketleft, "BracketLeft"},
    {3, XK_bracketright, "BracketRight"},
    {4, XK_comma, "Comma"},
    {5, XK_0, "0"},
    {6, XK_1, "1"},
    {7, XK_2, "2"},
    {8, XK_3, "3"},
    {9, XK_4, "4"},
    {10, XK_5, "5"},
    {11, XK_6, "6"},
    {12, XK_7, "7"},
    {13, XK_8, "8"},
    {14, XK_9, "9"},
    {15, XK_equal, "Equal"},
    {19, XK_a, "A"},
    {20, XK_b, "B"},
    {21, XK_c, "C"},
    {22, XK_d, "D"},
    {23, XK_e, "E"},
    {24, XK_f, "F"},
    {25, XK_g, "G"},
    {26, XK_h, "H"},
    {27, XK_i, "I"},
    {28, XK_j, "J"},
    {29, XK_k, "K"},
    {30, XK_l, "L"},
    {31, XK_m, "M"},
    {32, XK_n, "N"},
    {33, XK_o, "O"},
    {34, XK_p, "P"},
    {35, XK_q, "Q"},
    {36, XK_r, "R"},
    {37, XK_s, "S"},
    {38, XK_t, "T"},
    {39, XK_u, "U"},
    {40, XK_v, "V"},
    {41, XK_w, "W"},
    {42, XK_x, "X"},
    {43, XK_y, "Y"},
    {44, XK_z, "Z"},
    {45, XK_minus, "Minus"},
    {46, XK_period, "Period"},
    {47, XK_apostrophe, "Quote"},
    {48, XK_semicolon, "Semicolon"},
    {49, XK_slash, "Slash"},
    {52, XK_BackSpace, "Backspace"},
    {54, XK_Menu, "ContextMenu"},
    {57, XK_Return, "Enter"},
    {62, XK_space, "Space"},
    {63, XK_Tab, "Tab"},
    {72, XK_Delete, "Delete"},
    {73, XK_End, "End"},
    {74, XK_Help, "Help"},
    {75, XK_Home, "Home"},
    {76, XK_Insert, "Insert"},
    {77, XK_Page_Down, "PageDown"},
    {78, XK_Page_Up, "PageUp"},
    {79, XK_Down, "ArrowDown"},
    {80, XK_Left, "ArrowLeft"},
    {81, XK_Right, "ArrowRight"},
    {82, XK_Up, "ArrowUp"},
};

// Linear scan. Codes absent from kKeys, such as 16 to 18 or anything above 82, give nullptr, which
// callers turn into a refusal or a numbered name.
const Key* find_key(uint8_t code) {
    for (const Key& key : kKeys) {
        if (key.code == code) return &key;
    }
    return nullptr;
}

struct Modifier {
    uint32_t bit;
    unsigned x_mask;
    std::string_view name;
};

// This order fixes the order of the names in describe_shortcut, whatever order the bits were
// combined in.
constexpr std::array<Modifier, 4> kModifiers{{
    {Shortcut::kControl, ControlMask, "Control"},
    {Shortcut::kAlt, Mod1Mask, "Alt"},
    {Shortcut::kShift, ShiftMask, "Shift"},
    {Shortcut::kSuper, Mod4Mask, "Super"},
}};

}  // namespace

std::optional<unsigned long> keysym_for_key_code(uint8_t key) {
    const Key* found = find_key(key);
    if (!found) return std::nullopt;
    return found->keysym;
}

std::optional<unsigned> x_modifier_mask(uint32_t modifiers) {
    unsigned mask = 0;
    for (const Modifier& modifier : kModifiers) {
        // Each recognised bit is cleared so that unknown leftovers show up. kControl|kShift
        // (0x208) gives ControlMask|ShiftMask, while 0x20A leaves 0x2 set and yields nullopt.
        if (modifiers & modifier.bit) {
            mask |= modifier.x_mask;
            modifiers &= ~modifier.bit;
        }
    }
    if (modifiers != 0) return std::nullopt;
    // No modifiers at all gives mask 0, which counts as valid.
    return mask;
}

std::string describe_shortcut(const Shortcut& shortcut) {
    std::string text;
    for (const Modifier& modifier : kModifiers) {
        if (shortcut.modifiers & modifier.bit) text += std::string(modifier.name) + "+";
    }
    const Key* key = find_key(shortcut.key);
    // A code without an entry is shown by number, so Control with code 99 reads "Control+key 99".
    text += key ? std::string(key->name) : "key " + std::to_string(shortcut.key);
    return text;
}

}  // namespace brindal::platform
