/*
 * Tests WindowStateStore and update_window_state against FakeWindow, a scripted WindowOps.
 * FakeWindow logs each command in order, applies it to a shared FakeState, and can fail one named
 * call. restore applies a remembered record through the window's commands in a fixed order,
 * fitting it into the work area it lands on. track, track_maximized, track_hidden and track_shown
 * update the record from window events, and save queries open windows through a lookup before
 * writing the file. written_table shows what the store would save with no window open. Tests set
 * FakeState fields directly between calls to act as a window manager.
 */
#include "platform/window_state/window_state_store.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brindal::platform {
namespace {

namespace fs = std::filesystem;

// The table the store writes while none of its windows is open.
WindowStateTable written_table(WindowStateStore& store) {
    // A static counter plus the process id gives each call its own directory, so repeated calls
    // and parallel test processes do not collide.
    static int written = 0;
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        ("written-window-state-" + std::to_string(getpid()) + "-" + std::to_string(++written));
    fs::remove_all(dir);
    // No label finds a window, so save can only write the table as it stands.
    const auto none_open = [](const std::string&) { return std::unique_ptr<WindowOps>(); };
    auto saved = store.save(dir, "state.json", none_open, StateFlags::All);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
    auto table = read_window_state_file(dir / "state.json");
    EXPECT_TRUE(table.ok());
    fs::remove_all(dir);
    // A failed read yields an empty table. The EXPECT_TRUE above has already reported the failure.
    return table.ok() ? std::move(table).value() : WindowStateTable{};
}

// A window that does what it is told, logs every command and can be made
// to fail one call by name.
struct FakeState {
    std::string label = "main";
    // The tests' expected records use this size and place whenever the store records the window as
    // it is, e.g. {1120, 800, 40, 30, ...}.
    PhysicalSize size{1120, 800};
    PhysicalPosition position{40, 30};
    bool maximized = false;
    bool minimized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool page_fullscreen = false;  // with `fullscreen`: the page asked for it
    bool reports_position = true;  // false: under Wayland
    // One 1920x1080 monitor at the origin unless a test sets others.
    std::vector<MonitorArea> monitors{{{0, 0}, {1920, 1080}}};
    std::vector<MonitorArea> work_areas;  // one per monitor; the monitors themselves when empty
    // The same 380x480 minimum the fitting cases use.
    PhysicalSize min_size{380, 480};
    std::optional<PhysicalPosition> work_area_asked;  // the point of the last work-area query

    std::string failing;                             // name of the call that fails
    std::vector<std::string> commands;               // commands in the order given
    std::function<void(const std::string&)> during;  // runs inside each command
};

// Several FakeWindows may share one FakeState, as the save lookups create them, so every handle
// sees the same state and log.
class FakeWindow final : public WindowOps {
public:
    explicit FakeWindow(std::shared_ptr<FakeState> state) : m_s(std::move(state)) {}

    const std::string& label() const override { return m_s->label; }

    Result<void> show() override {
        return command("show", "show", [&] { m_s->visible = true; });
    }
    Result<void> set_focus() override {
        return command("set_focus", "set_focus", [] {});
    }
    Result<void> maximize() override {
        return command("maximize", "maximize", [&] { m_s->maximized = true; });
    }
    Result<void> set_fullscreen(bool on) override {
        return command("set_fullscreen", "set_fullscreen " + flag(on), [&] { m_s->fullscreen = on; });
    }
    Result<void> set_decorations(bool on) override {
        return command("set_decorations", "set_decorations " + flag(on), [&] { m_s->decorated = on; });
    }
    Result<void> set_inner_size(PhysicalSize size) override {
        return command("set_inner_size",
                       "set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height),
                       [&] { m_s->size = size; });
    }
    Result<void> set_outer_position(PhysicalPosition at) override {
        return command("set_outer_position",
                       "set_outer_position " + std::to_string(at.x) + "," + std::to_string(at.y),
                       [&] { m_s->position = at; });
    }

