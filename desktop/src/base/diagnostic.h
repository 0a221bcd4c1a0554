// Diagnostic lines on standard error. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindal {

// The longest detail a line carries, in bytes; a longer one is cut.
inline constexpr size_t kMaxDiagnosticDetailBytes = 2000;

// Writes `prefix`, `detail` and a line feed in one write, so that lines of
// several threads never mix. The detail is often text from outside (a
// server's, a file's), so it goes through diagnostic_detail first.
void write_diagnostic(std::string_view prefix, std::string_view detail = {});

// `detail` as a line carries it: control characters (C0, DEL and C1) and
// bytes that are not UTF-8 written as "\n", "\r", "\t", "\xHH" or "\u00HH",
// so that it stays on one line and sends the terminal nothing; then cut to
// kMaxDiagnosticDetailBytes at a character boundary, ending in "…".
std::string diagnostic_detail(std::string_view detail);

}  // namespace brindal
