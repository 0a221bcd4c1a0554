/*
 * Hosts the shell page in a WebKitGTK view whose app: scheme is answered by the program's page
 * server, and drives the GLib main loop so tests can wait on the page synchronously. The
 * constructor builds a web context with ephemeral data, registers the scheme with m_policy as
 * handler data, injects the main window's init script, shows the view in a window and starts the
 * load. evaluate and call_async start asynchronous script calls, then spin the loop in wait_for
 * until finish marks a shared Pending done. run_until polls a predicate between short run_for
 * slices, and with_connect_src rewrites one directive of a policy string.
 */
#include "shell_page_view.h"

#include <memory>
#include <sstream>

#include "context/app_context.h"
#include "context/page_server.h"
#include "main/init_script.h"
#include "platform/process/random.h"

namespace brindal::testing {

namespace {

// Built on first use and then shared by every request the scheme handler serves.
const context::AppContext& app_context() {
    static const context::AppContext context = context::generated_context(context::embedded_asset_table());
    return context;
}

// The program's in-app scheme handler, with the policy the test chose.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    // data is the view's m_policy, so every app: request of this view is served under the policy
    // given to its constructor.
    const auto& policy = *static_cast<const std::string*>(data);
    // A null URI is served as an empty string.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto response = context::serve_app_request(app_context().assets, policy, uri ? uri : "",
                                               [] { return platform::random_u64(); });
    g_autoptr(GBytes) bytes = g_bytes_new(response.body.data(), response.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty())
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    // The Content-Security-Policy can only travel as an HTTP header, so a header set is built, and
    // Content-Type is repeated in it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    // The header is added only when the page server returns a policy for this response.
    if (response.content_security_policy) {
        soup_message_headers_replace(headers, "Content-Security-Policy",
                                     response.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
}

// Result slot shared between the waiting caller and the asynchronous callback; done is set only
// after text is filled.
struct Pending {
    bool done = false;
    std::string text;
};

// On failure returns "<error: message>" and frees the error; on success converts the value to text
// and drops the reference the finish call handed over.
std::string text_of(JSCValue* value, GError* error) {
    if (!value) {
        std::string text = std::string("<error: ") + (error ? error->message : "none") + ">";
        g_clear_error(&error);
        return text;
    }
    g_autofree gchar* chars = jsc_value_to_string(value);
    std::string text = chars ? chars : "";
    g_object_unref(value);
    return text;
}

// The callback owns a reference: an answer that comes after the wait gave
// up must not write into a finished frame.
std::string wait_for(const std::shared_ptr<Pending>& pending) {
    // Gives the script ten seconds; past that the caller gets "<error: no answer>" while the
    // callback may still arrive later.
    if (!run_until([&] { return pending->done; }, std::chrono::seconds(10))) return "<error: no answer>";
    return pending->text;
}

// data is the heap copy of the shared pointer made at the call site; deleting it drops the
// callback's reference, freeing Pending if the waiter already returned.
void finish(gpointer data, JSCValue* value, GError* error) {
    auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
    (*pending)->text = text_of(value, error);
    (*pending)->done = true;
    delete pending;
}

}  // namespace

ShellPageView::ShellPageView(std::string app_url, std::string policy, const std::string& query)
    : m_policy(std::move(policy)) {
    // Nothing persists between views, so each test starts without cookies or cache from an earlier
    // one.
    g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new_ephemeral();
    m_context.reset(webkit_web_context_new_with_website_data_manager(data));
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m_context.get()), "app");
    // The handler gets the address of m_policy with no destroy notify; the class is non-copyable,
    // so that address stays valid for the view's lifetime.
    webkit_web_context_register_uri_scheme(m_context.get(), "app", serve, &m_policy, nullptr);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    // Injected at document start in the top frame only, so its globals exist before the page's own
    // scripts run.
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        app::main_window_init_script(app_url).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                          "user-content-manager", content, nullptr));

    // A page in a window that is shown, as in the program: hidden pages get
    // their timers throttled.
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show_all(m_window);
    // The tests compare uri() against exactly this string with the query appended.
    webkit_web_view_load_uri(m_view, (std::string("app://localhost/index.html") + query).c_str());
}

// Destroying the window also destroys the view it contains; the context goes next, and the main
// loop then runs for 50 ms so events queued by the teardown are dispatched now.
ShellPageView::~ShellPageView() {
    gtk_widget_destroy(m_window);
    m_context.reset();
    run_for(std::chrono::milliseconds(50));
}

std::string ShellPageView::uri() const {
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri ? uri : "";
}

// Blocks by spinning the main loop until the result arrives or wait_for gives up.
std::string ShellPageView::evaluate(const std::string& script) {
    auto pending = std::make_shared<Pending>();
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            finish(data, webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error),
                   error);
        },
        new std::shared_ptr<Pending>(pending));
    return wait_for(pending);
}

std::string ShellPageView::call_async(const std::string& body, const std::string& url) {
    auto pending = std::make_shared<Pending>();
    // Entries of this dictionary become named arguments, so the body can refer to url directly.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "url", "s", url.c_str());
    webkit_web_view_call_async_javascript_function(
        m_view, body.c_str(), -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            finish(
                data,
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error),
                error);
        },
        new std::shared_ptr<Pending>(pending));
    return wait_for(pending);
}

// fired lives on this stack frame; that holds because the loop below does not return until the
// one-shot source has set it and removed itself. Other main-loop events are dispatched meanwhile.
void run_for(std::chrono::milliseconds duration) {
    bool fired = false;
    g_timeout_add(
        static_cast<guint>(duration.count()),
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    while (!fired) g_main_context_iteration(nullptr, TRUE);
}

// done is checked before the deadline, so a predicate already true returns true even with a zero
// timeout; otherwise it is rechecked about every 20 ms.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        run_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string with_connect_src(const std::string& policy, const std::string& sources) {
    std::stringstream in(policy);
    std::string directive, out;
    while (std::getline(in, directive, ';')) {
        size_t start = directive.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        directive.erase(0, start);
        if (directive.starts_with("connect-src ")) directive = "connect-src " + sources;
        out += (out.empty() ? "" : "; ") + directive;
    }
    return out;
}

}  // namespace brindal::testing
