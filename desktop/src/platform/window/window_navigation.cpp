#include "platform/window/window_navigation.h"

#include <chrono>
#include <optional>
#include <utility>

#include "platform/downloads/window_downloads.h"
#include "url/url.h"

namespace brindal::platform {

std::optional<std::string> serialized_uri(const char* uri) {
    if (!uri) return std::nullopt;
    auto parsed = url::Url::parse(uri);
    if (!parsed) return std::nullopt;
    return parsed.value().href();
}

namespace {

using Clock = std::chrono::steady_clock;

// A refused about: document that comes back within this time of the last
// undo is not undone again: each undo fetches the page that led to it.
constexpr auto kBlankRepeatWindow = std::chrono::seconds(30);

struct Handlers {
    NavigationCallbacks callbacks;
    std::string last_main_page;  // the main frame's last page that was let stay
    std::string load_start;      // the address the main frame's current load began with
    std::string last_refused;    // the last address on_navigation refused
    std::optional<Clock::time_point> last_blank_undo;
    WebKitScriptDialog* pending_dialog = nullptr;  // a reference of our own
    bool answering_dialogs = false;                // a load of the host's is under way
    std::string host_load;                         // its address

    ~Handlers() {
        if (pending_dialog) webkit_script_dialog_unref(pending_dialog);
    }
};

std::optional<std::string> parsed_uri(WebKitURIRequest* request) {
    return serialized_uri(request ? webkit_uri_request_get_uri(request) : nullptr);
}

std::optional<std::string> parsed_uri(WebKitNavigationAction* action) {
    return parsed_uri(webkit_navigation_action_get_request(action));
}

UserGesture gesture_of(WebKitNavigationAction* action) {
    return action && webkit_navigation_action_is_user_gesture(action) ? UserGesture::Present
                                                                      : UserGesture::Absent;
}

// WebKit names the frame of a navigation only with its response; a blob:
// address loads nothing over the network, so its decision waits for that.
bool decided_at_response(const std::string& uri) {
    return uri.starts_with("blob:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto uri = parsed_uri(action);
        // A Control-, Shift- or middle-click on a link asks for a new window
        // although WebKit delivers it as a plain navigation.
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        if (uri &&
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            ((modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) ||
             webkit_navigation_action_get_mouse_button(action) == 2)) {
            if (handlers->callbacks.on_new_window)
                handlers->callbacks.on_new_window(*uri, gesture_of(action));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // An address our parser refuses cannot be judged, so it is not
        // loaded: the web view's own parser may still take it to a host
        // the policy would never allow.
        if (uri && (decided_at_response(*uri) || !handlers->callbacks.on_navigation ||
                    handlers->callbacks.on_navigation(*uri, NavigationFrame::Unknown, gesture_of(action)))) {
            webkit_policy_decision_use(decision);
        } else {
            if (uri) handlers->last_refused = *uri;
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto uri = parsed_uri(action);
        if (uri && handlers->callbacks.on_new_window)
            handlers->callbacks.on_new_window(*uri, gesture_of(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto uri = parsed_uri(webkit_response_policy_decision_get_request(response));
        if (!uri || !decided_at_response(*uri) || !handlers->callbacks.on_navigation) return FALSE;
        NavigationFrame frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                                    ? NavigationFrame::Main
                                    : NavigationFrame::Sub;
        // Decided for an address already on its way; nothing here hands it on.
        if (handlers->callbacks.on_navigation(*uri, frame, UserGesture::Absent)) return FALSE;
        handlers->last_refused = *uri;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void undo_refused_page(WebKitWebView* web_view, Handlers& handlers) {
    WebKitBackForwardListItem* back =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(web_view));
    if (back && handlers.last_main_page == webkit_back_forward_list_item_get_uri(back)) {
        webkit_web_view_go_back(web_view);
    } else {
        webkit_web_view_load_uri(web_view, handlers.last_main_page.c_str());
    }
}

// WebKit asks no response decision for about: documents, so only their
// commit tells that one replaced the main frame's page. One refused then is
// undone by going back to the page it replaced; when it comes back soon
// after (a service that answers with it again, a page that sets it on
// load), undoing again would fetch for ever, so the address that led to
// it counts as a failed load.
void on_main_frame_committed(WebKitWebView* web_view, Handlers& handlers) {
    auto parsed = url::Url::parse(webkit_web_view_get_uri(web_view) ? webkit_web_view_get_uri(web_view) : "");
    if (!parsed) return;
    std::string uri = parsed.value().href();
    const auto& on_navigation = handlers.callbacks.on_navigation;
    if (parsed.value().scheme() != "about" || !on_navigation ||
        on_navigation(uri, NavigationFrame::Main, UserGesture::Absent)) {
        handlers.last_main_page = uri;
        if (handlers.callbacks.on_page_shown) handlers.callbacks.on_page_shown(uri);
        return;
    }
    if (handlers.last_main_page.empty()) return;
    auto now = Clock::now();
    if (!handlers.last_blank_undo || now - *handlers.last_blank_undo >= kBlankRepeatWindow) {
        handlers.last_blank_undo = now;
        undo_refused_page(web_view, handlers);
        return;
    }
    auto start = url::Url::parse(handlers.load_start);
    std::string led_there =
        start && start.value().scheme() != "about" ? start.value().href() : handlers.last_main_page;
    if (handlers.callbacks.on_load_failed) (void)handlers.callbacks.on_load_failed(led_there);
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        const char* uri = webkit_web_view_get_uri(web_view);
        handlers->load_start = uri ? uri : "";
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        handlers->answering_dialogs = false;
        on_main_frame_committed(web_view, *handlers);
    }
}

// A new address within the shown document: a load in progress reports its
// own at its commit.
void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    if (webkit_web_view_is_loading(web_view) || !handlers->callbacks.on_page_shown) return;
    if (auto uri = serialized_uri(webkit_web_view_get_uri(web_view))) handlers->callbacks.on_page_shown(*uri);
}

// Not failures: a load the user or a newer load stopped, one that became a
// download, and one a policy decision ended.
bool is_failure(const GError* error) {
    if (!error) return false;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    if (g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) return false;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return false;
    return true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    if (!is_failure(error) || !handlers->callbacks.on_load_failed) return FALSE;
    auto uri = serialized_uri(failing_uri);
    if (!uri || *uri == handlers->last_refused) return FALSE;
    return handlers->callbacks.on_load_failed(*uri) ? TRUE : FALSE;
}

// The engine shows the dialog; a reference is kept so that a load the host
// starts can answer it first (a page blocked in alert() takes no load).
// Until that load commits, the page's further dialogs are answered at once,
// as their Cancel would.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    if (handlers->answering_dialogs) return TRUE;
    if (handlers->pending_dialog) webkit_script_dialog_unref(handlers->pending_dialog);
    handlers->pending_dialog = webkit_script_dialog_ref(dialog);
    return FALSE;
}

// window.open() asks for a web view without a policy decision first: treat
// it as a new-window request and never create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    auto uri = parsed_uri(action);
    if (uri && handlers->callbacks.on_new_window) handlers->callbacks.on_new_window(*uri, gesture_of(action));
    return nullptr;
}

constexpr const char* kHandlersKey = "brindal-handlers";

}  // namespace

void connect_navigation_handlers(WebKitWebView* web_view, NavigationCallbacks callbacks) {
    auto* handlers = new Handlers;
    handlers->callbacks = std::move(callbacks);
    g_object_set_data_full(G_OBJECT(web_view), kHandlersKey, handlers,
                           [](gpointer p) { delete static_cast<Handlers*>(p); });
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), handlers);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), handlers);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), handlers);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), handlers);
    g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), handlers);
    g_signal_connect(web_view, "script-dialog", G_CALLBACK(on_script_dialog), handlers);
}

