#include "platform/page_commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "base/fatal.h"
#include "context/app_context.h"
#include "platform/app_internal.h"
#include "platform/command_message.h"
#include "platform/core_commands.h"
#include "platform/main_thread.h"
#include "platform/window_internal.h"

namespace brindal::platform {

namespace {

// Pages call window.webkit.messageHandlers.brindal.postMessage({cmd, args}).
constexpr const char* kChannelName = "brindal";
constexpr const char* kChannelSignal = "script-message-with-reply-received::brindal";

// Shared by the signal connections below, each of which holds a reference
// until it goes with its object. The window and the application
// are only looked at while a call is answered.
struct Channel {
    std::weak_ptr<AppInner> app;
    std::weak_ptr<WindowState> window;
    // The address of the document that currently runs scripts in the main
    // frame. The web view's own address already names a page while it is
    // still loading, when the previous page can go on posting messages.
    std::optional<std::string> committed_uri;
};

using ChannelRef = std::shared_ptr<Channel>;

void release_channel(gpointer data, GClosure*) {
    delete static_cast<ChannelRef*>(data);
}

Result<std::string> message_json(JSCValue* value) {
    g_autofree char* text = jsc_value_to_json(value, 0);
    if (!text) {
        // A value JSON cannot express (undefined, a BigInt, a cycle) leaves
        // an exception on the context; it must not reach the next call.
        jsc_context_clear_exception(jsc_value_get_context(value));
        return make_error("Invalid command message: not a JSON value");
    }
    return std::string(text);
}

// WebKit does not say which frame posted a message, so the page is the
// document committed in the main frame. The in-app pages allow no frames at
// all (their policy's default-src is 'none'), so a call that counts as local
// cannot come from a frame of another origin.
context::CommandCaller caller_of(const Channel& channel, const WindowState& window) {
    context::CommandCaller caller;
    caller.page_url = channel.committed_uri.value_or("");
    caller.local_page = channel.committed_uri && is_in_app_page(*channel.committed_uri);
    caller.window_label = window.label;
    caller.webview_label = window.label;
    return caller;
}

Result<nlohmann::json> answer_call(const Channel& channel, JSCValue* value) {
    auto inner = channel.app.lock();
    auto window = channel.window.lock();
    if (!inner || !window || window->destroyed || !window->web_view)
        return make_error("the window no longer exists");
    auto text = message_json(value);
    if (!text) return std::move(text).take_error();
    auto call = parse_command_message(text.value());
    if (!call) return std::move(call).take_error();

    App app(inner);
    auto allowed = app.context().authority.check(call.value().command, caller_of(channel, *window));
    if (!allowed) return std::move(allowed).take_error();
    return run_core_command(app, Window(window), call.value());
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const Result<nlohmann::json>& answer) {
    if (!answer) {
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
        return;
    }
    const std::string text = answer.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_autoptr(JSCValue) result = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
    if (!is_main_thread()) fatal("page commands arrive on the GUI thread");
    Result<nlohmann::json> answer = make_error("the command failed");
    try {
        answer = answer_call(**static_cast<ChannelRef*>(data), value);
    } catch (const std::exception& error) {
        answer = make_error(std::string("the command failed: ") + error.what());
    }
    reply_with(reply, jsc_value_get_context(value), answer);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Until a load commits, the old document runs and keeps its address.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    Channel& channel = **static_cast<ChannelRef*>(data);
    channel.committed_uri = uri ? std::optional<std::string>(uri) : std::nullopt;
}

// A crashed web process takes its document with it.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    (*static_cast<ChannelRef*>(data))->committed_uri.reset();
}

void connect_channel(gpointer instance, const char* signal, GCallback callback, const ChannelRef& channel) {
    g_signal_connect_data(instance, signal, callback, new ChannelRef(channel), release_channel,
                          static_cast<GConnectFlags>(0));
}

std::shared_ptr<WindowState> shared_state(const App& app, const WindowState& window) {
    std::lock_guard lock(app.inner().mutex);
    auto it = app.inner().windows.find(window.label);
    if (it == app.inner().windows.end() || it->second.get() != &window) fatal("the window is not registered");
    return it->second;
}

}  // namespace

void install_page_commands(const App& app, WindowState& window) {
    auto channel = std::make_shared<Channel>();
    channel->app = window.app;
    channel->window = shared_state(app, window);
    connect_channel(window.web_view, "load-changed", G_CALLBACK(on_load_changed), channel);
    connect_channel(window.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                    channel);

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.web_view);
    // Connected before the name is registered, so no message goes unanswered.
    connect_channel(content, kChannelSignal, G_CALLBACK(on_command_message), channel);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelName,
                                                                                nullptr))
        fatal("the page-command channel could not be registered");
}

}  // namespace brindal::platform
