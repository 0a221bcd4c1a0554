// Permission manifests: the permissions and sets each plugin declares.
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

// One declared permission: the commands it allows and denies, plus optional allow and deny scope
// entries kept as JSON in key order.
struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<nlohmann::ordered_json>> scope_allow;
    std::optional<std::vector<nlohmann::ordered_json>> scope_deny;
};

// A named group listing the identifiers of other permissions.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// An optional default set, permissions and sets in string-keyed maps, and an optional JSON schema
// for the global scope.
struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::ordered_json> global_scope_schema;
};

// Builds the manifests, one per map key.
std::map<std::string, PermissionManifest> build_permission_manifests();

}  // namespace brindal::context
