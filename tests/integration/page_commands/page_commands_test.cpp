// The page-command channel in a real window: the shell page from the in-app
// scheme and a remote page from a loopback HTTP server, both in web views
// driven by iterating the GLib main context here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "context/app_context.h"
#include "platform/app/app.h"
#include "platform/threads/main_thread.h"
#include "platform/window/window.h"
#include "web_view_of.h"

namespace brindal {
namespace {

using Json = nlohmann::json;

// WebKit alone takes seconds to carry a large typed array to the handler,
// and many times that on a busy machine.
constexpr auto kTimeout = std::chrono::seconds(60);
constexpr std::string_view kShellPage = "app://localhost/index.html";
constexpr const char* kRemotePage = "<!doctype html><title>Remote</title><p>A page of the service.</p>";
// The shell page would otherwise try the real service and leave for it:
// this address is outside its connect-src, so it stays on its offline screen.
constexpr const char* kNoService = "window.__BRINDAL_APP_URL__ = 'https://127.0.0.1:9';";

const char* const kNeverGranted[] = {
    "plugin:window|close",
    "plugin:dialog|message",
    "plugin:opener|open_url",
    "plugin:updater|check",
    "plugin:window-state|save_window_state",
};

// Iterates the default main context until `done` holds; false on time-out.
bool spin_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // Wakes the blocking iteration now and then to look at the clock.
    guint tick = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            met = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return met;
}

// A stand-in for the service: every path answers the same small page.
class RemoteSite {
public:
    RemoteSite() : m_server(soup_server_new(nullptr, nullptr)) {
        soup_server_add_handler(m_server, nullptr, serve, nullptr, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
            fatal(std::string("the loopback server did not start: ") + error->message);
        GSList* uris = soup_server_get_uris(m_server);
        m_base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/";
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    const std::string& base() const { return m_base; }

private:
    static void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kRemotePage,
                                         std::strlen(kRemotePage));
    }

    SoupServer* m_server;
    std::string m_base;
};

// One application per process, as in the program.
struct Harness {
    platform::App app;
    RemoteSite site;
};

Harness& harness() {
    static Harness* harness = [] {
        auto built = platform::Builder().build(context::generated_context(context::embedded_asset_table()));
        if (!built) fatal("the application was not built: " + built.error());
        platform::set_main_thread();
        platform::set_loop_accepting(true);
        return new Harness{built.value(), RemoteSite()};
    }();
    return *harness;
}

struct LoadWatch {
    std::string finished_uri;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<LoadWatch*>(data)->finished_uri = uri ? uri : "";
}

LoadWatch& load_watch(const platform::Window& window) {
    WebKitWebView* view = platform::web_view_of(window);
    auto* watch = static_cast<LoadWatch*>(g_object_get_data(G_OBJECT(view), "test-load-watch"));
    if (!watch) {
        watch = new LoadWatch;
        g_object_set_data_full(G_OBJECT(view), "test-load-watch", watch,
                               [](gpointer p) { delete static_cast<LoadWatch*>(p); });
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    }
    return *watch;
}

// Navigates through the window's own handler and waits for the page.
void load(const platform::Window& window, const std::string& uri) {
    auto& watch = load_watch(window);
    const char* current = webkit_web_view_get_uri(platform::web_view_of(window));
    if (current && uri == current && watch.finished_uri == uri) return;
    watch.finished_uri.clear();
    ASSERT_TRUE(window.navigate(uri).ok());
    ASSERT_TRUE(spin_until([&] { return watch.finished_uri == uri; })) << "did not load " << uri;
}

// The window `label` (built on first use) showing the shell page.
platform::Window window_on_shell_page(const std::string& label) {
    auto& h = harness();
    auto existing = h.app.get_window(label);
    if (existing) {
        load(*existing, std::string(kShellPage));
        return *existing;
    }
    platform::WindowSpec spec;
    spec.label = label;
    spec.app_page = "index.html";
    spec.title = "Brindal";
    spec.main_frame_scripts = {kNoService};
    const std::string remote = h.site.base();
    spec.on_navigation = [remote](const std::string& url, platform::NavigationFrame, platform::UserGesture) {
        return url.starts_with(std::string(kShellPage)) || url.starts_with(remote);
    };
    auto built = h.app.build_window(std::move(spec));
    if (!built) fatal("the window was not built: " + built.error());
    auto& watch = load_watch(built.value());
    if (!spin_until([&] { return watch.finished_uri == kShellPage; })) fatal("the shell page did not load");
    return built.value();
}

platform::Window main_window_on_remote_page() {
    auto window = window_on_shell_page("main");
    const std::string page = harness().site.base() + "page.html";
    load(window, page);
    // The address WebKit reports is the one the check sees.
    EXPECT_EQ(window.url().value_or(""), page);
    return window;
}

struct Outcome {
    bool ok = false;
    Json value;
    std::string error;
};

struct PendingCall {
    bool done = false;
    std::string json;
    std::string failure;
};

void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        g_autofree char* text = jsc_value_to_json(value, 0);
        pending->json = text ? text : "";
    } else {
        pending->failure = error ? error->message : "no value";
    }
    pending->done = true;
}