    Result<bool> is_visible() override { return query("is_visible", m_s->visible); }
    Result<bool> is_maximized() override { return query("is_maximized", m_s->maximized); }
    Result<bool> is_minimized() override { return query("is_minimized", m_s->minimized); }
    Result<bool> is_fullscreen() override { return query("is_fullscreen", m_s->fullscreen); }
    Result<bool> is_page_fullscreen() override { return query("is_page_fullscreen", m_s->page_fullscreen); }
    Result<bool> is_decorated() override { return query("is_decorated", m_s->decorated); }
    Result<PhysicalSize> inner_size() override { return query("inner_size", m_s->size); }
    Result<PhysicalPosition> outer_position() override { return query("outer_position", m_s->position); }
    Result<bool> reports_position() override { return query("reports_position", m_s->reports_position); }
    Result<std::vector<MonitorArea>> available_monitors() override {
        return query("available_monitors", m_s->monitors);
    }
    Result<PhysicalSize> min_inner_size() override { return query("min_inner_size", m_s->min_size); }
    // The monitor holding the point, else the first one.
    Result<MonitorArea> work_area(std::optional<PhysicalPosition> point) override {
        m_s->work_area_asked = point;
        // Containment is tested against the monitors, half-open and in 64 bits, while the answer
        // comes from work_areas at the same index. When several monitors hold the point, the last
        // one wins.
        const auto& areas = m_s->work_areas.empty() ? m_s->monitors : m_s->work_areas;
        size_t index = 0;
        for (size_t i = 0; point && i < m_s->monitors.size(); ++i) {
            const auto& m = m_s->monitors[i];
            if (point->x >= m.position.x && point->x < m.position.x + static_cast<int64_t>(m.size.width) &&
                point->y >= m.position.y && point->y < m.position.y + static_cast<int64_t>(m.size.height))
                index = i;
        }
        return query("work_area", areas.at(index));
    }

private:
    static std::string flag(bool on) { return on ? "true" : "false"; }

    template <typename Apply>
    Result<void> command(const std::string& name, const std::string& entry, Apply apply) {
        // A failing command returns before it is logged or applied, so the log ends with the last
        // command that succeeded.
        if (m_s->failing == name) return make_error(name + " failed");
        m_s->commands.push_back(entry);
        apply();
        // during runs after the change is applied, so a test can feed events to the store while a
        // restore is still running.
        if (m_s->during) m_s->during(name);
        return success();
    }
    template <typename T>
    Result<T> query(const std::string& name, T value) {
        if (m_s->failing == name) return make_error(name + " failed");
        return value;
    }

    std::shared_ptr<FakeState> m_s;
};

using Commands = std::vector<std::string>;

// Only the kind and the field that kind uses are set.
WindowEvent moved(int32_t x, int32_t y) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Moved;
    event.position = {x, y};
    return event;
}
WindowEvent resized(uint32_t width, uint32_t height) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Resized;
    event.size = {width, height};
    return event;
}
WindowEvent close_requested() {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    return event;
}

WindowStateTable table_of(const std::string& label, const SavedWindowRecord& record) {
    WindowStateTable table;
    table.set(label, record);
    return table;
}

class WindowStateAlgorithms : public ::testing::Test {
protected:
    // Each test gets a fresh state and a window bound to it.
    std::shared_ptr<FakeState> m_state = std::make_shared<FakeState>();
    FakeWindow m_window{m_state};
};

TEST_F(WindowStateAlgorithms, RestoreAppliesTheRecordInOrderAndShowsAndFocuses) {
    // The record has decorated false and fullscreen true. The order must be decorations, position,
    // size, fullscreen, then show and focus. prev_x and prev_y go unused for a window that is not
    // maximized.
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 7, 8, false, true, false, true}));
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    EXPECT_EQ(m_state->commands,
              (Commands{"set_decorations false", "set_outer_position 100,50", "set_inner_size 800x600",
                        "set_fullscreen true", "show", "set_focus"}));
}

TEST_F(WindowStateAlgorithms, RestoreOfAMaximizedRecordMovesToThePlaceBeforeMaximizing) {
    // A maximized record is placed at prev_x, prev_y (300, 200) rather than at x, y (0, 0), sized,
    // and only then maximized.
    WindowStateStore store(table_of("main", {800, 600, 0, 0, 300, 200, true, true, true, false}));
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    EXPECT_EQ(m_state->commands,
              (Commands{"set_decorations true", "set_outer_position 300,200", "set_inner_size 800x600",
                        "maximize", "set_fullscreen false", "show", "set_focus"}));
}

TEST_F(WindowStateAlgorithms, RestoreLeavesAPositionOffEveryMonitorButAppliesTheSize) {
    // The monitors span x 0 to 3200, so x = 5000 is off both. The position command is skipped, but
    // the size is still applied.
    m_state->monitors = {{{0, 0}, {1920, 1080}}, {{1920, 0}, {1280, 1024}}};
    WindowStateStore store(table_of("main", {800, 600, 5000, 40, 0, 0, false, true, true, false}));
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    EXPECT_EQ(m_state->commands, (Commands{"set_decorations true", "set_inner_size 800x600",
                                           "set_fullscreen false", "show", "set_focus"}));
}

