#include "platform/page_commands/page_commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "base/fatal.h"
#include "context/app_context.h"
#include "platform/app/app_internal.h"
#include "platform/page_commands/command_message.h"
#include "platform/page_commands/core_commands.h"
#include "platform/threads/main_thread.h"
#include "platform/window/window_internal.h"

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

// A lower bound of the length of JSON.stringify(root), found without making
// the text, so that a page's oversized message costs the GUI thread no more
// than a look at its parts: every string counts its length at once, every
// array and typed array its element count before anything inside is looked
// at, and the walk ends as soon as the bound passes `limit`. A member that
// JSON leaves out (undefined) counts one all the same: looking at it costs
// as much, and an object of many such members, repeated in an array, would
// otherwise hold the walk and the conversion up for minutes. -1 for a cycle,
// which has no JSON form. Posted values are structured clones: plain data,
// with no getters to run.
constexpr const char* kJsonLengthBound = R"js((function (root, limit) {
    "use strict";
    const leave = {};
    const open = new Set();
    const work = [root];
    let size = 0;
    while (work.length > 0 && size <= limit) {
        const value = work.pop();
        if (value === leave) {
            open.delete(work.pop());
            continue;
        }
        if (typeof value === "string") { size += value.length + 2; continue; }
        if (value === null || value === undefined || typeof value === "boolean") { size += 4; continue; }
        if (typeof value !== "object") { size += 1; continue; }
        if (open.has(value)) return -1;
        if (value instanceof String) { size += value.length + 2; continue; }
        if (value instanceof Number || value instanceof Boolean) { size += 1; continue; }
        if (ArrayBuffer.isView(value)) {
            size += 2 + (value instanceof DataView ? 0 : 5 * value.length);
            continue;
        }
        open.add(value);
        work.push(value, leave);
        if (Array.isArray(value)) {
            size += 2 + Math.max(value.length - 1, 0);
            if (size > limit) break;
            for (let i = value.length - 1; i >= 0; i--) work.push(value[i]);
            continue;
        }
        size += 2;
        let first = true;
        for (const key of Object.keys(value)) {
            const member = value[key];
            if (member === undefined) {
                size += 1;
                if (size > limit) break;
                continue;
            }
            size += key.length + 3 + (first ? 0 : 1);
            first = false;
            if (size > limit) break;
            work.push(member);
        }
    }
    return size;
}))js";

constexpr const char* kJsonLengthBoundKey = "brindal-json-length-bound";

// The bound's function, made once for each JavaScript context.
JSCValue* json_length_bound_function(JSCContext* context) {
    auto* cached = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kJsonLengthBoundKey));
    if (cached) return cached;
    JSCValue* function = jsc_context_evaluate(context, kJsonLengthBound, -1);
    if (!function || !jsc_value_is_function(function)) {
        if (function) g_object_unref(function);
        jsc_context_clear_exception(context);
        return nullptr;
    }
    g_object_set_data_full(G_OBJECT(context), kJsonLengthBoundKey, function, g_object_unref);
    return function;
}

Result<void> check_message_size(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* function = json_length_bound_function(context);
    if (!function) return invalid_command_message("its size cannot be told");
    g_autoptr(JSCValue) bound =
        jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                                static_cast<double>(kMaxCommandMessageBytes), G_TYPE_NONE);
    if (jsc_context_get_exception(context) || !bound || !jsc_value_is_number(bound)) {
        jsc_context_clear_exception(context);
        return invalid_command_message("its size cannot be told");
    }
    double length = jsc_value_to_double(bound);
    if (length < 0) return invalid_command_message("not a JSON value");
    if (length > static_cast<double>(kMaxCommandMessageBytes)) return oversized_command_message();
    return success();
}

Result<std::string> message_json(JSCValue* value) {
    // Making the text of a huge value would hold up the GUI thread for
    // seconds before its size could be looked at.
    auto checked = check_message_size(value);
    if (!checked) return std::move(checked).take_error();
    g_autofree char* text = jsc_value_to_json(value, 0);
    if (!text) {
        // A value JSON cannot express (undefined, a BigInt, a cycle) leaves
        // an exception on the context; it must not reach the next call.
        jsc_context_clear_exception(jsc_value_get_context(value));
        return invalid_command_message("not a JSON value");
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
