/*
 * Tests the mapping of stored shortcuts to X11: a key code index to a keysym, modifier bits to X
 * masks, and a whole shortcut to readable text.
 */
#include "platform/shortcut/shortcut_keys.h"

#include <gtest/gtest.h>
// After GoogleTest: X.h defines a macro None that GoogleTest uses as a name.
#include <X11/X.h>
#include <X11/keysym.h>

using namespace brindal::platform;

TEST(ShortcutKeys, W3cKeyCodesMapToKeysyms) {
    // Letters run from 19 for a to 44 for z, and digits from 5 for 0 to 14 for 9, one code each.
    const std::pair<uint8_t, unsigned long> cases[] = {
        {Shortcut::kSpace, XK_space},
        {19, XK_a},
        {44, XK_z},
        {5, XK_0},
        {14, XK_9},
        {0, XK_grave},
        {15, XK_equal},
        {45, XK_minus},
        {63, XK_Tab},
        {57, XK_Return},
        {72, XK_Delete},
        {79, XK_Down},
        {82, XK_Up},
    };
    for (const auto& [code, keysym] : cases) EXPECT_EQ(keysym_for_key_code(code), keysym) << int(code);
    // Modifier and lock keys themselves, and codes past the list's known part, are refused.
    for (uint8_t code : {50, 53, 55, 60, 61, 83, 200}) EXPECT_FALSE(keysym_for_key_code(code)) << int(code);
}

TEST(ShortcutKeys, ModifierBitsMapToXMasks) {
    EXPECT_EQ(x_modifier_mask(Shortcut::kControl | Shortcut::kShift), unsigned(ControlMask | ShiftMask));
    EXPECT_EQ(x_modifier_mask(Shortcut::kAlt | Shortcut::kSuper), unsigned(Mod1Mask | Mod4Mask));
    EXPECT_EQ(x_modifier_mask(0), 0u);
    // A bit outside the four known modifiers makes the whole result false instead of being
    // dropped.
    EXPECT_FALSE(x_modifier_mask(Shortcut::kControl | 0x2));
}

TEST(ShortcutKeys, DescribesTheToggleShortcut) {
    auto toggle = Shortcut::make(Shortcut::kControl | Shortcut::kShift, Shortcut::kSpace);
    EXPECT_EQ(toggle.id, 0x0208003eu);
    EXPECT_EQ(describe_shortcut(toggle), "Control+Shift+Space");
    // A key code without a name is written as "key" followed by its number.
    EXPECT_EQ(describe_shortcut(Shortcut::make(Shortcut::kAlt, 200)), "Alt+key 200");
}
