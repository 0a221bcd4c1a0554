/*
 * Reads and writes the window-state table as JSON. Reading drives TableReader through nlohmann's
 * SAX events, tracking depth: depth 1 is the top object whose keys are window labels, and depth 2
 * is an entry in object or array form. A deeper container is allowed only as the value of an
 * unknown key, and it is skipped whole. Each value is checked by store_field against kFields and
 * marked in a bit mask, so an entry missing a key, or giving one twice, fails the whole parse.
 * Writing emits the same ten keys in kFields order by hand, and corner_on_monitor tells whether a
 * remembered rectangle still touches a monitor.
 */
#include "platform/window_state/window_state_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/file.h"

namespace brindal::platform {

namespace {

enum class FieldKind { Unsigned32, Signed32, Boolean };

struct Field {
    std::string_view key;
    FieldKind kind;
};

// In the order of SavedWindowRecord, which is also the array form's order.
constexpr std::array<Field, 10> kFields{{
    {"width", FieldKind::Unsigned32},
    {"height", FieldKind::Unsigned32},
    {"x", FieldKind::Signed32},
    {"y", FieldKind::Signed32},
    {"prev_x", FieldKind::Signed32},
    {"prev_y", FieldKind::Signed32},
    {"maximized", FieldKind::Boolean},
    {"visible", FieldKind::Boolean},
    {"decorated", FieldKind::Boolean},
    {"fullscreen", FieldKind::Boolean},
}};
// One bit per field: with ten fields this is (1 << 10) - 1 = 1023, bits 0 to 9. The uint32_t mask
// therefore holds at most 31 fields.
constexpr uint32_t kAllFieldsSeen = (1u << kFields.size()) - 1;

// Far deeper than any real file; the parser itself does not recurse, this
// only keeps its state stack small.
constexpr size_t kMaxDepth = 64;

// One scalar as the parser reports it.
struct Scalar {
    // Other stands for null, floating-point numbers, strings and binary values, which no field
    // accepts.
    enum class Kind { Boolean, Signed, Unsigned, Other } kind = Kind::Other;
    bool boolean = false;
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
};

// Field indices follow kFields: 0 and 1 are the size, 2 to 5 the positions, and 6 to 9 the
// booleans. The slot arithmetic below depends on that order. An unsigned value above the 32-bit
// range never becomes a number, so 4294967296 fails every numeric field while 4294967295 fits a
// width. A negative number such as -5 fails width but is stored as x.
bool store_field(SavedWindowRecord& record, size_t index, const Scalar& value) {
    std::optional<int64_t> number;
    if (value.kind == Scalar::Kind::Signed) number = value.signed_value;
    if (value.kind == Scalar::Kind::Unsigned && value.unsigned_value <= std::numeric_limits<uint32_t>::max())
        number = static_cast<int64_t>(value.unsigned_value);

    switch (kFields[index].kind) {
        case FieldKind::Unsigned32: {
            if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max()) return false;
            uint32_t& slot = index == 0 ? record.width : record.height;
            slot = static_cast<uint32_t>(*number);
            return true;
        }
        case FieldKind::Signed32: {
            if (!number || *number < std::numeric_limits<int32_t>::min() ||
                *number > std::numeric_limits<int32_t>::max())
                return false;
            int32_t* slots[] = {&record.x, &record.y, &record.prev_x, &record.prev_y};
            *slots[index - 2] = static_cast<int32_t>(*number);
            return true;
        }
        case FieldKind::Boolean: {
            if (value.kind != Scalar::Kind::Boolean) return false;
            bool* slots[] = {&record.maximized, &record.visible, &record.decorated, &record.fullscreen};
            *slots[index - 6] = value.boolean;
            return true;
        }
    }
    // Only reached for a kind outside the three handled above.
    return false;
}

// Builds the table from parser events. nlohmann's DOM parser would keep the
// last of two equal keys without a word, so the keys are checked here.
class TableReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    WindowStateTable& table() { return m_table; }
    const std::string& error() const { return m_error; }

    // Every scalar event funnels into scalar(). An Other value still takes a place in the array
    // form, and fails there, but is ignored as an unknown key's value.
    bool null() override { return scalar({}); }
    bool boolean(bool value) override {
        Scalar s;
        s.kind = Scalar::Kind::Boolean;
        s.boolean = value;
        return scalar(s);
    }
    bool number_integer(number_integer_t value) override {
        Scalar s;
        s.kind = Scalar::Kind::Signed;
        s.signed_value = value;
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t value) override {
        Scalar s;
        s.kind = Scalar::Kind::Unsigned;
        s.unsigned_value = value;
        return scalar(s);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar({}); }
    bool string(string_t&) override { return scalar({}); }
    bool binary(binary_t&) override { return scalar({}); }

