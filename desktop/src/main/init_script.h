// The main window's initialization script, which hands the shell page its base URL. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindal::app {

// `text` as a double-quoted script string. Quotation mark, backslash, line
// feed and carriage return take a backslash escape; every other character
// below U+0020 becomes "\u00xx" (lower-case hex); everything else, U+007F,
// U+2028 and U+2029 included, stays as it is. Bytes that are not UTF-8 are
// passed through unchanged.
std::string js_string_literal(std::string_view text);

// "window.__BRINDAL_APP_URL__ = " + js_string_literal(base_url) + ";"
std::string main_window_init_script(std::string_view base_url);

}  // namespace brindal::app
