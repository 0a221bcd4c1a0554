/*
 * Checks the permission manifests and the command authority built from them against fixed
 * expectations: per-plugin counts, the allow/deny naming rule with its dialog and opener
 * exceptions, what the default sets reference, and which command and caller pairs check() lets
 * through. manifests() and authority() each build their structure once in a function-local static,
 * so every test reads the same instance. The count test walks the manifest map in key order, so
 * its row table must be sorted the same way. The last test fills a CommandAuthority by hand to
 * show that a denied entry overrides an allowed one and how webview and remote URL patterns take
 * part in matching.
 */
#include "context/command_authority.h"

#include <gtest/gtest.h>

#include <set>

namespace brindal::context {
namespace {

using Names = std::vector<std::string>;

// Built on the first call and kept for the whole run; the tests only read it.
const std::map<std::string, PermissionManifest>& manifests() {
    static const auto kManifests = build_permission_manifests();
    return kManifests;
}

const CommandAuthority& authority() {
    static const CommandAuthority kAuthority = build_command_authority();
    return kAuthority;
}

// A set, so a command named by both allow-x and deny-x counts once: core:event has 8 permissions
// but only 4 commands.
std::set<std::string> commands_of(const PermissionManifest& manifest) {
    std::set<std::string> commands;
    for (const auto& [id, permission] : manifest.permissions) {
        commands.insert(permission.commands_allow.begin(), permission.commands_allow.end());
        commands.insert(permission.commands_deny.begin(), permission.commands_deny.end());
    }
    return commands;
}

TEST(PermissionManifests, HaveTheFifteenPluginsWithTheirCounts) {
    struct Row {
        std::string key;
        size_t commands;
        size_t permissions;
        size_t defaults;
    };
    // Rows are in std::map key order ("core" before "core:app", "core:window" before "dialog"), so
    // the nth row pairs with the nth map entry.
    const std::vector<Row> rows = {
        {"core", 0, 0, 9},           {"core:app", 15, 30, 8},
        {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},
        {"core:webview", 18, 36, 4}, {"core:window", 78, 156, 28},
        {"dialog", 3, 10, 3},        {"global-shortcut", 5, 10, 0},
        {"opener", 3, 7, 3},         {"updater", 4, 8, 4},
        {"window-state", 3, 6, 3},
    };
    // ASSERT rather than EXPECT so rows[index++] can never read past the end of the vector.
    ASSERT_EQ(manifests().size(), rows.size());
    size_t index = 0;
    size_t total = 0;
    size_t allow = 0;
    size_t deny = 0;
    for (const auto& [key, manifest] : manifests()) {
        const Row& row = rows[index++];
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(commands_of(manifest).size(), row.commands) << key;
        EXPECT_EQ(manifest.permissions.size(), row.permissions) << key;
        // ASSERT because the next line dereferences default_set.
        ASSERT_TRUE(manifest.default_set) << key;
        EXPECT_EQ(manifest.default_set->permissions.size(), row.defaults) << key;
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema);
        total += manifest.permissions.size();
        // Any identifier not starting with "allow-" counts as deny; allow is one higher because
        // opener's allow-default-urls has no deny twin.
        for (const auto& [id, permission] : manifest.permissions) (id.starts_with("allow-") ? allow : deny)++;
    }
    // Sum of the permissions column: 30+8+10+44+16+2+24+36+156+10+10+7+8+6 = 367.
    EXPECT_EQ(total, 367u);
    EXPECT_EQ(allow, 184u);
    EXPECT_EQ(deny, 183u);
}

TEST(PermissionManifests, CoreDefaultNamesTheNineCoreSetsInStoredOrder) {
    const PermissionManifest& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // Vector comparison is order-sensitive, so this also pins the stored, unsorted order of the
    // core sets.
    EXPECT_EQ(core.default_set->permissions,
              (Names{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                     "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                     "core:tray:default"}));
    EXPECT_EQ(manifests().at("core:event").default_set->permissions,
              (Names{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
}

TEST(PermissionManifests, EveryPermissionFollowsTheNamingRuleOutsideTheTwoExceptions) {
    for (const auto& [key, manifest] : manifests()) {
        for (const auto& [id, permission] : manifest.permissions) {
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.description) << id;
            EXPECT_FALSE(permission.scope_deny) << id;
            // allow-default-urls carries only a URL scope and names no command, so it skips the
            // scope and command checks below.
            if (key == "opener" && id == "allow-default-urls") continue;
            EXPECT_FALSE(permission.scope_allow) << key << " " << id;

            const bool allows = id.starts_with("allow-");
            const Names& named = allows ? permission.commands_allow : permission.commands_deny;
            const Names& other = allows ? permission.commands_deny : permission.commands_allow;
            // Exactly one command sits in the list the prefix selects, and the opposite list stays
            // empty.
            ASSERT_EQ(named.size(), 1u) << key << " " << id;
            EXPECT_TRUE(other.empty()) << key << " " << id;

            // Strips "allow-" (6 chars) or "deny-" (5 chars); for example, "allow-emit-to" becomes
            // "emit-to" and then "emit_to" after the loop below.
            std::string stem = id.substr(allows ? 6 : 5);
            // In dialog, both ask and confirm map to the message command, which is why dialog has
            // 10 permissions for 3 commands.
            if (key == "dialog" && (stem == "ask" || stem == "confirm")) stem = "message";
            for (char& c : stem)
                if (c == '-') c = '_';
            EXPECT_EQ(named[0], stem) << key << " " << id;
            // Every allow permission has its deny twin and the other way round.
            const std::string twin = (allows ? "deny-" : "allow-") + id.substr(allows ? 6 : 5);
            // allow-default-urls never reaches this line because of the earlier continue, so its
            // missing deny twin does not fail here.
            EXPECT_TRUE(manifest.permissions.contains(twin)) << key << " " << id;
        }
    }
}

TEST(PermissionManifests, DialogAndOpenerCarryTheirExceptions) {
    const auto& dialog = manifests().at("dialog").permissions;
    for (auto id : {"allow-ask", "allow-confirm", "allow-message"})
        EXPECT_EQ(dialog.at(id).commands_allow, Names{"message"}) << id;
    EXPECT_EQ(dialog.at("deny-confirm").commands_deny, Names{"message"});

    const PermissionManifest& opener = manifests().at("opener");
    const Permission& urls = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope_allow);
    // ordered_json keeps key order, so the dump can be compared as an exact string, array order
    // included.
    EXPECT_EQ(nlohmann::ordered_json(*urls.scope_allow).dump(),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_FALSE(opener.permissions.contains("deny-default-urls"));
    // allow-open-path exists even though the default set below leaves it out.
    EXPECT_TRUE(opener.permissions.contains("allow-open-path"));
    EXPECT_EQ(opener.default_set->permissions,
              (Names{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(PermissionManifests, DefaultSetsReferenceOnlyAllowPermissionsThatExist) {
    for (const auto& [key, manifest] : manifests()) {
        for (const auto& reference : manifest.default_set->permissions) {
            // Core references other manifests' default sets: "core:path:default" is cut at its
            // last ':' to give the key "core:path".
            if (key == "core") {
                EXPECT_TRUE(reference.ends_with(":default"));
                EXPECT_TRUE(manifests().contains(reference.substr(0, reference.rfind(':')))) << reference;
                continue;
            }
            EXPECT_TRUE(reference.starts_with("allow-")) << key << " " << reference;
            EXPECT_TRUE(manifest.permissions.contains(reference)) << key << " " << reference;
        }
    }
}

TEST(CommandAuthority, GrantsTheNinetyTwoCoreDefaultCommandsToLocalPagesOfMain) {
    const auto& allowed = authority().allowed_commands;
    // 92 is the sum of the core default counts: 8+4+5+22+8+1+12+4+28. Keys have the form
    // "plugin:<name>|<command>", and first and last follow map order.
    ASSERT_EQ(allowed.size(), 92u);
    EXPECT_EQ(allowed.begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");

    std::map<std::string, size_t> per_plugin;
    for (const auto& [key, grants] : allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // Takes the text between "plugin:" (7 chars) and '|': "plugin:app|bundle_type" gives
        // "app".
        per_plugin[key.substr(7, key.find('|') - 7)]++;
        ASSERT_EQ(grants.size(), 1u) << key;
        const CommandGrant& grant = grants[0];
        EXPECT_EQ(grant.context, CommandGrant::Context::Local);
        EXPECT_FALSE(grant.remote_url_pattern);
        ASSERT_EQ(grant.windows.size(), 1u);
        EXPECT_EQ(grant.windows[0].text(), "main");
        EXPECT_TRUE(grant.webviews.empty());
        EXPECT_FALSE(grant.scope_id);
    }
    EXPECT_EQ(per_plugin, (std::map<std::string, size_t>{{"app", 8},
                                                         {"event", 4},
                                                         {"image", 5},
                                                         {"menu", 22},
                                                         {"path", 8},
                                                         {"resources", 1},
                                                         {"tray", 12},
                                                         {"webview", 4},
                                                         {"window", 28}}));
    EXPECT_TRUE(allowed.contains("plugin:menu|set_as_help_menu_for_nsapp"));
    EXPECT_TRUE(allowed.contains("plugin:webview|internal_toggle_devtools"));
    EXPECT_TRUE(authority().denied_commands.empty());
    EXPECT_TRUE(authority().scopes.empty());
    // All 15 manifests are kept, even though only core's defaults produce grants.
    EXPECT_EQ(authority().manifests.size(), 15u);
}

TEST(CommandAuthority, CheckPassesOnlyGrantedCommandsFromLocalPagesOfMain) {
    // The fields are read here as: a local flag, the page URL, the window label and the webview
    // label, as the custom test below confirms.
    const CommandCaller shell{true, "app://localhost/index.html", "main", "main"};
    const CommandCaller site{false, "https://brindal.ai/", "main", "main"};
    const CommandCaller other_window{true, "app://localhost/index.html", "other", "other"};
    const CommandCaller upper_case{true, "app://localhost/index.html", "Main", "Main"};
    struct Case {
        std::string_view command;
        const CommandCaller& caller;
        bool passes;
    };
    // Refusals cover a remote page, another or differently cased window label, a core command
    // outside the defaults, plugins with no grants, a differently cased command and an empty name.
    const Case cases[] = {
        {"plugin:app|version", shell, true},
        {"plugin:window|title", shell, true},
        {"plugin:app|version", site, false},
        {"plugin:app|version", other_window, false},
        {"plugin:app|version", upper_case, false},
        {"plugin:window|close", shell, false},
        {"plugin:dialog|message", shell, false},
        {"plugin:dialog|confirm", shell, false},
        {"plugin:opener|open_url", shell, false},
        {"plugin:opener|open_url", site, false},
        {"plugin:updater|check", shell, false},
        {"plugin:global-shortcut|register", shell, false},
        {"plugin:window-state|save_window_state", shell, false},
        {"plugin:app|Version", shell, false},
        {"", shell, false},
    };
    for (const auto& c : cases) {
        Result<void> result = authority().check(c.command, c.caller);
        EXPECT_EQ(result.ok(), c.passes) << c.command << " from " << c.caller.window_label;
        if (!result.ok()) {
            // Every refusal uses the same message, whatever the reason.
            EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
        }
    }
}

TEST(CommandAuthority, DeniedEntriesWinAndWebViewPatternsAlsoMatch) {
    // Default-constructed and filled by hand, with no manifests behind it.
    CommandAuthority custom;
    CommandGrant by_webview;
    // No window pattern is set, so this grant is decided by the webview label alone.
    by_webview.webviews.push_back(WindowPattern::compile("pane-*").value());
    CommandGrant remote;
    remote.context = CommandGrant::Context::Remote;
    remote.remote_url_pattern = "https://brindal.ai/*";
    remote.windows.push_back(WindowPattern::compile("main").value());
    custom.allowed_commands["plugin:x|a"] = {by_webview};
    custom.allowed_commands["plugin:x|b"] = {remote};
    custom.allowed_commands["plugin:x|c"] = {by_webview};
    custom.denied_commands["plugin:x|c"] = {by_webview};

    EXPECT_TRUE(custom.check("plugin:x|a", {true, "", "main", "pane-1"}).ok());
    // Swapping the labels fails, so "pane-*" is tested against the webview label only, not the
    // window label.
    EXPECT_FALSE(custom.check("plugin:x|a", {true, "", "pane-1", "main"}).ok());
    // A grant left at its default context refuses a caller whose local flag is false.
    EXPECT_FALSE(custom.check("plugin:x|a", {false, "", "main", "pane-1"}).ok());
    EXPECT_TRUE(custom.check("plugin:x|b", {false, "https://brindal.ai/chat", "main", "main"}).ok());
    EXPECT_FALSE(custom.check("plugin:x|b", {false, "https://evil.example/", "main", "main"}).ok());
    // A remote grant refuses a local caller even when its URL matches the pattern.
    EXPECT_FALSE(custom.check("plugin:x|b", {true, "https://brindal.ai/chat", "main", "main"}).ok());
    // Both maps hold "plugin:x|c" with a matching grant, and the denied entry decides.
    EXPECT_FALSE(custom.check("plugin:x|c", {true, "", "main", "pane-1"}).ok());
}

}  // namespace
}  // namespace brindal::context