    bool start_object(std::size_t) override { return start(Container::Object); }
    bool start_array(std::size_t) override { return start(Container::Array); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    // At depth 1 a key is a window label, and m_labels rejects a repeated one. At depth 2 a key
    // selects the field whose value comes next.
    bool key(string_t& key) override {
        if (m_skip_from) return true;
        if (m_depth == 1) {
            if (!m_labels.insert(key).second) return fail("the window label \"" + key + "\" is given twice");
            // Kept for error messages and for the append when the entry closes.
            m_label = key;
            return true;
        }
        // Only entry objects reach here (depth 2); deeper keys are skipped.
        m_pending = kUnknownKey;
        // A key not in kFields leaves m_pending at kUnknownKey, so its value is dropped.
        for (size_t i = 0; i < kFields.size(); ++i) {
            if (kFields[i].key != key) continue;
            if (m_seen & (1u << i)) return fail("the key \"" + key + "\" is given twice");
            m_pending = static_cast<int>(i);
            break;
        }
        return true;
    }

    // Keeps the first message, so a reason already set by fail() is not overwritten.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        if (m_error.empty()) m_error = error.what();
        return false;
    }

private:
    enum class Container { Object, Array };
    // m_pending's three states: kNoKey between a value and the next key, kUnknownKey for an
    // ignored key, or a field index from 0 to 9.
    static constexpr int kNoKey = -2;
    static constexpr int kUnknownKey = -1;

    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }

    // A scalar at depth 0 means the whole text is a scalar, and at depth 1 it is an entry that is
    // not a container. In array form the value's position gives its field; in object form the
    // pending key does.
    bool scalar(const Scalar& value) {
        if (m_skip_from) return true;
        if (m_depth == 0) return fail("the top level is not an object");
        if (m_depth == 1) return fail("the entry \"" + m_label + "\" is neither an object nor an array");
        size_t index;
        if (m_entry == Container::Array) {
            // The eleventh value of an array finds m_count already at 10.
            if (m_count >= kFields.size())
                return fail("the entry \"" + m_label + "\" has more than ten values");
            index = m_count++;
        } else {
            if (m_pending == kUnknownKey) {
                m_pending = kNoKey;
                return true;
            }
            index = static_cast<size_t>(m_pending);
            m_pending = kNoKey;
        }
        if (!store_field(m_record, index, value))
            return fail("\"" + std::string(kFields[index].key) + "\" has the wrong type or range");
        // After all ten fields of an entry the mask is 1023, which end() requires.
        m_seen |= 1u << index;
        return true;
    }

    // The depth counter rises even while skipping, so end() can recognise the skipped container's
    // own close. At most kMaxDepth containers are ever open.
    bool start(Container container) {
        if (m_depth >= kMaxDepth) return fail("the text is nested too deeply");
        ++m_depth;
        if (m_skip_from) return true;
        if (m_depth == 1) {
            if (container != Container::Object) return fail("the top level is not an object");
            return true;
        }
        // Each entry starts with a default record and a clear mask. The label comes from the key
        // read at depth 1.
        if (m_depth == 2) {
            m_entry = container;
            m_record = {};
            m_seen = 0;
            m_count = 0;
            m_pending = kNoKey;
            return true;
        }
        // A container inside an entry: only the value of an unknown key may be one.
        if (m_entry == Container::Object && m_pending == kUnknownKey) {
            // Everything up to the close of this container is ignored; the unknown key's value is
            // then consumed.
            m_skip_from = m_depth;
            m_pending = kNoKey;
            return true;
        }
        // A container given as an array-form value, or as the value of a known key.
        return fail("a value in the entry \"" + m_label + "\" has the wrong type");
    }

    bool end() {
        // `closing` is the depth of the container now closing. For example, the end of an entry
        // gives 2, and the final brace gives 1, which needs no check.
        const size_t closing = m_depth--;
        if (m_skip_from) {
            if (closing == m_skip_from) m_skip_from = 0;
            return true;
        }
        if (closing == 2) {
            // For example, an object entry with only width and height has a mask of 3 and fails
            // here.
            if (m_seen != kAllFieldsSeen) return fail("the entry \"" + m_label + "\" lacks a key");
            // append() skips the lookup because key() has already rejected repeated labels, in
            // both entry forms.
            m_table.append(std::move(m_label), m_record);
        }
        return true;
    }

    WindowStateTable m_table;
    std::unordered_set<std::string> m_labels;
    std::string m_error;

    size_t m_depth = 0;
    size_t m_skip_from = 0;  // depth of the skipped container, 0 when not skipping

    std::string m_label;
    Container m_entry = Container::Object;
    SavedWindowRecord m_record;
    uint32_t m_seen = 0;
    size_t m_count = 0;      // array form: values read so far
    int m_pending = kNoKey;  // object form: field index of the key just read
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// The default record has a zero size and position, is visible and decorated, and is neither
// maximized nor full screen.
bool is_default_record(const SavedWindowRecord& record) {
    return record == SavedWindowRecord{};
}

