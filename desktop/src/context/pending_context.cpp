// Stand-in until the context module lands.
#include "context/app_context.h"
#include "context/page_server.h"
namespace brindal::context {
// An empty table, so no assets are embedded.
AssetTable embedded_asset_table() { return {}; }
AppContext generated_context(AssetTable assets) {
    // Fixed identifier, product name and version, with a policy that allows no source by default.
    // The given assets are moved in.
    AppContext c; c.config.identifier = "com.pellatov.brindal"; c.config.product_name = "Brindal"; c.config.version = "0.2.0";
    c.config.content_security_policy = "default-src 'none'"; c.assets = std::move(assets); return c; }
// Answers every request with one small HTML page showing the URI and, by script,
// window.__BRINDAL_APP_URL__.
PageResponse serve_app_request(const AssetTable&, std::string_view, std::string_view uri, const NonceSource&) {
    PageResponse r; r.content_type = "text/html";
    r.body = "<!doctype html><html><body style='background:#09090b;color:#f5f7f2'><h1>Brindal</h1><p>" + std::string(uri) + "</p><script>document.body.append(' ' + window.__BRINDAL_APP_URL__)</script></body></html>";
    return r; }
}
