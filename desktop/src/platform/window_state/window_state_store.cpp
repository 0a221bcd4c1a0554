#include "platform/window_state/window_state_store.h"
#include "platform/window/placement.h"

#include <algorithm>

#include "base/file.h"

namespace brindal::platform {

namespace {

// Ends the enclosing function with the failure of a window call.
#define BRINDAL_TRY(expression)                                                     \
    do {                                                                            \
        auto brindal_try_result = (expression);                                     \
        if (!brindal_try_result) return std::move(brindal_try_result).take_error(); \
    } while (false)

#define BRINDAL_TRY_ASSIGN(target, expression)                                      \
    do {                                                                            \
        auto brindal_try_result = (expression);                                     \
        if (!brindal_try_result) return std::move(brindal_try_result).take_error(); \
        target = std::move(brindal_try_result).value();                             \
    } while (false)

// A remembered size never larger than the work area the window lands on
// (a window bigger than the screen stalls the X server and the web process
// for a long time), and never smaller than the window's minimum.
Result<PhysicalSize> fitted_size(WindowOps& window, const MonitorArea& area, PhysicalSize remembered) {
    PhysicalSize minimum;
    BRINDAL_TRY_ASSIGN(minimum, window.min_inner_size());
    return PhysicalSize{std::max(std::min(remembered.width, area.size.width), minimum.width),
                        std::max(std::min(remembered.height, area.size.height), minimum.height)};
}

// The window's outer position; none where the windowing system cannot tell it.
Result<std::optional<PhysicalPosition>> known_outer_position(WindowOps& window) {
    bool known = false;
    BRINDAL_TRY_ASSIGN(known, window.reports_position());
    if (!known) return std::optional<PhysicalPosition>();
    PhysicalPosition position;
    BRINDAL_TRY_ASSIGN(position, window.outer_position());
    return std::optional<PhysicalPosition>(position);
}

// Applies `entry` to the window; the place and size it keeps are the ones
// applied. `placed` is the place given to a window that is to be maximized.
Result<void> apply_record(WindowOps& window, SavedWindowRecord& entry, StateFlags flags, bool& show,
                          std::optional<PhysicalPosition>& placed) {
    const SavedWindowRecord record = entry;
    if (has_any(flags, StateFlags::Decorations)) BRINDAL_TRY(window.set_decorations(record.decorated));
    std::optional<PhysicalPosition> landing;
    if (has_any(flags, StateFlags::Position)) {
        std::vector<MonitorArea> monitors;
        BRINDAL_TRY_ASSIGN(monitors, window.available_monitors());
        // A maximized window goes back where it was before it was maximized.
        if (corner_on_monitor(record, monitors))
            landing = record.maximized ? PhysicalPosition{record.prev_x, record.prev_y}
                                       : PhysicalPosition{record.x, record.y};
    }
    PhysicalSize size{record.width, record.height};
    if (landing || has_any(flags, StateFlags::Size)) {
        MonitorArea area;
        BRINDAL_TRY_ASSIGN(area, window.work_area(landing));
        if (has_any(flags, StateFlags::Size)) BRINDAL_TRY_ASSIGN(size, fitted_size(window, area, size));
        if (landing) {
            landing = place_within(area, *landing, size);
            BRINDAL_TRY(window.set_outer_position(*landing));
            // The entry holds where the window was put, so that the move
            // of it landing maximized keeps that place as prev_x and prev_y;
            // where no place can be known, the remembered one stays.
            bool known = true;
            BRINDAL_TRY_ASSIGN(known, window.reports_position());
            if (known) {
                entry.x = landing->x;
                entry.y = landing->y;
                if (record.maximized && has_any(flags, StateFlags::Maximized)) placed = landing;
            }
        }
    }
    if (has_any(flags, StateFlags::Size)) {
        entry.width = size.width;
        entry.height = size.height;
        BRINDAL_TRY(window.set_inner_size(size));
    }
    if (has_any(flags, StateFlags::Maximized) && record.maximized) BRINDAL_TRY(window.maximize());
    if (has_any(flags, StateFlags::Fullscreen)) BRINDAL_TRY(window.set_fullscreen(record.fullscreen));
    if (has_any(flags, StateFlags::Visible)) show = record.visible;
    return success();
}

// Reads the window's inner size and outer position into `record`, as
// `flags` asks. An empty size, and a place that cannot be known, leave the
// record's own.
Result<void> read_geometry(WindowOps& window, StateFlags flags, SavedWindowRecord& record) {
    if (has_any(flags, StateFlags::Size)) {
        PhysicalSize size;
        BRINDAL_TRY_ASSIGN(size, window.inner_size());
        if (size.width > 0 && size.height > 0) {
            record.width = size.width;
            record.height = size.height;
        }
    }
    if (has_any(flags, StateFlags::Position)) {
        std::optional<PhysicalPosition> position;
        BRINDAL_TRY_ASSIGN(position, known_outer_position(window));
        if (position) {
            record.x = position->x;
            record.y = position->y;
        }
    }
    return success();
}

// The first record of a window that has none: what it is now.
Result<SavedWindowRecord> record_from_window(WindowOps& window, StateFlags flags) {
    SavedWindowRecord record;
    BRINDAL_TRY(read_geometry(window, flags, record));
    if (has_any(flags, StateFlags::Maximized)) BRINDAL_TRY_ASSIGN(record.maximized, window.is_maximized());
    if (has_any(flags, StateFlags::Visible)) BRINDAL_TRY_ASSIGN(record.visible, window.is_visible());
    if (has_any(flags, StateFlags::Decorations)) BRINDAL_TRY_ASSIGN(record.decorated, window.is_decorated());
    if (has_any(flags, StateFlags::Fullscreen)) BRINDAL_TRY_ASSIGN(record.fullscreen, window.is_fullscreen());
    return record;
}

}  // namespace

Result<void> update_window_state(WindowOps& window, SavedWindowRecord& record, StateFlags flags) {
    bool maximized = false;
    if (has_any(flags, StateFlags::Size | StateFlags::Position | StateFlags::Maximized))
        BRINDAL_TRY_ASSIGN(maximized, window.is_maximized());
    bool minimized = false;
    if (has_any(flags, StateFlags::Size | StateFlags::Position))
        BRINDAL_TRY_ASSIGN(minimized, window.is_minimized());
    // A full screen that the page asked for is not the window's own: the
    // window was not full screen before it, and its geometry then stays.
    bool page_fullscreen = false;
    if (has_any(flags, StateFlags::Size | StateFlags::Position | StateFlags::Fullscreen))
        BRINDAL_TRY_ASSIGN(page_fullscreen, window.is_page_fullscreen());

    if (has_any(flags, StateFlags::Maximized)) record.maximized = maximized;
    if (has_any(flags, StateFlags::Fullscreen)) {
        record.fullscreen = false;
        if (!page_fullscreen) BRINDAL_TRY_ASSIGN(record.fullscreen, window.is_fullscreen());
    }
    if (has_any(flags, StateFlags::Decorations)) BRINDAL_TRY_ASSIGN(record.decorated, window.is_decorated());
    if (has_any(flags, StateFlags::Visible)) BRINDAL_TRY_ASSIGN(record.visible, window.is_visible());

    // The geometry of a maximized or minimized window, or of the page's full
    // screen, is not the one to come back to.
    if (maximized || minimized || page_fullscreen) return success();
    return read_geometry(window, flags, record);
}

Result<void> WindowStateStore::restore(WindowOps& window, StateFlags flags) {
    std::lock_guard restoring(m_restoring_window_state);
    std::lock_guard lock(m_mutex);

    bool show = true;
    m_last_resize.erase(window.label());
    m_hidden.erase(window.label());
    m_placed_maximized.erase(window.label());
    m_place_to_leave_maximized.erase(window.label());
    SavedWindowRecord* entry = m_table.find(window.label());
    if (entry && !is_default_record(*entry)) {
        std::optional<PhysicalPosition> placed;
        BRINDAL_TRY(apply_record(window, *entry, flags, show, placed));
        if (placed) m_place_to_leave_maximized[window.label()] = {*placed};
    } else {
        SavedWindowRecord record;
        BRINDAL_TRY_ASSIGN(record, record_from_window(window, flags));
        m_table.set(window.label(), record);
    }
    if (has_any(flags, StateFlags::Visible) && show) {
        BRINDAL_TRY(window.show());
        BRINDAL_TRY(window.set_focus());
    }
    return success();
}

void WindowStateStore::add_default_if_absent(const std::string& label) {
    std::lock_guard lock(m_mutex);
    if (!m_table.find(label)) m_table.append(label, SavedWindowRecord{});
}

void WindowStateStore::track(WindowOps& window, const WindowEvent& event, StateFlags flags) {
    switch (event.kind) {
        case WindowEvent::Kind::Resized: {
            if (!has_any(flags, StateFlags::Size) || !m_restoring_window_state.is_free()) return;
            const bool maximized = window.is_maximized().value_or(false);
            const bool minimized = window.is_minimized().value_or(false);
            if (minimized || window.is_page_fullscreen().value_or(false)) return;
            std::unique_lock lock(m_mutex);
            auto* entry = m_table.find(window.label());
            if (!entry || m_hidden.count(window.label())) return;
            if (!maximized) {
                record_size(window.label(), *entry, event.size);
                const auto place = take_place_to_leave_maximized(window.label(), entry->x, entry->y);
                lock.unlock();
                if (place) (void)window.set_outer_position(*place);
                return;
            }
            take_back_maximizing_resize(window.label(), *entry, event.size);
            // Back to the normal size before the window manager says it is no
            // longer maximized: the moves from here on are the window's own.
            if (event.size.width == entry->width && event.size.height == entry->height)
                m_placed_maximized.erase(window.label());
            return;
        }
        case WindowEvent::Kind::Moved: {
            if (!has_any(flags, StateFlags::Position) || !m_restoring_window_state.is_free()) return;
            if (window.is_minimized().value_or(false) || window.is_page_fullscreen().value_or(false) ||
                !window.reports_position().value_or(true))
                return;
            // Also while maximized, so that prev_x and prev_y keep the place
            // the window had before it was maximized. The window manager may
            // move a maximized window more than once (a frame that loses its
            // borders, then the corner): only the first move counts for that.
            const bool maximized = window.is_maximized().value_or(false);
            const auto size = window.inner_size();
            std::optional<PhysicalPosition> place;
            std::unique_lock lock(m_mutex);
            if (m_hidden.count(window.label())) return;
            // A move that comes before the window has its normal size again
            // may be one of the window manager's own on the way there.
            if (const auto* entry = m_table.find(window.label()); entry && !maximized && size &&
                                                                  size.value().width == entry->width &&
                                                                  size.value().height == entry->height)
                place = take_place_to_leave_maximized(window.label(), event.position.x, event.position.y);
            if (auto* entry = m_table.find(window.label())) {
                const bool placed_maximized = m_placed_maximized.count(window.label()) != 0;
                if (!maximized || !placed_maximized) {
                    entry->prev_x = entry->x;
                    entry->prev_y = entry->y;
                }
                entry->x = event.position.x;
                entry->y = event.position.y;
                if (auto last = m_last_resize.find(window.label()); last != m_last_resize.end())
                    last->second.moved_since = true;
                if (maximized)
                    m_placed_maximized.insert(window.label());
                else
                    m_placed_maximized.erase(window.label());
            }
            lock.unlock();
            if (place) (void)window.set_outer_position(*place);
            return;
        }
        case WindowEvent::Kind::CloseRequested: {
            std::lock_guard lock(m_mutex);
            if (m_hidden.count(window.label())) return;
            if (auto* entry = m_table.find(window.label())) (void)update_window_state(window, *entry, flags);
            return;
        }
        default:
            return;
    }
}

void WindowStateStore::track_maximized(WindowOps& window, StateFlags flags) {
    if (!has_any(flags, StateFlags::Size) || !m_restoring_window_state.is_free()) return;
    // Leaving the maximized state: where the window manager resized the
    // window before it said so, that resize went by while the window still
    // counted as maximized, and the size it has now is the one to keep.
    // A hidden window loses its state with its place on the screen.
    if (window.is_maximized().value_or(true) || window.is_minimized().value_or(true) ||
        window.is_page_fullscreen().value_or(true) || !window.is_visible().value_or(false))
        return;
    auto size = window.inner_size();
    if (!size || size.value().width == 0 || size.value().height == 0) return;
    std::optional<PhysicalPosition> place;
    {
        std::lock_guard lock(m_mutex);
        if (m_hidden.count(window.label())) return;
        m_placed_maximized.erase(window.label());
        auto* entry = m_table.find(window.label());
        if (!entry) return;
        // Already at the size from before maximizing: the window manager
        // has put the window where it un-maximizes it. Otherwise that comes
        // with its next move.
        const bool unmaximized = size.value().width == entry->width && size.value().height == entry->height;
        record_size(window.label(), *entry, size.value());
        if (auto left = m_place_to_leave_maximized.find(window.label());
            left != m_place_to_leave_maximized.end())
            left->second.left = true;
        if (unmaximized) place = take_place_to_leave_maximized(window.label(), entry->x, entry->y);
    }
    // The move comes back as an event and is tracked as any other.
    if (place) (void)window.set_outer_position(*place);
}

std::optional<PhysicalPosition> WindowStateStore::take_place_to_leave_maximized(const std::string& label,
                                                                                int32_t x, int32_t y) {
    auto left = m_place_to_leave_maximized.find(label);
    if (left == m_place_to_leave_maximized.end() || !left->second.left) return std::nullopt;
    const PhysicalPosition place = left->second.place;
    m_place_to_leave_maximized.erase(left);
    if (place.x == x && place.y == y) return std::nullopt;
    return place;
}

void WindowStateStore::track_hidden(WindowOps& window, StateFlags flags) {
    std::lock_guard lock(m_mutex);
    if (!m_hidden.insert(window.label()).second) return;
    if (auto* entry = m_table.find(window.label())) (void)refresh(window, *entry, flags);
}

void WindowStateStore::track_shown(const std::string& label) {
    std::lock_guard lock(m_mutex);
    m_hidden.erase(label);
}

Result<void> WindowStateStore::refresh(WindowOps& window, SavedWindowRecord& entry, StateFlags flags) {
    // A window maximized now has the maximized size: the last recorded size
    // may have been that.
    if (has_any(flags, StateFlags::Size) && window.is_maximized().value_or(false)) {
        if (auto size = window.inner_size()) take_back_maximizing_resize(window.label(), entry, size.value());
    }
    return update_window_state(window, entry, flags);
}

void WindowStateStore::record_size(const std::string& label, SavedWindowRecord& entry, PhysicalSize size) {
    m_last_resize[label] = {{entry.width, entry.height}, size, {entry.x, entry.y}};
    entry.width = size.width;
    entry.height = size.height;
}

void WindowStateStore::take_back_maximizing_resize(const std::string& label, SavedWindowRecord& entry,
                                                   PhysicalSize maximized_size) {
    auto last = m_last_resize.find(label);
    if (last == m_last_resize.end()) return;
    const RecordedResize resize = last->second;
    m_last_resize.erase(last);
    const auto same = [](PhysicalSize a, PhysicalSize b) {
        return a.width == b.width && a.height == b.height;
    };
    if (same(resize.after, maximized_size) && same(resize.after, {entry.width, entry.height})) {
        entry.width = resize.before.width;
        entry.height = resize.before.height;
        // The moves since were the maximizing too.
        if (resize.moved_since) {
            entry.prev_x = resize.place.x;
            entry.prev_y = resize.place.y;
            m_placed_maximized.insert(label);
        }
    }
}

Result<void> WindowStateStore::save(const std::filesystem::path& directory, const std::string& file_name,
                                    const WindowLookup& lookup, StateFlags flags) {
    std::lock_guard lock(m_mutex);
    for (auto& entry : m_table.mutable_entries()) {
        // A hidden window's entry already holds what it was when hidden.
        if (m_hidden.count(entry.label)) continue;
        auto window = lookup(entry.label);
        if (!window) continue;
        BRINDAL_TRY(refresh(*window, entry.record, flags));
    }
    if (auto made = files::create_private_directories(directory); !made) return made;
    return write_window_state_file(directory / file_name, m_table);
}

#undef BRINDAL_TRY_ASSIGN
#undef BRINDAL_TRY

}  // namespace brindal::platform