TEST_F(WindowStateAlgorithms, RestoreFitsTheWindowIntoTheWorkAreaItLandsOnAndRemembersWhatItApplied) {
    m_state->monitors = {{{0, 0}, {1920, 1080}}, {{1920, 0}, {1280, 1024}}};
    // The second monitor's work area is lower than the window's minimum height.
    m_state->work_areas = {{{0, 0}, {1920, 1040}}, {{1920, 24}, {1000, 400}}};
    constexpr uint32_t kHuge = 2147483647;
    struct Case {
        const char* name;
        SavedWindowRecord record;
        PhysicalSize applied;
        std::optional<PhysicalPosition> placed;  // none: not moved
    };
    // Worked cases: 20000x20000 at 100,50 lands on the first work area and becomes 1920x1040 at
    // 0,0. 4000x300 at 2000,100 lands on the second area (1920,24, 1000x400) and becomes 1000 wide
    // and 480 tall from the minimum. 800x600 at 1500,900 moves to 1920 - 800 = 1120 and 1040 - 600
    // = 440.
    const Case cases[] = {
        {"bigger than the screen",
         {20000, 20000, 100, 50, 0, 0, false, true, true, false},
         {1920, 1040},
         {{0, 0}}},
        {"the largest signed size",
         {kHuge, kHuge, 100, 50, 0, 0, false, true, true, false},
         {1920, 1040},
         {{0, 0}}},
        // Taller than its work area: the top edge stays inside.
        {"on the second monitor",
         {4000, 300, 2000, 100, 0, 0, false, true, true, false},
         {1000, 480},
         {{1920, 24}}},
        {"maximized: where it goes back to",
         {3000, 3000, 0, 0, 2000, 100, true, true, true, false},
         {1000, 480},
         {{1920, 24}}},
        {"off every monitor: the primary",
         {5000, 5000, 9000, 9000, 0, 0, false, true, true, false},
         {1920, 1040},
         std::nullopt},
        {"below the minimum", {100, 100, 100, 50, 0, 0, false, true, true, false}, {380, 480}, {{100, 50}}},
        {"fits as it is", {800, 600, 100, 50, 0, 0, false, true, true, false}, {800, 600}, {{100, 50}}},
        {"over the right and bottom edges",
         {800, 600, 1500, 900, 0, 0, false, true, true, false},
         {800, 600},
         {{1120, 440}}},
    };
    for (const auto& c : cases) {
        m_state->commands.clear();
        WindowStateStore store(table_of("main", c.record));
        ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok()) << c.name;
        Commands expected{"set_decorations true"};
        // The off-monitor case has no placement, so no position command is expected.
        if (c.placed)
            expected.push_back("set_outer_position " + std::to_string(c.placed->x) + "," +
                               std::to_string(c.placed->y));
        expected.push_back("set_inner_size " + std::to_string(c.applied.width) + "x" +
                           std::to_string(c.applied.height));
        if (c.record.maximized) expected.push_back("maximize");
        expected.insert(expected.end(), {"set_fullscreen false", "show", "set_focus"});
        EXPECT_EQ(m_state->commands, expected) << c.name;
        // The store keeps what it applied. x and y take the placed point, even in the maximized
        // case, where prev_x and prev_y stay as remembered.
        SavedWindowRecord kept = c.record;
        if (c.placed) {
            kept.x = c.placed->x;
            kept.y = c.placed->y;
        }
        kept.width = c.applied.width;
        kept.height = c.applied.height;
        EXPECT_EQ(*written_table(store).find("main"), kept) << c.name;
    }
}

TEST_F(WindowStateAlgorithms, RestoreOfAHiddenWindowNeitherShowsNorFocuses) {
    // visible false means no show and no focus. Everything else is still applied.
    WindowStateStore store(table_of("main", {800, 600, 10, 10, 0, 0, false, false, true, false}));
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    EXPECT_EQ(m_state->commands, (Commands{"set_decorations true", "set_outer_position 10,10",
                                           "set_inner_size 800x600", "set_fullscreen false"}));
}

TEST_F(WindowStateAlgorithms, RestoreTouchesOnlyTheSelectedProperties) {
    // The record differs from the window in every flag, yet only the two selected properties are
    // commanded.
    WindowStateStore store(table_of("main", {800, 600, 10, 10, 0, 0, true, false, false, true}));
    ASSERT_TRUE(store.restore(m_window, StateFlags::Size | StateFlags::Fullscreen).ok());
    EXPECT_EQ(m_state->commands, (Commands{"set_inner_size 800x600", "set_fullscreen true"}));
}

// A missing entry and an all-default record both count as nothing remembered. The store records
// the window as it is (maximized, undecorated, 1120x800 at 40,30) and only shows and focuses it.
TEST_F(WindowStateAlgorithms, RestoreWithNothingRememberedRecordsTheWindowAndShowsIt) {
    m_state->maximized = true;
    m_state->decorated = false;
    const SavedWindowRecord expected{1120, 800, 40, 30, 0, 0, true, true, false, false};
    struct Case {
        const char* name;
        WindowStateTable table;
    };
    const Case cases[] = {
        {"no entry", {}},
        {"the default record", table_of("main", {})},
    };
    for (const auto& c : cases) {
        m_state->commands.clear();
        WindowStateStore store(c.table);
        ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok()) << c.name;
        EXPECT_EQ(m_state->commands, (Commands{"show", "set_focus"})) << c.name;
        const WindowStateTable after = written_table(store);
        ASSERT_EQ(after.entries().size(), 1u) << c.name;
        EXPECT_EQ(*after.find("main"), expected) << c.name;
    }
}