// Runs `body` as an async function in the page's main frame and returns
// its JSON result.
Json evaluate(const platform::Window& window, const std::string& body) {
    auto* pending = new PendingCall;
    webkit_web_view_call_async_javascript_function(platform::web_view_of(window), body.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_call_done, pending);
    // On a time-out the callback may still come: the record is left to it.
    if (!spin_until([&] { return pending->done; })) {
        ADD_FAILURE() << "no answer to " << body;
        return {};
    }
    std::unique_ptr<PendingCall> done(pending);
    if (!done->failure.empty()) {
        ADD_FAILURE() << "the script failed: " << done->failure;
        return {};
    }
    return Json::parse(done->json);
}

// Posts `message` (a JavaScript expression) on the window's channel, the way
// a page does, and reports how the page's promise settled.
Outcome call(const platform::Window& window, const std::string& message) {
    Json settled = evaluate(
        window,
        "try {\n"
        "  const message = " +
            message +
            ";\n"
            "  return {ok: true, value: await window.webkit.messageHandlers.brindal.postMessage(message)};\n"
            "} catch (e) {\n"
            "  return {ok: false, error: e instanceof Error ? e.message : String(e)};\n"
            "}");
    Outcome outcome;
    if (!settled.is_object()) return outcome;
    outcome.ok = settled.at("ok").get<bool>();
    if (outcome.ok) {
        outcome.value = settled.contains("value") ? settled["value"] : Json();
    } else {
        outcome.error = settled.at("error").get<std::string>();
    }
    return outcome;
}

Outcome call_command(const platform::Window& window, const std::string& command) {
    return call(window, "{cmd: " + Json(command).dump() + "}");
}

std::string refusal(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}

TEST(PageCommands, ShellPageInTheMainWindowGetsTheVersion) {
    auto window = window_on_shell_page("main");
    auto outcome = call(window, R"({cmd: "plugin:app|version", args: {}})");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.value, "0.2.0");
}

