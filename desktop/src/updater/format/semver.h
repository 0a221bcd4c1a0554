// Semantic Versioning 2.0.0: parsing, formatting and precedence. Pure; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindal::updater {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build-metadata identifiers

    // Canonical text: "1.2.3-rc.1+build.5".
    std::string to_string() const;
};

// Parses "major.minor.patch[-pre][+build]" strictly (no leading "v", no
// leading zeros in numeric parts).
std::optional<Version> parse_version(std::string_view text);

// SemVer precedence, with build metadata breaking ties identifier by
// identifier (digit-only identifiers numerically, others as ASCII text).
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace brindal::updater