TEST_F(WindowStateAlgorithms, AFailingWindowCallEndsTheRestoreThere) {
    WindowStateStore store(table_of("main", {800, 600, 10, 10, 3, 4, true, true, true, false}));
    m_state->failing = "set_inner_size";
    // Restore stops at the failing set_inner_size. The log holds just the two commands before it.
    EXPECT_FALSE(store.restore(m_window, StateFlags::All).ok());
    EXPECT_EQ(m_state->commands, (Commands{"set_decorations true", "set_outer_position 3,4"}));

    // With nothing remembered a failing query stores nothing; the window-ready
    // hook then adds the default record.
    WindowStateStore fresh;
    m_state->commands.clear();
    m_state->failing = "is_decorated";
    // The failing is_decorated query comes before any command, so nothing is shown and nothing is
    // stored.
    EXPECT_FALSE(fresh.restore(m_window, StateFlags::All).ok());
    EXPECT_TRUE(m_state->commands.empty());
    EXPECT_TRUE(written_table(fresh).empty());
    fresh.add_default_if_absent("main");
    EXPECT_EQ(*written_table(fresh).find("main"), SavedWindowRecord{});
}

TEST_F(WindowStateAlgorithms, MovesAndResizesDuringARestoreAreNotRecorded) {
    const SavedWindowRecord remembered{800, 600, 100, 50, 7, 8, false, true, true, false};
    WindowStateStore store(table_of("main", remembered));
    // The window reports its new geometry while the restore still runs.
    m_state->during = [&](const std::string& name) {
        if (name == "set_outer_position") store.track(m_window, moved(999, 999), StateFlags::All);
        if (name == "set_inner_size") store.track(m_window, resized(1, 1), StateFlags::All);
    };
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    // Events during the restore leave the remembered record untouched.
    EXPECT_EQ(*written_table(store).find("main"), remembered);

    m_state->during = nullptr;
    store.track(m_window, moved(120, 60), StateFlags::All);
    // Once the restore has returned, moves are recorded again.
    EXPECT_EQ(written_table(store).find("main")->x, 120);
}

TEST_F(WindowStateAlgorithms, TrackingFollowsMovesAndResizesOfANormalWindow) {
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
    // Each move shifts the old x, y into prev_x, prev_y. After 110,55 then 120,60, prev is 110,55.
    store.track(m_window, moved(110, 55), StateFlags::All);
    store.track(m_window, moved(120, 60), StateFlags::All);
    store.track(m_window, resized(900, 0), StateFlags::All);  // no test for zero here
    EXPECT_EQ(*written_table(store).find("main"),
              (SavedWindowRecord{900, 0, 120, 60, 110, 55, false, true, true, false}));

    // Events of a window without an entry, or of unselected properties, change nothing.
    WindowStateStore other(table_of("other", {}));
    other.track(m_window, moved(1, 1), StateFlags::All);
    EXPECT_EQ(written_table(other).entries().size(), 1u);
    // A move under Size only and a resize under Position only change nothing.
    store.track(m_window, moved(1, 1), StateFlags::Size);
    store.track(m_window, resized(1, 1), StateFlags::Position);
    EXPECT_EQ(written_table(store).find("main")->x, 120);
    EXPECT_EQ(written_table(store).find("main")->width, 900u);
}

TEST_F(WindowStateAlgorithms, TrackingRecordsMovesButNotResizesOfAMaximizedWindow) {
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
    m_state->maximized = true;
    // A move of a maximized window is recorded, and the old 100,50 goes to prev, but the 1920x1080
    // resize is not. track does not set the maximized flag.
    store.track(m_window, moved(0, 0), StateFlags::All);
    store.track(m_window, resized(1920, 1080), StateFlags::All);
    EXPECT_EQ(*written_table(store).find("main"),
              (SavedWindowRecord{800, 600, 0, 0, 100, 50, false, true, true, false}));

    m_state->maximized = false;
    m_state->minimized = true;
    // While minimized, neither the move to -32000,-32000 nor the 160x28 resize is kept.
    store.track(m_window, moved(-32000, -32000), StateFlags::All);
    store.track(m_window, resized(160, 28), StateFlags::All);
    EXPECT_EQ(written_table(store).find("main")->x, 0);
    EXPECT_EQ(written_table(store).find("main")->width, 800u);

    // A query that fails counts as "no".
    m_state->minimized = false;
    m_state->failing = "is_maximized";
    store.track(m_window, resized(700, 500), StateFlags::All);
    EXPECT_EQ(written_table(store).find("main")->width, 700u);
}