TEST(PageCommands, ImplementedCoreCommandsAnswerTheShellPage) {
    auto window = window_on_shell_page("main");
    struct Case {
        const char* command;
        std::function<bool(const Json&)> expected;
    };
    auto equals = [](Json want) { return [want](const Json& got) { return got == want; }; };
    auto is_bool = [](const Json& got) { return got.is_boolean(); };
    auto is_size = [](const Json& got) {
        return got.is_object() && got.size() == 2 && got.value("width", 0) > 0 && got.value("height", 0) > 0;
    };
    const Case cases[] = {
        {"plugin:app|name", equals("Brindal")},
        {"plugin:app|identifier", equals("com.pellatov.brindal")},
        // A test program carries no installation-kind marker.
        {"plugin:app|bundle_type", equals(nullptr)},
        {"plugin:app|framework_version", equals("0.2.0")},
        {"plugin:app|supports_multiple_windows", equals(true)},
        {"plugin:window|title", equals("Brindal")},
        {"plugin:window|is_visible", equals(true)},
        {"plugin:window|is_minimized", equals(false)},
        {"plugin:window|is_fullscreen", equals(false)},
        {"plugin:window|is_decorated", equals(true)},
        {"plugin:window|is_resizable", equals(true)},
        {"plugin:window|is_focused", is_bool},
        {"plugin:window|is_maximized", is_bool},
        {"plugin:window|scale_factor", equals(1)},
        {"plugin:window|inner_size", is_size},
        {"plugin:window|outer_position",
         [](const Json& got) { return got.is_object() && got.contains("x") && got.contains("y"); }},
        {"plugin:window|theme", [](const Json& got) { return got == "light" || got == "dark"; }},
        {"plugin:window|available_monitors",
         [=](const Json& got) { return got.is_array() && got.size() == 1 && is_size(got[0]["size"]); }},
    };
    for (const auto& c : cases) {
        auto outcome = call_command(window, c.command);
        ASSERT_TRUE(outcome.ok) << c.command << ": " << outcome.error;
        EXPECT_TRUE(c.expected(outcome.value)) << c.command << " answered " << outcome.value.dump();
    }
}

TEST(PageCommands, GrantedCommandsWithoutAnImplementationSaySo) {
    auto window = window_on_shell_page("main");
    for (const char* command : {"plugin:app|register_listener", "plugin:event|listen", "plugin:path|join",
                                "plugin:window|internal_toggle_maximize"}) {
        auto outcome = call_command(window, command);
        EXPECT_FALSE(outcome.ok) << command;
        EXPECT_EQ(outcome.error, std::string("Command ") + command + " is not implemented");
    }
    // The toggle did not run for want of an implementation.
    EXPECT_EQ(window.is_maximized().value_or(true), false);
}

TEST(PageCommands, RemotePageInTheMainWindowIsRefused) {
    auto window = main_window_on_remote_page();
    auto outcome = call_command(window, "plugin:app|version");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Command plugin:app|version not allowed by ACL");
    // The decision follows the page, call by call.
    load(window, std::string(kShellPage));
    EXPECT_TRUE(call_command(window, "plugin:app|version").ok);
}

// Holds the response of the next load, which keeps that load provisional.
struct HeldResponse {
    bool hold = true;
    WebKitPolicyDecision* decision = nullptr;
};

gboolean hold_response(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    auto* held = static_cast<HeldResponse*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !held->hold || held->decision) return FALSE;
    held->decision = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    return TRUE;
}

TEST(PageCommands, RemotePageIsRefusedWhileTheShellPageIsStillLoading) {
    auto window = main_window_on_remote_page();
    WebKitWebView* view = platform::web_view_of(window);
    HeldResponse held;
    gulong id = g_signal_connect(view, "decide-policy", G_CALLBACK(hold_response), &held);
    auto& watch = load_watch(window);
    watch.finished_uri.clear();
    ASSERT_TRUE(window.navigate(std::string(kShellPage)).ok());
    ASSERT_TRUE(spin_until([&] { return held.decision != nullptr; }));
    // WebKit already names the page being loaded, but the remote page is
    // still the one that runs scripts.
    ASSERT_EQ(window.url().value_or(""), kShellPage);
    ASSERT_EQ(evaluate(window, "return location.href;"), harness().site.base() + "page.html");
    auto outcome = call_command(window, "plugin:app|version");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, refusal("plugin:app|version"));

    webkit_policy_decision_use(held.decision);
    g_object_unref(held.decision);
    g_signal_handler_disconnect(view, id);
    ASSERT_TRUE(spin_until([&] { return watch.finished_uri == kShellPage; }));
    EXPECT_TRUE(call_command(window, "plugin:app|version").ok);
}

