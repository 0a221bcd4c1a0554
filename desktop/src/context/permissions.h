// Permission manifests and the command grants of the main window.
// Read-only after construction; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace brindal::context {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<nlohmann::ordered_json>> scope_allow;
    std::optional<std::vector<nlohmann::ordered_json>> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::ordered_json> global_scope_schema;
};

// A shell-style wildcard pattern ("*", "?", bracket classes), compiled once,
// matched case-sensitively against a whole label; "/" and a leading "." are
// ordinary characters.
class WindowPattern {
public:
    static Result<WindowPattern> compile(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return m_text; }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Class };
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };
    static bool token_matches(const Token& token, char32_t c);

    std::string m_text;
    std::vector<Token> m_tokens;
};

struct CommandGrant {
    enum class Context { Local, Remote };
    Context context = Context::Local;
    std::optional<std::string> remote_url_pattern;
    std::vector<WindowPattern> windows;
    std::vector<WindowPattern> webviews;
    std::optional<uint64_t> scope_id;
};

// Who is calling: the page kind and the labels of its window and web view.
struct CommandCaller {
    bool local_page = false;
    std::string page_url;
    std::string window_label;
    std::string webview_label;
};

struct CommandAuthority {
    std::map<std::string, PermissionManifest> manifests;
    std::map<std::string, std::vector<CommandGrant>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>> denied_commands;
    std::map<uint64_t, nlohmann::ordered_json> scopes;

    // Passes when the call may run; else "Command {} not allowed by ACL".
    Result<void> check(std::string_view command, const CommandCaller& caller) const;
};

std::map<std::string, PermissionManifest> build_permission_manifests();
CommandAuthority build_command_authority();

}  // namespace brindal::context
