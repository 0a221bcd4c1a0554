/*
 * Checks what a page posts on the command channel before anything acts on it.
 * parse_command_message turns the JSON text into a CommandCall only when it passes the size,
 * depth, shape and name checks. is_in_app_page decides whether an address belongs to the in-app
 * origin. Each error goes through invalid_command_message, so every failure text a page sees
 * begins with the same prefix.
 */
#include "platform/page_commands/command_message.h"

#include "context/page_server.h"

namespace brindal::platform {

namespace {

constexpr std::string_view kInvalid = "Invalid command message: ";
constexpr std::string_view kCommandPrefix = "plugin:";
// Each side of the "|" is limited to this many characters, so a command name is at most "plugin:"
// plus 129 characters.
constexpr size_t kMaxNamePart = 64;

Error invalid(std::string_view why) {
    return invalid_command_message(why);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An empty part fails, so "plugin:|x" and "plugin:app|" are both rejected.
bool is_name_part(std::string_view part) {
    if (part.empty() || part.size() > kMaxNamePart) return false;
    for (char c : part)
        if (!is_name_char(c)) return false;
    return true;
}

// "plugin:NAME|COMMAND" with one "|" and plain names, so that nothing odd
// (a NUL, a second separator, control characters) reaches the grant lookup
// or an error text.
bool is_command_name(std::string_view command) {
    if (!command.starts_with(kCommandPrefix)) return false;
    command.remove_prefix(kCommandPrefix.size());
    size_t bar = command.find('|');
    if (bar == std::string_view::npos) return false;
    // A second "|" falls into the command part and fails is_name_char there, so "plugin:a|b|c" is
    // rejected.
    return is_name_part(command.substr(0, bar)) && is_name_part(command.substr(bar + 1));
}

}  // namespace

Error invalid_command_message(std::string_view why) {
    return make_error(std::string(kInvalid) + std::string(why));
}

Error oversized_command_message() {
    return invalid("larger than " + std::to_string(kMaxCommandMessageBytes) + " bytes");
}

Result<CommandCall> parse_command_message(std::string_view json_text) {
    if (json_text.size() > kMaxCommandMessageBytes) return oversized_command_message();
    bool too_deep = false;
    // Returning true keeps every parsed value. Only the flag records that an object or array
    // opened at the depth limit, and it is acted on after the parse.
    auto depth_guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxCommandMessageDepth)
            too_deep = true;
        return true;
    };
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto message = nlohmann::json::parse(json_text, depth_guard, /*allow_exceptions=*/false);
    if (message.is_discarded()) return invalid("not a JSON value");
    if (too_deep) return invalid("nested too deeply");
    if (!message.is_object()) return invalid("not an object");

    CommandCall call;
    for (auto& item : message.items()) {
        const std::string& key = item.key();
        nlohmann::json& value = item.value();
        if (key == "cmd") {
            if (!value.is_string()) return invalid("\"cmd\" is not a string");
            call.command = value.get<std::string>();
        } else if (key == "args") {
            if (!value.is_object()) return invalid("\"args\" is not an object");
            // Moving the value out leaves the key in place, so the contains("cmd") check below is
            // unaffected.
            call.args = std::move(value);
        } else {
            return invalid("only \"cmd\" and \"args\" may be given");
        }
    }
    // Without this check, a missing "cmd" would fall through to the name check with an empty
    // command and get the less specific error.
    if (!message.contains("cmd")) return invalid("no \"cmd\"");
    if (!is_command_name(call.command)) return invalid("\"cmd\" is not of the form plugin:NAME|COMMAND");
    return call;
}

// WebKit hands over addresses it has already normalised, so the origin is
// a prefix that must end where the host ends: "app://localhost.example",
// "app://localhost:8080" and "app://localhost@example" are not it.
bool is_in_app_page(std::string_view uri) {
    // For example, the origin followed by "/index.html" passes, because what remains starts with
    // '/'.
    if (!uri.starts_with(context::kAppOrigin)) return false;
    uri.remove_prefix(context::kAppOrigin.size());
    return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

}  // namespace brindal::platform
