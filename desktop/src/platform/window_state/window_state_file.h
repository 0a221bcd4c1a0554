// The remembered window state: its record, its table and its JSON file.
// Pure (no toolkit); any thread, one table per caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/window/window.h"

namespace brindal::platform {

// Which window properties are remembered and restored.
enum class StateFlags : uint32_t {
    None = 0,
    Size = 0x01,
    Position = 0x02,
    Maximized = 0x04,
    Visible = 0x08,
    Decorations = 0x10,
    Fullscreen = 0x20,
    All = 0x3f,
};

constexpr StateFlags operator|(StateFlags a, StateFlags b) {
    return static_cast<StateFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
// Whether `flags` holds any of the bits of `bits`.
constexpr bool has_any(StateFlags flags, StateFlags bits) {
    return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bits)) != 0;
}

// One window's remembered state, in physical pixels. The field order is the
// order of the keys in the file.
struct SavedWindowRecord {
    uint32_t width = 0;  // inner size
    uint32_t height = 0;
    int32_t x = 0;  // outer position
    int32_t y = 0;
    int32_t prev_x = 0;  // position before the last recorded move
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindowRecord&) const = default;
};

// A record equal to the default in every field means nothing is remembered.
bool is_default_record(const SavedWindowRecord& record);

// Window label to record, in insertion order (the order the file is written).
class WindowStateTable {
public:
    struct Entry {
        std::string label;
        SavedWindowRecord record;
    };

    SavedWindowRecord* find(std::string_view label);
    const SavedWindowRecord* find(std::string_view label) const;
    // Replaces the record of `label`, or appends a new entry.
    void set(std::string_view label, const SavedWindowRecord& record);
    // Appends without looking: `label` must not be in the table yet.
    void append(std::string label, const SavedWindowRecord& record);

    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<Entry>& mutable_entries() { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
};

// Files larger than this are not read at all.
inline constexpr size_t kMaxWindowStateFileSize = 1024 * 1024;

// Strict reader: one object of label to entry, each entry an object with
// the ten keys exactly once (other keys skipped) or an array of the ten
// values in field order; only white space after the object.
Result<WindowStateTable> parse_window_states(std::string_view text);

// The file's text: pretty-printed with two blanks per level, no final
// newline, "{}" for an empty table.
std::string write_window_states(const WindowStateTable& table);

// Whether any corner of the record's rectangle lies on one of the monitors;
// a monitor's left and top edges belong to it, its right and bottom do not.
bool corner_on_monitor(const SavedWindowRecord& record, std::span<const MonitorArea> monitors);

// Reads and parses a regular file of at most kMaxWindowStateFileSize bytes,
// never waiting on what is not one.
Result<WindowStateTable> read_window_state_file(const std::filesystem::path& path);

// Replaces the file at `path` with the table whole; what is there and is
// not a regular file (a FIFO, a directory) is left alone and fails.
Result<void> write_window_state_file(const std::filesystem::path& path, const WindowStateTable& table);

}  // namespace brindal::platform
