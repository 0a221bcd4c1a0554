/*
 * Turns the permission manifests into tables of allowed and denied commands and checks page calls
 * against them. build_command_authority resolves the core:default reference recursively through
 * permission sets down to single permissions and expands each into plugin:<name>|<command> keys.
 * Every key gets one grant for local pages in the main window. check puts denial first, so a
 * command in the denied table fails even when it is also allowed. An unknown manifest or
 * permission met during resolution is passed to fatal.
 */
#include "context/command_authority.h"

#include <set>
#include <utility>

#include "base/fatal.h"
#include "context/main_labels.h"

namespace brindal::context {

namespace {

constexpr std::string_view kGrantedReference = "core:default";

// "core:window" → "window"; the added plugins are named by their key.
std::string plugin_name(std::string_view manifest_key) {
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return std::string(manifest_key);
}

struct Resolved {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

class Resolver {
public:
    explicit Resolver(const std::map<std::string, PermissionManifest>& manifests) : m_manifests(manifests) {}

    // A reference is "identifier" inside `manifest_key`, or "manifest:identifier";
    // identifiers hold no colon, so the last colon separates the two.
    void resolve(std::string_view manifest_key, std::string_view reference, Resolved& out) {
        // Example: resolving core:default from key "" looks up manifest core and reference
        // default, while a reference x without a colon stays in the current manifest.
        if (size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
            manifest_key = reference.substr(0, colon);
            reference = reference.substr(colon + 1);
        }
        auto manifest = m_manifests.find(std::string(manifest_key));
        if (manifest == m_manifests.end()) unknown(manifest_key, reference);
        // Each set is taken once, which also ends any loop in the data.
        if (!m_seen.emplace(std::string(manifest_key), std::string(reference)).second) return;

        const PermissionManifest& data = manifest->second;
        const PermissionSet* set = nullptr;
        // A named set with the same name is looked up after the default set and replaces it.
        if (reference == "default" && data.default_set) set = &*data.default_set;
        if (auto named = data.permission_sets.find(std::string(reference));
            named != data.permission_sets.end())
            set = &named->second;
        if (set) {
            // Members are resolved against this manifest unless they carry their own prefix.
            for (const auto& member : set->permissions) resolve(manifest_key, member, out);
            return;
        }
        auto permission = data.permissions.find(std::string(reference));
        if (permission == data.permissions.end()) unknown(manifest_key, reference);
        const std::string plugin = plugin_name(manifest_key);
        for (const auto& command : permission->second.commands_allow)
            out.allowed.insert("plugin:" + plugin + "|" + command);
        for (const auto& command : permission->second.commands_deny)
            out.denied.insert("plugin:" + plugin + "|" + command);
    }

private:
    [[noreturn]] static void unknown(std::string_view manifest_key, std::string_view reference) {
        fatal("unknown permission " + std::string(manifest_key) + ":" + std::string(reference));
    }

    const std::map<std::string, PermissionManifest>& m_manifests;
    std::set<std::pair<std::string, std::string>> m_seen;
};

// A remote grant's URL pattern is a wildcard over the page's whole address.
bool context_matches(const CommandGrant& grant, const CommandCaller& caller) {
    if (grant.context == CommandGrant::Context::Local) return caller.local_page;
    if (caller.local_page || !grant.remote_url_pattern) return false;
    // The pattern is compiled on every check; one that fails to compile matches nothing.
    auto pattern = WindowPattern::compile(*grant.remote_url_pattern);
    return pattern.ok() && pattern.value().matches(caller.page_url);
}

bool grant_matches(const CommandGrant& grant, const CommandCaller& caller) {
    if (!context_matches(grant, caller)) return false;
    // A grant matches when any webview or window pattern matches; when both lists are empty it
    // never does.
    for (const auto& pattern : grant.webviews)
        if (pattern.matches(caller.webview_label)) return true;
    for (const auto& pattern : grant.windows)
        if (pattern.matches(caller.window_label)) return true;
    return false;
}

}  // namespace

CommandAuthority build_command_authority() {
    CommandAuthority authority;
    authority.manifests = build_permission_manifests();

    Resolved resolved;
    Resolver(authority.manifests).resolve("", kGrantedReference, resolved);

    auto main_window = WindowPattern::compile(kMainWindowLabel);
    // The value() call below relies on fatal not returning for a pattern that failed.
    if (!main_window.ok()) fatal(main_window.error());
    auto grant_for_main = [&] {
        CommandGrant grant;
        grant.context = CommandGrant::Context::Local;
        grant.windows.push_back(main_window.value());
        return std::vector<CommandGrant>{std::move(grant)};
    };
    // Each key gets its own single grant for local pages in the main window, with no scope.
    for (const auto& key : resolved.allowed) authority.allowed_commands.emplace(key, grant_for_main());
    for (const auto& key : resolved.denied) authority.denied_commands.emplace(key, grant_for_main());
    return authority;
}

Result<void> CommandAuthority::check(std::string_view command, const CommandCaller& caller) const {
    const std::string key(command);
    // Denial wins: the allowed table is read only for commands absent from the denied one, and a
    // command in neither table is rejected too.
    if (!denied_commands.contains(key)) {
        if (auto allowed = allowed_commands.find(key); allowed != allowed_commands.end())
            for (const auto& grant : allowed->second)
                if (grant_matches(grant, caller)) return success();
    }
    return make_error("Command " + key + " not allowed by ACL");
}

}  // namespace brindal::context
