// Helpers shared by the context tests. Test thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.h"

namespace brindal::context::testing {

std::string brotli(std::string_view text);

// A table of the given pages, Brotli-compressed; the stored bytes live for
// the rest of the test run.
AssetTable fixture_table(const std::map<std::string, std::string>& pages,
                         std::map<std::string, std::vector<PageScriptHash>> page_hashes = {},
                         std::vector<PageScriptHash> global_hashes = {});
// A table whose entries hold the given bytes as they are.
AssetTable raw_table(const std::map<std::string, std::string>& stored);

// "'sha256-" + base64(SHA-256(text)) + "'".
std::string sha256_source(std::string_view text);

// The policy header as directive name → sources.
std::map<std::string, std::vector<std::string>> parse_header(std::string_view header);
size_t directive_count(std::string_view header);

}  // namespace brindal::context::testing
