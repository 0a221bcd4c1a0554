/*
 * Parses, prints and orders semantic versions. parse_version splits off "+build" before "-pre", so
 * a hyphen inside build metadata stays there, and then reads the three numeric parts.
 * parse_identifiers checks the identifier lists and compare_identifiers orders them, using
 * compare_numeric for digit-only pairs. compare_versions goes through major, minor, patch,
 * pre-release and build in that order and stops at the first difference.
 */
#include "updater/format/semver.h"

#include <algorithm>

namespace brindal::updater {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric core part: "0" or digits without a leading zero, within 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
    // "0" is accepted but "01" is not, and an empty string already fails is_digits.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        auto digit = static_cast<uint64_t>(c - '0');
        // Checked before multiplying, because value * 10 + digit passes UINT64_MAX exactly when
        // value exceeds (UINT64_MAX - digit) / 10. So "18446744073709551615" parses and
        // "18446744073709551616" does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Splits at "." into non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool is_pre_release) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty piece rejects the whole list. That covers "rc..1", a leading or trailing dot,
        // and an empty "-" or "+" suffix such as "1.0.0-".
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
        // Only pre-release numeric identifiers forbid leading zeros, so "rc.01" fails, while build
        // metadata keeps "001" as written.
        if (is_pre_release && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// Digit-only text compared by value, however long; equal values with more
// leading zeros sort after, so that the order stays total.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        size_t i = s.find_first_not_of('0');
        // An all-zero identifier strips to empty text, so "0" and "00" are equal by value and are
        // then ordered by length.
        return i == std::string_view::npos ? std::string_view{} : s.substr(i);
    };
    std::string_view sa = strip(a);
    std::string_view sb = strip(b);
    // After stripping, the longer digit string is the larger number, so lengths decide before any
    // character comparison: "10" beats "9".
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    // Example: "007" and "7" both strip to "7", and the raw lengths 3 and 1 then put "007" after
    // "7".
    return a.size() <=> b.size();
}

// Digit-only identifiers numerically and below the others, others as ASCII;
// a shorter list that is a prefix of the longer one sorts first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        bool a_numeric = is_digits(a[i]);
        bool b_numeric = is_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (a_numeric && b_numeric) {
            c = compare_numeric(a[i], b[i]);
        } else if (a_numeric != b_numeric) {
            // A digit-only identifier ranks below any identifier with a letter or hyphen, so
            // "rc.1" < "rc.beta".
            c = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            // Byte-wise ASCII comparison, so uppercase letters sort before lowercase ones.
            c = a[i].compare(b[i]) <=> 0;
        }
        if (c != 0) return c;
    }
    // When every shared position is equal, the shorter list sorts first: "alpha" < "alpha.1". Two
    // empty lists are equal.
    return a.size() <=> b.size();
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += '.';
        out += ids[i];
    }
}

}  // namespace

std::string Version::to_string() const {
    // append_joined adds nothing for an empty list, so "1.2.3" gets no trailing "-" or "+".
    std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    append_joined(out, '-', pre);
    append_joined(out, '+', build);
    return out;
}

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    std::string_view core = text;
    std::optional<std::string_view> pre;
    std::optional<std::string_view> build;
    if (size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
    }
    if (size_t dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
    }

    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    size_t start = 0;
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = parse_number(core.substr(start, i < 2 ? dot - start : std::string_view::npos));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        start = dot + 1;
    }

    if (pre) {
        auto ids = parse_identifiers(*pre, true);
        if (!ids) return std::nullopt;
        v.pre = std::move(*ids);
    }
    if (build) {
        auto ids = parse_identifiers(*build, false);
        if (!ids) return std::nullopt;
        v.build = std::move(*ids);
    }
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release ranks below the same version without one.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Two versions that both lack a pre-release are equal here, which leaves the decision to build
    // metadata.
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    return compare_identifiers(a.build, b.build);
}

}  // namespace brindal::updater