TEST_F(WindowStateAlgorithms, UpdateKeepsTheGeometryOfAMaximizedMinimizedOrPageFullScreenWindow) {
    const SavedWindowRecord before{800, 600, 100, 50, 7, 8, false, true, true, false};
    struct Case {
        const char* name;
        bool maximized;
        bool minimized;
        bool page_fullscreen;
        SavedWindowRecord expected;
    };
    // A normal window gives all its values, 1120x800 at 40,30, visible and decorated false,
    // fullscreen true. Maximized or minimized keeps the old geometry, with the maximized flag
    // taken from the window.
    const Case cases[] = {
        {"normal", false, false, false, {1120, 800, 40, 30, 7, 8, false, false, false, true}},
        {"maximized", true, false, false, {800, 600, 100, 50, 7, 8, true, false, false, true}},
        {"minimized", false, true, false, {800, 600, 100, 50, 7, 8, false, false, false, true}},
        // The state from before the page's full screen, which is not full screen.
        {"full screen for the page",
         false,
         false,
         true,
         {800, 600, 100, 50, 7, 8, false, false, false, false}},
        {"maximized, then full screen for the page",
         true,
         false,
         true,
         {800, 600, 100, 50, 7, 8, true, false, false, false}},
    };
    for (const auto& c : cases) {
        m_state->maximized = c.maximized;
        m_state->minimized = c.minimized;
        m_state->page_fullscreen = c.page_fullscreen;
        m_state->visible = false;
        m_state->decorated = false;
        m_state->fullscreen = true;
        SavedWindowRecord record = before;
        ASSERT_TRUE(update_window_state(m_window, record, StateFlags::All).ok()) << c.name;
        EXPECT_EQ(record, c.expected) << c.name;
    }
}

TEST_F(WindowStateAlgorithms, TrackingRecordsNothingOfAFullScreenThePageAskedFor) {
    const SavedWindowRecord before{800, 600, 100, 50, 0, 0, false, true, true, false};
    WindowStateStore store(table_of("main", before));
    m_state->fullscreen = true;
    m_state->page_fullscreen = true;
    // With page full screen, moves, resizes and even the close request record nothing.
    store.track(m_window, moved(0, 0), StateFlags::All);
    store.track(m_window, resized(1920, 1080), StateFlags::All);
    store.track(m_window, close_requested(), StateFlags::All);
    EXPECT_EQ(*written_table(store).find("main"), before);

    // Full screen of its own, it is remembered so.
    m_state->page_fullscreen = false;
    // Once the full screen is the window's own, the close request records it.
    store.track(m_window, close_requested(), StateFlags::All);
    EXPECT_TRUE(written_table(store).find("main")->fullscreen);
}

TEST_F(WindowStateAlgorithms, UpdateSkipsAZeroSizeAndStopsAtAFailingQuery) {
    m_state->size = {0, 700};
    SavedWindowRecord record{800, 600, 100, 50, 0, 0, false, true, true, false};
    // A zero width skips the whole size, so the height of 700 is not taken either. The position
    // 40,30 still is.
    ASSERT_TRUE(update_window_state(m_window, record, StateFlags::All).ok());
    EXPECT_EQ(record.width, 800u);
    EXPECT_EQ(record.height, 600u);
    EXPECT_EQ(record.x, 40);

    m_state->fullscreen = true;
    m_state->decorated = false;
    m_state->failing = "is_decorated";
    SavedWindowRecord partial{800, 600, 100, 50, 0, 0, false, true, true, false};
    EXPECT_FALSE(update_window_state(m_window, partial, StateFlags::All).ok());
    // Of the window's values, only fullscreen reached the record before is_decorated failed. The
    // position 40,30 did not.
    EXPECT_EQ(partial, (SavedWindowRecord{800, 600, 100, 50, 0, 0, false, true, true, true}));
}

TEST_F(WindowStateAlgorithms, CloseRequestRefreshesTheEntry) {
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
    m_state->visible = false;
    store.track(m_window, close_requested(), StateFlags::All);
    // The close request takes the window's size, place and visibility: 1120x800 at 40,30, hidden.
    EXPECT_EQ(*written_table(store).find("main"),
              (SavedWindowRecord{1120, 800, 40, 30, 0, 0, false, false, true, false}));
}

