#pragma once
#include <string>
#include <string_view>
namespace brindal::app {
std::string js_string_literal(std::string_view text);
std::string main_window_init_script(std::string_view base_url);
}