TEST(PageCommands, CommandsOutsideTheGrantsAreRefusedFromEveryPage) {
    auto window = window_on_shell_page("main");
    for (bool remote : {false, true}) {
        if (remote) window = main_window_on_remote_page();
        for (const char* command : kNeverGranted) {
            auto outcome = call_command(window, command);
            EXPECT_FALSE(outcome.ok) << command;
            EXPECT_EQ(outcome.error, refusal(command)) << (remote ? "remote page" : "shell page");
        }
    }
    // A refused close ran nothing: the window is still there and shown.
    ASSERT_TRUE(harness().app.get_window("main").has_value());
    EXPECT_EQ(window.is_visible().value_or(false), true);
}

TEST(PageCommands, WindowsWithAnyOtherLabelAreRefused) {
    for (const char* label : {"other", "Main", "main2"}) {
        auto window = window_on_shell_page(label);
        auto outcome = call_command(window, "plugin:app|version");
        EXPECT_FALSE(outcome.ok) << label;
        EXPECT_EQ(outcome.error, "Command plugin:app|version not allowed by ACL") << label;
    }
}

TEST(PageCommands, MalformedMessagesAreRefusedAndTheChannelStaysUp) {
    auto window = window_on_shell_page("main");
    struct Case {
        std::string message;
        std::string error;
    };
    const std::string prefix = "Invalid command message: ";
    const std::string form = "\"cmd\" is not of the form plugin:NAME|COMMAND";
    const Case cases[] = {
        {R"("plugin:app|version")", "not an object"},
        {"42", "not an object"},
        {"null", "not an object"},
        {R"(["plugin:app|version"])", "not an object"},
        {"undefined", "not a JSON value"},
        // A cycle survives the structured clone but has no JSON form.
        {R"((() => { const m = {cmd: "plugin:app|version"}; m.args = {m}; return m; })())",
         "not a JSON value"},
        {"{}", "no \"cmd\""},
        {"{cmd: 7}", "\"cmd\" is not a string"},
        {R"({cmd: "plugin:app|version", args: "x"})", "\"args\" is not an object"},
        {R"({cmd: "plugin:app|version", callback: 1})", "only \"cmd\" and \"args\" may be given"},
        {R"({cmd: "plugin:app|version|version"})", form},
        {R"({cmd: "plugin:app|version\0"})", form},
        {R"({cmd: "plugin:app|ver\0sion"})", form},
        {R"({cmd: "plugin:app|version", args: {x: "y".repeat(2 * 1024 * 1024)}})",
         "larger than 1048576 bytes"},
        // Sized without being turned into text: each element of a typed
        // array counts.
        {R"({cmd: "plugin:app|version", args: {bytes: new Uint8Array(256 * 1024)}})",
         "larger than 1048576 bytes"},
        {R"((() => { let a = 1; for (let i = 0; i < 100; i++) a = {a}; return {cmd: "plugin:app|version", args: a}; })())",
         "nested too deeply"},
        // Members that JSON leaves out still cost a look each: this one
        // would hold the GUI thread up for half a minute.
        {R"((() => { const o = {}; for (let i = 0; i < 4000; i++) o["k" + i] = undefined; return {cmd: "plugin:app|version", args: {a: new Array(100000).fill(o)}}; })())",
         "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        auto outcome = call(window, c.message);
        EXPECT_FALSE(outcome.ok) << c.message;
        EXPECT_EQ(outcome.error, prefix + c.error) << c.message;
    }
    auto after = call_command(window, "plugin:app|version");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.value, "0.2.0");
    // Just under the limit is still a call.
    auto large = call(window, R"({cmd: "plugin:app|version", args: {x: "y".repeat(1000000)}})");
    ASSERT_TRUE(large.ok) << large.error;
    EXPECT_EQ(large.value, "0.2.0");
}

}  // namespace
}  // namespace brindal