TEST_F(WindowStateAlgorithms, WhereNoPlaceCanBeKnownTheRememberedOneStays) {
    m_state->reports_position = false;
    m_state->position = {26, 23};  // what a Wayland window says: its shadow's offset
    // Out of reach on this monitor: put within it, yet remembered as it was.
    const SavedWindowRecord remembered{800, 600, 1500, 900, 1400, 800, false, true, true, false};
    WindowStateStore store(table_of("main", remembered));
    ASSERT_TRUE(store.restore(m_window, StateFlags::All).ok());
    // 1500,900 with an 800x600 window on a 1920x1080 monitor is moved to 1120,480, the second
    // command after the decorations.
    EXPECT_EQ(m_state->commands[1], "set_outer_position 1120,480");
    // The remembered place stays, because the applied one cannot be read back.
    EXPECT_EQ(*written_table(store).find("main"), remembered);

    store.track(m_window, moved(26, 23), StateFlags::All);
    store.track(m_window, resized(900, 700), StateFlags::All);
    m_state->size = {900, 700};
    m_state->visible = false;
    store.track(m_window, close_requested(), StateFlags::All);
    // The size and visibility follow the window, while x, y, prev_x and prev_y keep the remembered
    // values.
    EXPECT_EQ(*written_table(store).find("main"),
              (SavedWindowRecord{900, 700, 1500, 900, 1400, 800, false, false, true, false}));

    // A first run keeps the default place.
    WindowStateStore fresh;
    ASSERT_TRUE(fresh.restore(m_window, StateFlags::All).ok());
    // With no place to read, a first run records 0,0.
    EXPECT_EQ(*written_table(fresh).find("main"),
              (SavedWindowRecord{900, 700, 0, 0, 0, 0, false, false, true, false}));
}

class WindowStateSave : public WindowStateAlgorithms {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/window-state-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Only "main" is open.
    WindowStateStore::WindowLookup lookup() const {
        // Each call returns a new FakeWindow over the fixture's shared state. Any other label gets
        // no window.
        return [state = m_state](const std::string& label) -> std::unique_ptr<WindowOps> {
            if (label != state->label) return nullptr;
            return std::make_unique<FakeWindow>(state);
        };
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path m_dir;
};

TEST_F(WindowStateSave, QuittingMaximizedKeepsThePlaceBeforeMaximizingForTheNextStart) {
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
    m_state->position = {100, 50};
    m_state->size = {800, 600};
    // The user maximizes: the window moves to the corner and grows.
    m_state->maximized = true;
    store.track(m_window, moved(0, 0), StateFlags::All);
    store.track(m_window, resized(1920, 1080), StateFlags::All);
    m_state->position = {0, 0};
    m_state->size = {1920, 1080};

    const fs::path directory = m_dir / "a" / "b";
    // The nested directory a/b does not exist yet, and save creates it.
    ASSERT_TRUE(store.save(directory, ".window-state.json", lookup(), StateFlags::All).ok());
    auto saved = read_window_state_file(directory / ".window-state.json");
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The size from before maximizing is kept at 800x600. The move put 100,50 into prev, and the
    // maximized flag comes from the window at save time.
    const SavedWindowRecord expected{800, 600, 0, 0, 100, 50, true, true, true, false};
    EXPECT_EQ(*saved.value().find("main"), expected);

    // The next start.
    auto next_state = std::make_shared<FakeState>();
    FakeWindow next(next_state);
    WindowStateStore next_store(std::move(saved).value());
    ASSERT_TRUE(next_store.restore(next, StateFlags::All).ok());
    // The next start places the window at prev, 100,50, before maximizing.
    EXPECT_EQ(next_state->commands,
              (Commands{"set_decorations true", "set_outer_position 100,50", "set_inner_size 800x600",
                        "maximize", "set_fullscreen false", "show", "set_focus"}));

    // It is mapped maximized in the corner, and quit again: the place stays.
    next_state->maximized = true;
    // A maximized move to 0,0 again: prev must still be 100,50 when the save follows.
    next_store.track(next, moved(0, 0), StateFlags::All);
    const auto next_lookup = [&](const std::string&) { return std::make_unique<FakeWindow>(next_state); };
    ASSERT_TRUE(next_store.save(directory, ".window-state.json", next_lookup, StateFlags::All).ok());
    saved = read_window_state_file(directory / ".window-state.json");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved.value().find("main"), expected);
}

TEST_F(WindowStateSave, QuittingMaximizedKeepsTheSizeBeforeMaximizingWhicheverTheWindowManagerSaysFirst) {
    // Some window managers announce the state and then resize, others resize
    // first: the resize then looks like an ordinary one.
    for (const bool state_first : {true, false}) {
        SCOPED_TRACE(state_first ? "the state first" : "the resize first");
        auto state = std::make_shared<FakeState>();
        FakeWindow window(state);
        const auto lookup = [&](const std::string&) { return std::make_unique<FakeWindow>(state); };
        WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
        // announce runs before or after the resize and move, so in the resize-first order the
        // 1920x1080 resize arrives while the window still reads as not maximized.
        const auto change = [&](bool maximized, PhysicalSize size, PhysicalPosition position) {
            const auto announce = [&] {
                state->maximized = maximized;
                store.track_maximized(window, StateFlags::All);
            };
            if (state_first) announce();
            state->size = size;
            state->position = position;
            store.track(window, resized(size.width, size.height), StateFlags::All);
            store.track(window, moved(position.x, position.y), StateFlags::All);
            if (!state_first) announce();
        };
        // The user's own resize, then maximizing, back, and maximizing again.
        change(false, {900, 700}, {100, 50});
        change(true, {1920, 1080}, {0, 0});
        change(false, {900, 700}, {100, 50});
        change(true, {1920, 1080}, {0, 0});

        ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup, StateFlags::All).ok());
        auto saved = read_window_state_file(m_dir / ".window-state.json");
        ASSERT_TRUE(saved.ok()) << saved.error();
        // Both orders must keep the user's 900x700 as the size, with 100,50 as the place before
        // maximizing.
        EXPECT_EQ(*saved.value().find("main"),
                  (SavedWindowRecord{900, 700, 0, 0, 100, 50, true, true, true, false}));

        // Back to normal, the normal size is the one kept.
        change(false, {900, 700}, {100, 50});
        ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup, StateFlags::All).ok());
        saved = read_window_state_file(m_dir / ".window-state.json");
        ASSERT_TRUE(saved.ok()) << saved.error();
        // Back to normal, the move from 0,0 to 100,50 leaves prev at 0,0.
        EXPECT_EQ(*saved.value().find("main"),
                  (SavedWindowRecord{900, 700, 100, 50, 0, 0, false, true, true, false}));
    }
}

