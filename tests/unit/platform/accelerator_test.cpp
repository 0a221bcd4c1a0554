/*
 * Tests three menu helpers. parse_accelerator turns shortcut text into a GDK key and modifier
 * mask, or into nothing. accelerator_equivalents lists the extra keys a parsed shortcut also
 * answers. to_gtk_mnemonic rewrites ampersand mnemonics into GTK's underscore form.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "platform/menus/menu.h"
#include "platform/menus/menu_text.h"

using brindal::platform::Accelerator;
using brindal::platform::accelerator_equivalents;
using brindal::platform::parse_accelerator;
using brindal::platform::to_gtk_mnemonic;

namespace {

// An empty expected value means the text must leave the item without a shortcut.
struct AcceleratorCase {
    const char* text;
    std::optional<Accelerator> expected;
};

// Short names for the GDK masks the parser should produce; Alt is expected as the MOD1 mask.
constexpr unsigned kCtrl = GDK_CONTROL_MASK;
constexpr unsigned kShift = GDK_SHIFT_MASK;
constexpr unsigned kAlt = GDK_MOD1_MASK;
constexpr unsigned kSuper = GDK_SUPER_MASK;

}  // namespace

TEST(Accelerator, PlusMinusAndZeroAlsoAnswerTheirUnshiftedAndKeypadKeys) {
    // Flattens the equivalents into key and modifier pairs, so that whole lists compare at once,
    // order included.
    auto keys = [](const Accelerator& accelerator) {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const auto& also : accelerator_equivalents(accelerator))
            out.emplace_back(also.key, also.modifiers);
        return out;
    };
    using Keys = std::vector<std::pair<unsigned, unsigned>>;
    // Plus also answers the unshifted equal key and keypad add with the same modifiers, even when
    // Shift is already part of the shortcut.
    EXPECT_EQ(keys({GDK_KEY_plus, kCtrl}), (Keys{{GDK_KEY_equal, kCtrl}, {GDK_KEY_KP_Add, kCtrl}}));
    EXPECT_EQ(keys({GDK_KEY_minus, kCtrl}), (Keys{{GDK_KEY_KP_Subtract, kCtrl}}));
    EXPECT_EQ(keys({GDK_KEY_plus, kCtrl | kShift}),
              (Keys{{GDK_KEY_equal, kCtrl | kShift}, {GDK_KEY_KP_Add, kCtrl | kShift}}));
    // Among the digits only zero gains a keypad twin, and equal gains nothing back, so the mapping
    // runs one way.
    EXPECT_EQ(keys({GDK_KEY_0, kCtrl}), (Keys{{GDK_KEY_KP_0, kCtrl}}));
    EXPECT_EQ(keys({GDK_KEY_9, kCtrl}), Keys{});
    EXPECT_EQ(keys({GDK_KEY_equal, kCtrl}), Keys{});
}

TEST(Accelerator, ParsesTheMenuLayerSyntax) {
    // Modifier names match in any case, and their bits are ORed, so Cmd, Meta and Command together
    // still give one Super bit. CmdOrCtrl and CommandOrControl give Control, Option gives Alt, and
    // spaces around the parts are dropped. Key names also accept forms such as KeyK and Digit7,
    // and F keys run from F1 to F24 without leading zeros.
    const AcceleratorCase cases[] = {
        {"CmdOrCtrl+N", Accelerator{GDK_KEY_n, kCtrl}},
        {"CmdOrCtrl+R", Accelerator{GDK_KEY_r, kCtrl}},
        {"CmdOrCtrl+W", Accelerator{GDK_KEY_w, kCtrl}},
        {"CmdOrCtrl+Q", Accelerator{GDK_KEY_q, kCtrl}},
        {"CmdOrCtrl+Plus", Accelerator{GDK_KEY_plus, kCtrl}},
        {"CmdOrCtrl+-", Accelerator{GDK_KEY_minus, kCtrl}},
        {"CmdOrCtrl+Minus", Accelerator{GDK_KEY_minus, kCtrl}},
        {"CmdOrCtrl+0", Accelerator{GDK_KEY_0, kCtrl}},
        {"Ctrl++", Accelerator{GDK_KEY_plus, kCtrl}},
        {"+", Accelerator{GDK_KEY_plus, 0}},
        {"CommandOrControl+Shift+N", Accelerator{GDK_KEY_n, kCtrl | kShift}},
        {"control+shift+alt+super+z", Accelerator{GDK_KEY_z, kCtrl | kShift | kAlt | kSuper}},
        {"Option+Cmd+Meta+Command+KeyK", Accelerator{GDK_KEY_k, kAlt | kSuper}},
        {" Ctrl + Shift + Digit7 ", Accelerator{GDK_KEY_7, kCtrl | kShift}},
        {"F5", Accelerator{GDK_KEY_F5, 0}},
        {"Alt+F24", Accelerator{GDK_KEY_F24, kAlt}},
        {"Ctrl+Space", Accelerator{GDK_KEY_space, kCtrl}},
        {"Shift+Tab", Accelerator{GDK_KEY_Tab, kShift}},
        {"Ctrl+Enter", Accelerator{GDK_KEY_Return, kCtrl}},
        {"Ctrl+Return", Accelerator{GDK_KEY_Return, kCtrl}},
        {"Esc", Accelerator{GDK_KEY_Escape, 0}},
        {"Escape", Accelerator{GDK_KEY_Escape, 0}},
        {"Ctrl+Backspace", Accelerator{GDK_KEY_BackSpace, kCtrl}},
        {"Ctrl+Delete", Accelerator{GDK_KEY_Delete, kCtrl}},
        {"Alt+Up", Accelerator{GDK_KEY_Up, kAlt}},
        {"Alt+ArrowLeft", Accelerator{GDK_KEY_Left, kAlt}},
        {"Ctrl+PageDown", Accelerator{GDK_KEY_Page_Down, kCtrl}},
        {"Ctrl+,", Accelerator{GDK_KEY_comma, kCtrl}},
        {"Ctrl+Period", Accelerator{GDK_KEY_period, kCtrl}},
        {"Ctrl+/", Accelerator{GDK_KEY_slash, kCtrl}},
        {"Ctrl+[", Accelerator{GDK_KEY_bracketleft, kCtrl}},
        {"Ctrl+Backquote", Accelerator{GDK_KEY_grave, kCtrl}},
        {"Ctrl+=", Accelerator{GDK_KEY_equal, kCtrl}},
        // Texts that leave an item without a shortcut.
        {"", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Hyper+N", std::nullopt},
        {"Ctrl+NoSuchKey", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F05", std::nullopt},
        {"Ctrl+N+M", std::nullopt},
        {"Ctrl++N", std::nullopt},
        {"Ctrl+É", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // A plus is taken as the key only in last place, as in + or Ctrl++; any text after the
        // key, as in Ctrl++N or Ctrl+N+M, is refused.
        auto parsed = parse_accelerator(c.text);
        // Presence is compared first so that the fields below are read only when both sides hold a
        // value; two empty optionals pass here.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->key, c.expected->key);
            EXPECT_EQ(parsed->modifiers, c.expected->modifiers);
        }
    }
}

TEST(Mnemonic, AmpersandBecomesGtkUnderscore) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cu&t", "Cu_t"},
        {"&Copy", "_Copy"},
        {"Select &All", "Select _All"},
        {"Salt && Pepper", "Salt & Pepper"},
        {"snake_case", "snake__case"},
        {"Trailing&", "Trailing&"},
        {"Check for updates…", "Check for updates…"},
    };
    // A single ampersand marks the mnemonic and becomes an underscore, and a doubled one is a
    // literal ampersand. An existing underscore is doubled so GTK shows it as text, and a lone
    // trailing ampersand is left as is.
    for (const auto& [given, expected] : cases) EXPECT_EQ(to_gtk_mnemonic(given), expected) << given;
}
