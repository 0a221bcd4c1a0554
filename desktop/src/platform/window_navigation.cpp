#include "platform/window_navigation.h"

#include <optional>

#include "url/url.h"

namespace brindal::platform {

namespace {

struct Handlers {
    std::function<bool(const std::string&, NavigationFrame, UserGesture)> on_navigation;
    std::function<void(const std::string&, UserGesture)> on_new_window;
    std::string last_main_page;  // the main frame's last page that was let stay
};

std::optional<std::string> parsed_uri(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return std::nullopt;
    auto parsed = url::Url::parse(uri);
    if (!parsed) return std::nullopt;
    return parsed.value().href();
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
        if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            ((modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) || webkit_navigation_action_get_mouse_button(action) == 2)) {
            if (handlers->on_new_window) handlers->on_new_window(*uri, gesture_of(action));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // An address our parser refuses cannot be judged, so it is not
        // loaded: the web view's own parser may still take it to a host
        // the policy would never allow.
        if (uri && (decided_at_response(*uri) || !handlers->on_navigation ||
                    handlers->on_navigation(*uri, NavigationFrame::Unknown, gesture_of(action)))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto uri = parsed_uri(action);
        if (uri && handlers->on_new_window) handlers->on_new_window(*uri, gesture_of(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto uri = parsed_uri(webkit_response_policy_decision_get_request(response));
        if (!uri || !decided_at_response(*uri) || !handlers->on_navigation) return FALSE;
        NavigationFrame frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                                    ? NavigationFrame::Main
                                    : NavigationFrame::Sub;
        // Decided for an address already on its way; nothing here hands it on.
        if (handlers->on_navigation(*uri, frame, UserGesture::Absent)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// WebKit asks no response decision for about: documents, so only their
// commit tells that one replaced the main frame's page. One refused then is
// undone by going back to the page it replaced.
void on_main_frame_committed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* handlers = static_cast<Handlers*>(data);
    const char* committed = webkit_web_view_get_uri(web_view);
    if (!committed) return;
    auto parsed = url::Url::parse(committed);
    if (!parsed) return;
    std::string uri = parsed.value().href();
    if (parsed.value().scheme() != "about" || !handlers->on_navigation ||
        handlers->on_navigation(uri, NavigationFrame::Main, UserGesture::Absent)) {
        handlers->last_main_page = uri;
        return;
    }
    if (handlers->last_main_page.empty()) return;
    WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(web_view));
    if (back && handlers->last_main_page == webkit_back_forward_list_item_get_uri(back)) {
        webkit_web_view_go_back(web_view);
    } else {
        webkit_web_view_load_uri(web_view, handlers->last_main_page.c_str());
    }
}

// window.open() asks for a web view without a policy decision first: treat
// it as a new-window request and never create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* handlers = static_cast<Handlers*>(data);
    auto uri = parsed_uri(action);
    if (uri && handlers->on_new_window) handlers->on_new_window(*uri, gesture_of(action));
    return nullptr;
}

}  // namespace

void connect_navigation_handlers(
    WebKitWebView* web_view,
    std::function<bool(const std::string&, NavigationFrame, UserGesture)> on_navigation,
    std::function<void(const std::string&, UserGesture)> on_new_window) {
    auto* handlers = new Handlers{std::move(on_navigation), std::move(on_new_window), {}};
    g_object_set_data_full(G_OBJECT(web_view), "brindal-handlers", handlers,
                           [](gpointer p) { delete static_cast<Handlers*>(p); });
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), handlers);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), handlers);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_main_frame_committed), handlers);
}

}  // namespace brindal::platform