namespace {

// A page that opens its dialogs in a loop never returns to take the load:
// when the load has not begun showing by then, its process is ended and
// the load made in a fresh one.
constexpr guint kDialogLoopGraceSeconds = 3;

void end_page_stuck_in_dialogs(WebKitWebView* web_view) {
    GWeakRef* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, web_view);
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kDialogLoopGraceSeconds,
        [](gpointer data) -> gboolean {
            auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
            if (!view) return G_SOURCE_REMOVE;
            auto* handlers = static_cast<Handlers*>(g_object_get_data(G_OBJECT(view), kHandlersKey));
            if (handlers && handlers->answering_dialogs) {
                std::string url = handlers->host_load;
                webkit_web_view_terminate_web_process(view);
                handlers->answering_dialogs = false;
                webkit_web_view_load_uri(view, url.c_str());
            }
            g_object_unref(view);
            return G_SOURCE_REMOVE;
        },
        weak,
        [](gpointer data) {
            g_weak_ref_clear(static_cast<GWeakRef*>(data));
            g_free(data);
        });
}

}  // namespace

void load_over_page(WebKitWebView* web_view, const std::string& url) {
    note_host_load(web_view);
    auto* handlers = static_cast<Handlers*>(g_object_get_data(G_OBJECT(web_view), kHandlersKey));
    if (handlers && handlers->pending_dialog) {
        handlers->answering_dialogs = true;
        handlers->host_load = url;
        WebKitScriptDialog* dialog = std::exchange(handlers->pending_dialog, nullptr);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        end_page_stuck_in_dialogs(web_view);
    }
    webkit_web_view_load_uri(web_view, url.c_str());
}

}  // namespace brindal::platform