// Linear search that returns the first entry with the label. Entries keep insertion order, which
// is the order they are written.
SavedWindowRecord* WindowStateTable::find(std::string_view label) {
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.label == label; });
    return it == m_entries.end() ? nullptr : &it->record;
}

const SavedWindowRecord* WindowStateTable::find(std::string_view label) const {
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.label == label; });
    return it == m_entries.end() ? nullptr : &it->record;
}

void WindowStateTable::append(std::string label, const SavedWindowRecord& record) {
    m_entries.push_back({std::move(label), record});
}

// An existing label keeps its place in the order; a new one goes at the end.
void WindowStateTable::set(std::string_view label, const SavedWindowRecord& record) {
    if (auto* existing = find(label)) {
        *existing = record;
        return;
    }
    m_entries.push_back({std::string(label), record});
}

Result<WindowStateTable> parse_window_states(std::string_view text) {
    // nlohmann skips a byte-order mark; the file is plain UTF-8 JSON text.
    if (text.starts_with(kByteOrderMark)) return make_error("the text begins with a byte-order mark");
    TableReader reader;
    bool parsed = false;
    try {
        // strict=true makes the parser reject anything but white space after the object.
        // Exceptions from the parser become error results.
        parsed =
            nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                      /*strict=*/true);
    } catch (const std::exception& error) {
        return make_error(error.what());
    }
    // The generic message covers a failure that set no reason of its own.
    if (!parsed) return make_error(reader.error().empty() ? "not a window-state text" : reader.error());
    return std::move(reader.table());
}

// An empty table is written as "{}". Otherwise each entry is written as `  "label": {` followed by
// ten `"key": value` lines indented four blanks.
std::string write_window_states(const WindowStateTable& table) {
    if (table.empty()) return "{}";
    // The layout of nlohmann's dump(2), written out by hand so that a large
    // table is not rebuilt through an ordered map that searches linearly.
    std::string out = "{\n";
    const auto& entries = table.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const SavedWindowRecord& r = entries[i].record;
        out += "  ";
        // The label is dumped as a compact JSON string. With error_handler_t::replace, invalid
        // UTF-8 is replaced instead of throwing, so writing cannot fail on a label.
        out +=
            nlohmann::json(entries[i].label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ": {\n";
        // Must list the values in kFields order, because the keys beside them are taken from
        // kFields.
        const std::array<std::string, 10> values{std::to_string(r.width),
                                                 std::to_string(r.height),
                                                 std::to_string(r.x),
                                                 std::to_string(r.y),
                                                 std::to_string(r.prev_x),
                                                 std::to_string(r.prev_y),
                                                 r.maximized ? "true" : "false",
                                                 r.visible ? "true" : "false",
                                                 r.decorated ? "true" : "false",
                                                 r.fullscreen ? "true" : "false"};
        for (size_t j = 0; j < kFields.size(); ++j) {
            out += "    \"";
            out += kFields[j].key;
            out += "\": ";
            out += values[j];
            out += j + 1 < kFields.size() ? ",\n" : "\n";
        }
        out += i + 1 < entries.size() ? "  },\n" : "  }\n";
    }
    out += "}";
    return out;
}

// Example: a monitor at 0,0 of 1920 by 1080 and a record at x=-100, y=0, 200 wide. Its top-right
// corner (100, 0) lies on the monitor, so the result is true. A record at x=1920 on that monitor
// alone has no corner with cx < 1920, so it is off it.
bool corner_on_monitor(const SavedWindowRecord& record, std::span<const MonitorArea> monitors) {
    // 64-bit sums: a 32-bit coordinate plus a 32-bit size does not fit in 32 bits.
    const int64_t left = record.x;
    const int64_t top = record.y;
    const int64_t right = left + record.width;
    const int64_t bottom = top + record.height;
    const std::array<std::pair<int64_t, int64_t>, 4> corners{
        {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
    for (const auto& monitor : monitors) {
        const int64_t m_left = monitor.position.x;
        const int64_t m_top = monitor.position.y;
        const int64_t m_right = m_left + monitor.size.width;
        const int64_t m_bottom = m_top + monitor.size.height;
        for (const auto& [cx, cy] : corners)
            if (cx >= m_left && cx < m_right && cy >= m_top && cy < m_bottom) return true;
    }
    return false;
}

// Read failures are passed on as they are; only the parse below adds its own errors.
Result<WindowStateTable> read_window_state_file(const std::filesystem::path& path) {
    auto content = files::read_regular_file(path, kMaxWindowStateFileSize);
    if (!content) return std::move(content).take_error();
    return parse_window_states(content.value());
}

// The whole text is built before the file is touched.
Result<void> write_window_state_file(const std::filesystem::path& path, const WindowStateTable& table) {
    return files::replace_file(path, write_window_states(table));
}

}  // namespace brindal::platform
