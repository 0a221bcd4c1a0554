/*
 * Checks global shortcuts against a real X server. The fixture adds the GlobalShortcuts plugin
 * with a handler that records each event, with whether it ran on the GUI thread, under a mutex.
 * Tests register combinations, mostly from a worker thread, send keys with xdotool through
 * run_command so the loop keeps spinning, then collect events with wait_for. TearDown calls
 * on_exit on each plugin to stop the listener.
 */
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "platform/shortcut/global_shortcut.h"
#include "platform/threads/main_thread.h"
// After GoogleTest: Xlib defines a macro None that GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace brindal::platform;
using namespace gui_test;

namespace {

const Shortcut kToggle = Shortcut::make(Shortcut::kControl | Shortcut::kShift, Shortcut::kSpace);

struct Heard {
    Shortcut shortcut;
    ShortcutState state;
    bool on_gui_thread;
};

class ShortcutTest : public testing::Test {
protected:
    void SetUp() override {
        auto added =
            GlobalShortcuts::add(app, [this](const App&, const Shortcut& shortcut, ShortcutState state) {
                // The handler runs off the GUI thread, as expect_one_press_and_release checks, so
                // heard is only touched under the mutex.
                std::lock_guard lock(mutex);
                heard.push_back({shortcut, state, is_main_thread()});
            });
        ASSERT_TRUE(added.ok()) << added.error();
        shortcuts = added.value();
    }
    void TearDown() override {
        // The application holds the plugin; its exit stops the listener.
        for (auto& plugin : app.inner().plugins) plugin->on_exit(app);
    }

    // Registration waits for the listener thread, never for the GUI loop.
    brindal::Result<void> register_off_gui(const Shortcut& shortcut) {
        brindal::Result<void> result = brindal::make_error("not run");
        // The result starts as an error, so a worker that never finishes leaves a failure to check
        // rather than a success.
        run_off_gui_thread([&] { result = shortcuts->register_shortcut(shortcut); });
        return result;
    }

    std::vector<Heard> wait_for(size_t count) {
        spin_until([&] {
            std::lock_guard lock(mutex);
            return heard.size() >= count;
        });
        spin_for(300ms);  // anything more would come now
        std::lock_guard lock(mutex);
        return heard;
    }

    void clear() {
        std::lock_guard lock(mutex);
        heard.clear();
    }

    App app = make_app();
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::mutex mutex;
    std::vector<Heard> heard;
};

void expect_one_press_and_release(const std::vector<Heard>& heard) {
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].shortcut, kToggle);
    EXPECT_EQ(heard[0].state, ShortcutState::Pressed);
    EXPECT_EQ(heard[1].shortcut, kToggle);
    EXPECT_EQ(heard[1].state, ShortcutState::Released);
    // Only the press is checked for its thread.
    EXPECT_FALSE(heard[0].on_gui_thread);
}

}  // namespace

TEST_F(ShortcutTest, KeyPressReachesTheHandlerOnceAsPressThenRelease) {
    ASSERT_TRUE(register_off_gui(kToggle).ok());
    // Registering again on the GUI thread keeps a single grab: one key stroke still gives exactly
    // one press and one release.
    ASSERT_TRUE(shortcuts->register_shortcut(kToggle).ok());  // again: nothing changes
    ASSERT_EQ(run_command("xdotool key ctrl+shift+space"), 0);
    expect_one_press_and_release(wait_for(2));

    // Other combinations of the same key are not ours.
    clear();
    // Ctrl+Space, Shift+Space and bare Space must all be ignored: the modifiers have to match
    // exactly.
    ASSERT_EQ(run_command("xdotool key ctrl+space shift+space space"), 0);
    spin_for(500ms);
    // The lock is held to the end of the test because the handler may still run.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ShortcutTest, LockKeysDoNotStopTheShortcut) {
    ASSERT_TRUE(register_off_gui(kToggle).ok());
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        clear();
        // The lock key is pressed before the combination and again after it, so each round and the
        // next test start with the lock off.
        ASSERT_EQ(run_command(std::string("xdotool key ") + lock + " key ctrl+shift+space key " + lock), 0);
        expect_one_press_and_release(wait_for(2));
    }
}

TEST_F(ShortcutTest, HeldKeysGiveOnePress) {
    ASSERT_TRUE(register_off_gui(kToggle).ok());
    // Xvfb repeats a held key after 660 ms, every 40 ms.
    ASSERT_EQ(run_command("xdotool keydown ctrl+shift+space sleep 1.5 keyup space keyup ctrl+shift"), 0);
    expect_one_press_and_release(wait_for(2));
}

TEST_F(ShortcutTest, CombinationHeldByAnotherClientIsRefused) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    // A second X connection grabs the same combination first, so the registration below has to
    // collide with it.
    KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    auto refused = register_off_gui(kToggle);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Control+Shift+Space is already taken by another application");
    // What was granted before the refusal was given back: once free, the grab works.
    XCloseDisplay(other);
    EXPECT_TRUE(register_off_gui(kToggle).ok());
}

TEST_F(ShortcutTest, KeysWithoutAnXKeyAreRefused) {
    auto refused = register_off_gui(Shortcut::make(Shortcut::kControl, 53));  // CapsLock
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the key of Control+key 53 cannot be used for a global shortcut");
    EXPECT_FALSE(register_off_gui(Shortcut::make(0x4, Shortcut::kSpace)).ok());
    EXPECT_TRUE(register_off_gui(Shortcut::make(Shortcut::kAlt | Shortcut::kSuper, 19)).ok());  // Alt+Super+A
}

TEST(GlobalShortcuts, AddingFailsWithoutAnXDisplay) {
    App app = make_app();
    // DISPLAY is put back before the assertions, so a failing check cannot leave later tests
    // pointed at a display that does not exist.
    std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    auto added = GlobalShortcuts::add(app, [](const App&, const Shortcut&, ShortcutState) {});
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "could not open the X display \":9999\"");
    // A failed add leaves no plugin behind in the application.
    EXPECT_TRUE(app.inner().plugins.empty());
}