TEST_F(WindowStateSave, QuittingMaximizedKeepsThePlaceBeforeMaximizingThroughEachMoveOfTheWindowManager) {
    // A window manager may move the window more than once for maximizing:
    // its frame loses the borders, then it goes to the corner.
    for (const bool state_first : {true, false}) {
        for (const PhysicalPosition before : {PhysicalPosition{230, 140}, PhysicalPosition{0, 0}}) {
            SCOPED_TRACE(std::string(state_first ? "the state first" : "the moves first") + " from " +
                         std::to_string(before.x) + "," + std::to_string(before.y));
            auto state = std::make_shared<FakeState>();
            FakeWindow window(state);
            const auto lookup = [&](const std::string&) { return std::make_unique<FakeWindow>(state); };
            WindowStateStore store(
                table_of("main", {800, 600, before.x, before.y, 7, 8, false, true, true, false}));
            state->position = before;
            state->size = {800, 600};
            const auto announce = [&] {
                state->maximized = true;
                store.track_maximized(window, StateFlags::All);
            };
            if (state_first) announce();
            state->size = {1920, 1080};
            store.track(window, resized(1920, 1080), StateFlags::All);
            // Two moves, first to one pixel up and left and then to the corner. prev must end as
            // the place before both, not the intermediate one. With before at 0,0, the path goes
            // through -1,-1 back to 0,0.
            for (const PhysicalPosition at :
                 {PhysicalPosition{before.x - 1, before.y - 1}, PhysicalPosition{}}) {
                state->position = at;
                store.track(window, moved(at.x, at.y), StateFlags::All);
            }
            if (!state_first) announce();

            ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup, StateFlags::All).ok());
            auto saved = read_window_state_file(m_dir / ".window-state.json");
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(*saved.value().find("main"),
                      (SavedWindowRecord{800, 600, 0, 0, before.x, before.y, true, true, true, false}));
        }
    }
}

TEST_F(WindowStateAlgorithms, AWindowRestoredMaximizedIsUnMaximizedOnceAtItsRememberedPlace) {
    // The window manager un-maximizes it a border's width away, saying so
    // before or after it moves the window.
    for (const bool state_first : {true, false}) {
        SCOPED_TRACE(state_first ? "the state first" : "the moves first");
        auto state = std::make_shared<FakeState>();
        FakeWindow window(state);
        // Remembered maximized with prev 230,140. Restore maximizes it there, and the window
        // manager then reports 1600x976 at 0,0.
        WindowStateStore store(table_of("main", {900, 600, 0, 0, 230, 140, true, true, true, false}));
        ASSERT_TRUE(store.restore(window, StateFlags::All).ok());
        state->size = {1600, 976};
        state->position = {0, 0};
        store.track(window, resized(1600, 976), StateFlags::All);
        store.track(window, moved(0, 0), StateFlags::All);
        state->commands.clear();

        const auto un_maximize = [&](PhysicalPosition at) {
            const auto announce = [&] {
                state->maximized = false;
                store.track_maximized(window, StateFlags::All);
            };
            if (state_first) {
                announce();
                // A move of the window manager's own before the size comes back.
                store.track(window, moved(at.x + 1, at.y + 1), StateFlags::All);
            }
            state->size = {900, 600};
            store.track(window, resized(900, 600), StateFlags::All);
            state->position = at;
            store.track(window, moved(at.x, at.y), StateFlags::All);
            if (!state_first) announce();
        };
        state->maximized = true;
        un_maximize({225, 135});
        // The window manager's 225,135 (and 226,136 first in one order) is replaced once by the
        // remembered 230,140.
        EXPECT_EQ(state->commands, (Commands{"set_outer_position 230,140"}));

        // Only the first time: later the window manager's place is the user's.
        state->commands.clear();
        state->maximized = true;
        store.track_maximized(window, StateFlags::All);
        un_maximize({300, 200});
        EXPECT_EQ(state->commands, Commands{});
    }
}

