// Runs the web-platform-tests URL data (urltestdata.json, toascii.json) against
// the parser and prints every case that fails.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using brindal::url::Url;
using nlohmann::json;

struct Tally {
    int passed = 0;
    int failed = 0;
    int unexpected = 0;
    std::set<std::string> expected_seen;
};

// Each line of the expected-failures file: the input as a JSON string, then
// the reason. Blank lines and lines starting with "#" are skipped.
bool read_expected_failures(const std::string& path, std::set<std::string>& inputs) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The JSON string ends at the first unescaped quote after the first.
        size_t end = 1;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        try {
            inputs.insert(json::parse(line.substr(0, end + 1)).get<std::string>());
        } catch (const json::exception&) {
            std::cerr << "url_conformance: bad line in " << path << ": " << line << "\n";
            return false;
        }
    }
    return true;
}

std::string as_json(const std::string& s) {
    return json(s).dump();
}

void record(Tally& tally, const std::set<std::string>& expected, const std::string& input, bool ok,
            const std::string& detail) {
    if (ok) {
        ++tally.passed;
        if (expected.count(input))
            std::cout << "PASSES BUT LISTED AS EXPECTED FAILURE " << as_json(input) << "\n";
        return;
    }
    ++tally.failed;
    bool listed = expected.count(input) > 0;
    if (listed)
        tally.expected_seen.insert(input);
    else
        ++tally.unexpected;
    std::cout << (listed ? "FAIL (expected) " : "FAIL ") << detail << "\n";
}

std::string compare_components(const json& c, const Url& url) {
    std::ostringstream out;
    auto check = [&](const char* key, const std::string& actual) {
        if (c.contains(key) && c[key].get<std::string>() != actual)
            out << " " << key << ": expected " << as_json(c[key].get<std::string>()) << " got "
                << as_json(actual);
    };
    check("href", url.href());
    check("protocol", url.protocol());
    check("username", url.username());
    check("password", url.password());
    check("host", url.host());
    check("hostname", url.hostname());
    check("port", url.port());
    check("pathname", url.pathname());
    check("search", url.search());
    check("hash", url.hash());
    check("origin", url.origin());
    return out.str();
}

void run_url_case(const json& c, Tally& tally, const std::set<std::string>& expected) {
    const std::string input = c["input"].get<std::string>();
    std::string label = as_json(input);
    std::optional<Url> base;
    bool base_failed = false;
    if (c.contains("base") && !c["base"].is_null()) {
        label += " against " + as_json(c["base"].get<std::string>());
        auto parsed_base = Url::parse(c["base"].get<std::string>());
        if (parsed_base.ok())
            base = parsed_base.value();
        else
            base_failed = true;
    }
    bool want_failure = c.value("failure", false);
    if (base_failed) {
        record(tally, expected, input, want_failure, label + ": the base does not parse");
        return;
    }
    auto result = Url::parse(input, base ? &*base : nullptr);
    if (want_failure) {
        record(tally, expected, input, !result.ok(),
               label + ": parsed as " + (result.ok() ? as_json(result.value().href()) : ""));
        return;
    }
    if (!result.ok()) {
        record(tally, expected, input, false,
               label + ": does not parse, expected " + as_json(c["href"].get<std::string>()));
        return;
    }
    std::string mismatch = compare_components(c, result.value());
    record(tally, expected, input, mismatch.empty(), label + ":" + mismatch);
}

void run_toascii_case(const json& c, Tally& tally, const std::set<std::string>& expected) {
    const std::string input = c["input"].get<std::string>();
    std::optional<std::string> want;
    if (!c["output"].is_null()) want = c["output"].get<std::string>();
    std::ostringstream problems;

    auto url = Url::parse("https://" + input + "/x");
    if (!want) {
        if (url.ok()) problems << " URL parsed with host " << as_json(url.value().host());
    } else if (!url.ok()) {
        problems << " URL does not parse";
    } else {
        const Url& u = url.value();
        if (u.host() != *want || u.hostname() != *want) problems << " URL host " << as_json(u.host());
        if (u.pathname() != "/x") problems << " URL pathname " << as_json(u.pathname());
        if (u.href() != "https://" + *want + "/x") problems << " URL href " << as_json(u.href());
    }

    auto ascii = brindal::url::domain_to_ascii(input, false);
    if (!want && ascii.ok()) problems << " domain_to_ascii gave " << as_json(ascii.value());
    if (want && !ascii.ok()) problems << " domain_to_ascii failed: " << ascii.error();
    if (want && ascii.ok() && ascii.value() != *want)
        problems << " domain_to_ascii gave " << as_json(ascii.value());

    std::string label =
        "toascii " + as_json(input) + " expected " + (want ? as_json(*want) : "failure") + ":";
    record(tally, expected, input, problems.str().empty(), label + problems.str());
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> expected;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--expected-failures" && i + 1 < argc) {
            if (!read_expected_failures(argv[++i], expected)) {
                std::cerr << "url_conformance: cannot read " << argv[i] << "\n";
                return 2;
            }
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: url_conformance [--expected-failures FILE] urltestdata.json|toascii.json...\n";
        return 2;
    }
    Tally tally;
    for (const auto& path : files) {
        std::ifstream in(path);
        json data;
        try {
            data = json::parse(in);
        } catch (const json::exception& e) {
            std::cerr << "url_conformance: cannot read " << path << ": " << e.what() << "\n";
            return 2;
        }
        // toascii.json's cases carry "output"; urltestdata.json's do not.
        for (const auto& c : data) {
            if (!c.is_object()) continue;
            if (c.contains("output"))
                run_toascii_case(c, tally, expected);
            else
                run_url_case(c, tally, expected);
        }
    }
    for (const auto& input : expected) {
        if (!tally.expected_seen.count(input))
            std::cout << "listed as expected failure but did not fail: " << as_json(input) << "\n";
    }
    std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
    return tally.unexpected == 0 ? 0 : 1;
}
