/*
 * Checks RFC 3339 date-time text with one forward cursor. Each helper reads at the shared position
 * and advances it only on success, so the fields must come in exact order: date, "T", time,
 * optional fraction, then zone. Any text left over fails.
 */
#include "updater/format/rfc3339.h"

namespace brindal::updater {

namespace {

// Reads exactly `width` digits at `pos` and advances; -1 when they are not all digits.
int read_digits(std::string_view s, size_t& pos, size_t width) {
    // A field cut short by the end of the text counts as non-digits, so the caller's range checks
    // reject the -1.
    if (pos + width > s.size()) return -1;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool expect(std::string_view s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Gregorian leap rule: 2024 and 2000 give February 29 days, 1900 gives 28. The caller has already
// checked the month is 1-12, so the table index stays in range.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
    size_t pos = 0;
    int year = read_digits(s, pos, 4);
    if (year < 0 || !expect(s, pos, '-')) return false;
    int month = read_digits(s, pos, 2);
    if (month < 1 || month > 12 || !expect(s, pos, '-')) return false;
    int day = read_digits(s, pos, 2);
    if (day < 1 || day > days_in_month(year, month)) return false;

    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't')) return false;
    ++pos;

    int hour = read_digits(s, pos, 2);
    if (hour < 0 || hour > 23 || !expect(s, pos, ':')) return false;
    int minute = read_digits(s, pos, 2);
    if (minute < 0 || minute > 59 || !expect(s, pos, ':')) return false;
    int second = read_digits(s, pos, 2);
    if (second < 0 || second > 60) return false;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The fraction may have any number of digits but needs at least one, so "12:30:00.Z"
        // fails.
        size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return false;
    }

    if (pos >= s.size()) return false;
    // "Z" must be the last character; nothing may follow it.
    if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
    if (s[pos] != '+' && s[pos] != '-') return false;
    ++pos;
    int offset_hour = read_digits(s, pos, 2);
    if (offset_hour < 0 || offset_hour > 23 || !expect(s, pos, ':')) return false;
    int offset_minute = read_digits(s, pos, 2);
    return offset_minute >= 0 && offset_minute <= 59 && pos == s.size();
}

}  // namespace brindal::updater
