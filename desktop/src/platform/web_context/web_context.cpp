#include "platform/web_context/web_context.h"

#include <cstring>

#include "context/app_context.h"
#include "context/page_server.h"
#include "platform/app/app_internal.h"
#include "platform/downloads/window_downloads.h"
#include "platform/process/dirs.h"
#include "platform/process/random.h"
#include "platform/threads/main_thread.h"

namespace brindal::platform {

namespace {

WebKitWebContext* g_context = nullptr;

const char* reason_phrase(int status) {
    return status == 200 ? "OK" : "Internal Server Error";
}

void serve_in_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app_context = *static_cast<const context::AppContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto response = context::serve_app_request(app_context.assets, app_context.config.content_security_policy,
                                               uri ? uri : "", [] { return random_u64(); });

    auto* body = new std::string(std::move(response.body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                          reason_phrase(response.status));
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty()) {
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    if (response.content_security_policy) {
        soup_message_headers_replace(headers, "Content-Security-Policy",
                                     response.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
}

// When it composites, WebKit paints its tiles with Skia on the GPU. On a
// machine without one that is Mesa's software GL: the web process then
// holds tens of megabytes of GPU-side caches and paints no faster than
// Skia's own raster does. Tiles are painted on the CPU instead (they are
// still composited with GL), unless the user has chosen for themselves.
void prefer_cpu_painting() {
    constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    if (g_getenv(kName)) return;
    g_setenv(kName, "1", TRUE);
}

}  // namespace

void init_web_context(const App& app) {
    prefer_cpu_painting();
    const auto& identifier = app.context().config.identifier;
    const auto data_dir = app_data_dir(identifier);
    const auto cache_dir = app_cache_dir(identifier);
    // The engine keeps the session's cookies and the pages' storage there
    // with the umask's modes; the folders keep other users out of them. The
    // running instance reports a folder that stays open.
    for (const auto& dir : {data_dir, cache_dir})
        if (dir) (void)keep_folder_private(*dir, MissingFolder::Create);
    g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir ? data_dir->c_str() : nullptr, "base-cache-directory",
        cache_dir ? cache_dir->c_str() : nullptr, nullptr);
    g_context = webkit_web_context_new_with_website_data_manager(manager);
    // One long-lived page: a browser's memory cache of decoded resources
    // and of earlier pages is memory this page never gets back to.
    webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // WebKitGTK keeps cookies in memory unless given a file; the sign-in
    // must survive restarts.
    if (data_dir) {
        const auto cookies = *data_dir / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(context::kAppScheme).c_str());
    webkit_web_context_register_uri_scheme(g_context, std::string(context::kAppScheme).c_str(),
                                           serve_in_app_request,
                                           const_cast<context::AppContext*>(&app.context()), nullptr);
    connect_downloads(g_context);
}

WebKitWebContext* web_context() {
    return g_context;
}

void App::prefetch_dns(const std::string& host) const {
    if (!is_main_thread()) fatal("the web context is used on the GUI thread");
    if (g_context && !host.empty()) webkit_web_context_prefetch_dns(g_context, host.c_str());
}

}  // namespace brindal::platform
