// The command grants of the main window, and the check of a page's call
// against them. Read-only after construction; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/permissions.h"
#include "context/window_pattern.h"

namespace brindal::context {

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

CommandAuthority build_command_authority();

}  // namespace brindal::context
