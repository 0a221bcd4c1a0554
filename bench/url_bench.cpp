// Parsing speed of the URL parser: nanoseconds per URL over the
// web-platform-tests inputs, and nanoseconds per byte over inputs of growing
// length, where a path that is quadratic in the input would show as a
// growing figure.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using brindal::url::Url;
using Clock = std::chrono::steady_clock;

// One corpus entry: the input and, when the entry's base parsed, that base.
struct Case {
    std::string input;
    std::optional<Url> base;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the optimizer from dropping a parse whose result is unused.
size_t g_sink = 0;

// Repeats whole passes over the corpus until at least one second has passed, and reads the clock
// only between passes, so the last pass always finishes. For example, 2,000,000 parses in 1.2 s
// give 600 ns per URL.
void bench_corpus(const std::vector<Case>& cases) {
    size_t parses = 0;
    auto start = Clock::now();
    while (seconds_since(start) < 1.0) {
        for (const auto& c : cases) {
            auto result = Url::parse(c.input, c.base ? &*c.base : nullptr);
            // A success adds its pathname length and a failure adds 1, so every result feeds
            // g_sink and no parse can be dropped as unused.
            g_sink += result.ok() ? result.value().pathname().size() : 1;
            ++parses;
        }
    }
    double elapsed = seconds_since(start);
    std::printf("%zu inputs: %.0f ns per URL\n", cases.size(), elapsed * 1e9 / static_cast<double>(parses));
}

// An input is built as the prefix, then the unit repeated, then the suffix. Only the unit grows,
// so the time per byte shows how parsing scales with that one construct.
struct Shape {
    const char* name;
    std::string prefix;
    std::string unit;
    std::string suffix;
};

void bench_growth(const Shape& shape, const Url* base) {
    std::printf("%-28s", shape.name);
    for (size_t count : {1000u, 10000u, 100000u, 1000000u}) {
        std::string input = shape.prefix;
        input.reserve(shape.prefix.size() + count * shape.unit.size() + shape.suffix.size());
        for (size_t i = 0; i < count; ++i) input += shape.unit;
        input += shape.suffix;
        size_t rounds = 0;
        auto start = Clock::now();
        // A do-while loop, so that even a parse slower than 50 ms is timed once; rounds keeps
        // growing until 0.05 s have passed.
        do {
            auto result = Url::parse(input, base);
            g_sink += result.ok() ? result.value().href().size() : 1;
            ++rounds;
        } while (seconds_since(start) < 0.05);
        // Divides by every byte parsed: 10 rounds of a 20,009-byte input in 0.05 s give about 250
        // ns per byte. Figures that stay the same across the four columns mean linear time.
        double ns_per_byte = seconds_since(start) * 1e9 / static_cast<double>(rounds * input.size());
        std::printf("  %8.2f", ns_per_byte);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_bench urltestdata.json\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    nlohmann::json data;
    try {
        // A JSON file that cannot be read or parsed ends the run with status 2, the same as a
        // usage error.
        data = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "url_bench: cannot read " << argv[1] << ": " << e.what() << "\n";
        return 2;
    }
    std::vector<Case> cases;
    for (const auto& c : data) {
        // Entries that are not objects, or that have no input, are skipped.
        if (!c.is_object() || !c.contains("input")) continue;
        Case item{c["input"].get<std::string>(), std::nullopt};
        if (c.contains("base") && c["base"].is_string()) {
            auto base = Url::parse(c["base"].get<std::string>());
            // A base that fails to parse leaves the case with no base.
            if (base.ok()) item.base = base.value();
        }
        cases.push_back(std::move(item));
    }
    bench_corpus(cases);

    std::printf("\nns per byte for 1e3, 1e4, 1e5 and 1e6 repetitions (flat = linear):\n");
    const std::vector<Shape> shapes = {
        {"path segments a/", "http://h/", "a/", ""},
        {"percent escapes %41", "http://h/", "%41", ""},
        {"dot segments ../", "http://h/", "a/../", ""},
        {"encoded dots %2e%2e/", "http://h/", "x/%2e%2e/", ""},
        {"tabs and newlines", "http://h/", "a\t\n", ""},
        {"userinfo a@", "http://", "a@", "h/"},
        {"userinfo a:b@", "http://", "a:b@", "h/"},
        {"IPv6 [::", "http://", "[::", "/"},
        {"IPv6 pieces 1:", "http://[", "1:", "]/"},
        {"IPv4 parts 1.", "http://", "1.", "/"},
        {"IPv4 long number 0", "http://0x", "0", "/"},
        {"domain labels a.", "http://", "a.", "/"},
        {"non-ASCII labels e-acute.", "http://", "\xC3\xA9.", "/"},
        {"non-ASCII label e-acute", "http://", "\xC3\xA9", "/"},
        {"hyphen labels -e-acute.", "http://", "-\xC3\xA9.", "/"},
        {"hyphen label -e-acute", "http://-", "\xC3\xA9", "/"},
        {"symbol labels heart.", "http://", "\xE2\x99\xA5.", "/"},
        {"Punycode labels xn--a.", "http://\xC3\xA9.", "xn--zca.", "/"},
        {"percent-encoded host %41", "http://", "%41", "/"},
        {"port digits 0", "http://h:", "0", "/"},
        {"query a=", "http://h/?", "a=&", ""},
        {"fragment #", "http://h/#", "a#", ""},
        {"opaque path with spaces", "sc:", "a ", "?q"},
        {"opaque host", "sc://", "a", "/"},
        {"file drive letters c|/", "file:///", "c|/", ""},
        {"backslashes \\", "http://h", "\\", ""},
        {"no scheme ", "", "a", ""},
        {"relative ../", "", "../", "x"},
    };
    // Only the shapes whose names start with "relative" get this base; every other shape is parsed
    // with no base at all.
    auto base = Url::parse("http://example.org/a/b/c/d");
    for (const auto& shape : shapes)
        bench_growth(shape, std::string(shape.name).starts_with("relative") ? &base.value() : nullptr);
    // Printing g_sink keeps its value in use, so every parse must be kept; the modulo only keeps
    // the printed figure short.
    std::printf("(checksum %zu)\n", g_sink % 10);
    return 0;
}
