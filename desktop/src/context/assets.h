// The embedded pages and their script hashes. Read-only; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindal::context {

struct PageScriptHash {
    enum class Kind { Script = 0, Style = 1 };
    Kind kind;
    std::string text;  // "'sha256-…'"
};

class AssetTable {
public:
    AssetTable() = default;
    AssetTable(std::map<std::string, std::string_view> assets, std::vector<PageScriptHash> global_hashes,
               std::map<std::string, std::vector<PageScriptHash>> page_hashes);

    // The key's bytes, Brotli-decompressed afresh on every call.
    std::optional<std::string> asset_bytes(std::string_view key) const;
    // Global hash sources followed by the key's own.
    std::vector<PageScriptHash> asset_page_hashes(std::string_view key) const;

private:
    std::map<std::string, std::string_view, std::less<>> m_assets;
    std::vector<PageScriptHash> m_global_hashes;
    std::map<std::string, std::vector<PageScriptHash>, std::less<>> m_page_hashes;
};

// The table generated from the shell folder at build time.
AssetTable embedded_asset_table();

}  // namespace brindal::context