// The window is hidden, so the loss of the maximized state records nothing, and the width stays
// 800 although the window is 1920 wide.
TEST_F(WindowStateAlgorithms, AMaximizedWindowLosingItsStateWhenHiddenRecordsNothing) {
    WindowStateStore store(table_of("main", {800, 600, 0, 0, 100, 50, true, true, true, false}));
    m_state->size = {1920, 1080};
    m_state->visible = false;
    store.track_maximized(m_window, StateFlags::All);
    EXPECT_EQ(written_table(store).find("main")->width, 800u);
}

TEST_F(WindowStateSave, AHiddenWindowKeepsWhatItWasWhenHiddenUntilItIsShownAgain) {
    WindowStateStore store(table_of("main", {900, 600, 230, 140, 0, 0, false, true, true, false}));
    m_state->maximized = true;
    m_state->position = {0, 0};
    m_state->size = {1920, 1080};
    store.track(m_window, moved(0, 0), StateFlags::All);
    store.track(m_window, resized(1920, 1080), StateFlags::All);

    // Closed to the tray: withdrawn, the window manager drops the maximized
    // state and reports a place and size of its own.
    m_state->visible = false;
    // From here the record keeps what the window was when hidden: maximized, 900x600 before
    // maximizing, prev 230,140.
    store.track_hidden(m_window, StateFlags::All);
    m_state->maximized = false;
    m_state->position = {-1, -1};
    store.track_maximized(m_window, StateFlags::All);
    store.track(m_window, resized(1920, 1080), StateFlags::All);
    store.track(m_window, moved(-1, -1), StateFlags::All);
    store.track(m_window, close_requested(), StateFlags::All);
    // The events after hiding (unmaximize, -1,-1, the resize, the close request) leave everything
    // but visible untouched.
    const SavedWindowRecord hidden{900, 600, 0, 0, 230, 140, true, false, true, false};
    ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup(), StateFlags::All).ok());
    EXPECT_EQ(*read_window_state_file(m_dir / ".window-state.json").value().find("main"), hidden);
    // Saved again, as at a session's end after a quit that failed.
    ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup(), StateFlags::All).ok());
    EXPECT_EQ(*read_window_state_file(m_dir / ".window-state.json").value().find("main"), hidden);

    // Shown again, what the window does is followed once more.
    m_state->visible = true;
    // After track_shown, resizes and moves are recorded again. The move to 300,200 shifts the old
    // 0,0 into prev.
    store.track_shown("main");
    m_state->position = {300, 200};
    m_state->size = {700, 500};
    store.track(m_window, resized(700, 500), StateFlags::All);
    store.track(m_window, moved(300, 200), StateFlags::All);
    ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup(), StateFlags::All).ok());
    EXPECT_EQ(*read_window_state_file(m_dir / ".window-state.json").value().find("main"),
              (SavedWindowRecord{700, 500, 300, 200, 0, 0, false, true, true, false}));
}

TEST_F(WindowStateSave, WritesOtherLabelsBackUnchangedAndKeepsAMinimizedWindowsGeometry) {
    WindowStateTable table;
    const SavedWindowRecord other{300, 200, -5, -6, -7, -8, true, false, false, true};
    table.set("other", other);
    table.set("main", {800, 600, 100, 50, 1, 2, false, true, true, false});
    WindowStateStore store(std::move(table));
    // A minimized, hidden window: save records it as not visible but keeps its geometry.
    m_state->minimized = true;
    m_state->visible = false;

    ASSERT_TRUE(store.save(m_dir, ".window-state.json", lookup(), StateFlags::All).ok());
    WindowStateTable expected;
    expected.set("other", other);
    expected.set("main", {800, 600, 100, 50, 1, 2, false, false, true, false});
    // The file's bytes must equal the writer's output for the expected table, so "other" stays
    // first and unchanged.
    EXPECT_EQ(read(m_dir / ".window-state.json"), write_window_states(expected));
}

TEST_F(WindowStateSave, WritesNothingWhenAWindowQueryFailsOrTheDirectoryCannotBeMade) {
    const fs::path file = m_dir / ".window-state.json";
    std::ofstream(file) << "earlier";
    WindowStateStore store(table_of("main", {800, 600, 100, 50, 0, 0, false, true, true, false}));
    m_state->failing = "outer_position";
    // The failing outer_position query makes save fail, and the earlier file stays as it was.
    EXPECT_FALSE(store.save(m_dir, ".window-state.json", lookup(), StateFlags::All).ok());
    EXPECT_EQ(read(file), "earlier");

    m_state->failing.clear();
    // The target directory would lie beneath a regular file, so it cannot be created, and the file
    // is left alone.
    EXPECT_FALSE(store.save(file / "sub", ".window-state.json", lookup(), StateFlags::All).ok());
    EXPECT_EQ(read(file), "earlier");
}

}  // namespace
}  // namespace brindal::platform
