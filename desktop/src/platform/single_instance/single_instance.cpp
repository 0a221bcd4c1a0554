/*
 * Keeps one running instance per session by owning a well-known D-Bus name. On start the plugin
 * registers its object and requests the name without queueing. An owner keeps the connection and
 * serves ExecuteCallback and SetActivationToken. A launch that finds the name taken instead sends
 * its arguments, working directory and activation token to the owner, then exits. Tokens arrive as
 * a separate one-way message ahead of ExecuteCallback and are held per sender in m_tokens. Each is
 * watched, so it is dropped when its sender leaves the bus.
 */
#include "platform/single_instance/single_instance.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>

#include <gdk/gdkwayland.h>
#include <gio/gio.h>

#include "base/environment.h"
#include "base/gobject_ptr.h"
#include "base/text.h"
#include "context/app_context.h"
#include "platform/app/app_internal.h"

namespace brindal::platform {

namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method>"
    "<method name='SetActivationToken'><arg name='token' type='s' direction='in'/></method>"
    "</interface></node>";
// The flag and reply values of the bus's RequestName call that start compares against.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr guint32 kExists = 3;
// No limit is given for the hand-over; a wedged first instance must not
// keep the second launch waiting for ever.
constexpr int kHandOverTimeoutMs = 10000;
// Startup ids and activation tokens are a few dozen bytes; anything much
// longer is not one, and any peer on the bus may send it.
constexpr size_t kMaxActivationTokenBytes = 4096;

// The launch's own activation token, read before the toolkit consumes it.
struct LaunchTokens {
    std::string wayland;  // XDG_ACTIVATION_TOKEN
    std::string x11;      // DESKTOP_STARTUP_ID

    // A value that is not valid UTF-8 becomes empty, since it could not travel as a D-Bus string.
    static LaunchTokens from_environment() {
        auto read = [](const char* name) {
            auto value = process_environment(name);
            return value && text::is_valid_utf8(*value) ? std::move(*value) : std::string();
        };
        return {read("XDG_ACTIVATION_TOKEN"), read("DESKTOP_STARTUP_ID")};
    }

    const std::string& for_display(GdkDisplay* display) const {
        // Chosen by the toolkit's display: a Wayland display sends the Wayland token, and anything
        // else, a null display included, sends the X11 startup id.
        return display && GDK_IS_WAYLAND_DISPLAY(display) ? wayland : x11;
    }
};

std::string own_working_directory() {
    char buffer[PATH_MAX];
    // An unreadable directory, one too long for the buffer, or one not in UTF-8 yields an empty
    // string, which is sent on as is.
    if (!getcwd(buffer, sizeof buffer)) return {};
    std::string cwd = buffer;
    return text::is_valid_utf8(cwd) ? cwd : std::string();
}

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondInstanceCallback callback)
        : m_callback(std::move(callback)), m_launch_tokens(LaunchTokens::from_environment()) {}

    std::string_view name() const override { return "single-instance"; }

    Result<void> start(const App& app) override {
        // A copy is kept so that handle_method_call and hand_over can reach the app after start
        // returns.
        m_app = std::make_unique<App>(app);
        m_name = single_instance_bus_name(app.context().config.identifier);
        std::string path = single_instance_object_path(m_name);

        g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!connection) return success();  // no bus: run without single-instance protection
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {handle_method_call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so calls that arrive as soon as
        // the name is owned find it.
        guint registration = g_dbus_connection_register_object(connection, path.c_str(), node->interfaces[0],
                                                               &vtable, this, nullptr, nullptr);
        if (!registration) return success();
        guint32 answer = 0;
        {
            g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", m_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Without a reply the state of the name is unknown. The object is taken back and the
            // launch runs unprotected.
            if (!reply) {
                g_dbus_connection_unregister_object(connection, registration);
                return success();
            }
            g_variant_get(reply, "(u)", &answer);
        }
        // When the name is owned, now or already, the connection and registration are kept for
        // on_exit to release.
        if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
            // g_steal_pointer empties the autoptr, so it does not unref the connection that
            // m_connection now holds.
            m_connection.reset(static_cast<GDBusConnection*>(g_steal_pointer(&connection)));
            m_registration = registration;
            return success();
        }
        // For any other reply the object is withdrawn and the shared connection dropped. hand_over
        // opens its own connection.
        g_dbus_connection_unregister_object(connection, registration);
        g_clear_object(&connection);
        // Only kExists hands over and exits. Any other answer lets this launch run as an ordinary
        // instance.
        if (answer == kExists) hand_over_and_exit(path);
        return success();
    }

    void on_exit(const App&) override {
        while (!m_tokens.empty()) forget_token(m_tokens.begin()->first);
        if (!m_connection) return;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", m_name.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        (void)reply;  // only waited for
        // The flush sends queued outgoing messages before the last reference to the connection
        // goes.
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
        m_connection.reset();
    }

private:
    [[noreturn]] void hand_over_and_exit(const std::string& path) {
        hand_over(path);
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips atexit handlers and destructors, so the streams are flushed by hand first.
        _exit(0);
    }

    // Passes this launch's arguments to the first instance, over a
    // connection of its own.
    void hand_over(const std::string& path) const {
        g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return;
        g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Without a connection nothing is handed over, and the launch still exits.
        if (connection) {
            GVariantBuilder argv;
            g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
            // D-Bus strings must be UTF-8; other bytes are replaced.
            for (const auto& arg : m_app->inner().launch.argv) {
                g_variant_builder_add(&argv, "s", text::utf8_lossy(arg).c_str());
            }
            send_activation_token(connection, path);
            std::string cwd = own_working_directory();
            // Waits up to kHandOverTimeoutMs for the reply. A failure or a timeout still ends in
            // _exit.
            g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
                connection, m_name.c_str(), path.c_str(), kInterface, "ExecuteCallback",
                g_variant_new("(ass)", &argv, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                kHandOverTimeoutMs, nullptr, nullptr);
            (void)reply;  // only waited for
        }
    }

    // Beside ExecuteCallback, which every copy of the program speaks, and
    // before it on the same connection, so that it arrives first. It asks
    // for no reply: an older first instance does not know it.
    void send_activation_token(GDBusConnection* connection, const std::string& path) const {
        const std::string& token = m_launch_tokens.for_display(gdk_display_get_default());
        // With no token, no message is sent, and the owner's take_token then finds nothing for
        // this peer.
        if (token.empty()) return;
        g_autoptr(GDBusMessage) message =
            g_dbus_message_new_method_call(m_name.c_str(), path.c_str(), kInterface, "SetActivationToken");
        g_dbus_message_set_body(message, g_variant_new("(s)", token.c_str()));
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    }

    // One token for each peer, the last it sent, until its ExecuteCallback
    // takes it or the peer leaves the bus.
    void keep_token(GDBusConnection* connection, const std::string& peer, std::string_view token) {
        // An over-long token or an empty sender drops whatever the peer had stored instead of
        // keeping the new value.
        if (token.size() > kMaxActivationTokenBytes || peer.empty()) {
            forget_token(peer);
            return;
        }
        auto kept = m_tokens.find(peer);
        if (kept != m_tokens.end()) {
            // A repeat from the same peer replaces the token and keeps the existing watch.
            kept->second.token = token;
            return;
        }
        // Says at once when the peer has gone already.
        auto* watched = new WatchedPeer{this, peer};
        // The watch owns watched. Its destroy function deletes it when the watch is removed, which
        // forget_token's unwatch brings about.
        guint watch = g_bus_watch_name_on_connection(
            connection, peer.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_peer_vanished, watched,
            [](gpointer data) { delete static_cast<WatchedPeer*>(data); });
        m_tokens.emplace(peer, PendingToken{std::string(token), watch});
    }

    std::string take_token(const std::string& peer) {
        auto kept = m_tokens.find(peer);
        if (kept == m_tokens.end()) return {};
        // Moved out before forget_token erases the entry.
        std::string token = std::move(kept->second.token);
        forget_token(peer);
        return token;
    }

    void forget_token(const std::string& peer) {
        auto kept = m_tokens.find(peer);
        if (kept == m_tokens.end()) return;
        // Removing the watch frees its WatchedPeer through the destroy function.
        g_bus_unwatch_name(kept->second.watch);
        m_tokens.erase(kept);
    }

    struct WatchedPeer {
        SingleInstancePlugin* plugin;
        std::string peer;
    };

    static void on_peer_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* watched = static_cast<WatchedPeer*>(data);
        // Copied: forgetting the token ends the watch that owns `watched`.
        std::string peer = watched->peer;
        watched->plugin->forget_token(peer);
    }

    static void handle_method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<SingleInstancePlugin*>(data);
        const gchar* sender = g_dbus_method_invocation_get_sender(invocation);
        // A caller without a sender becomes the empty name, which keep_token refuses and
        // take_token never finds.
        std::string caller = sender ? sender : "";
        if (g_strcmp0(method, "SetActivationToken") == 0) {
            const gchar* token = nullptr;
            // "&s" borrows the string from parameters; keep_token copies it into the map.
            g_variant_get(parameters, "(&s)", &token);
            self->keep_token(connection, caller, token ? token : "");
            // No reply was asked for; this only releases the invocation.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Any other method name gets the standard UnknownMethod error.
        if (g_strcmp0(method, "ExecuteCallback") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
            return;
        }
        // Taken first, so the peer's entry and its watch end with this call even when there is no
        // callback.
        std::string token = self->take_token(caller);
        std::vector<std::string> argv;
        g_autoptr(GVariantIter) iter = nullptr;
        const gchar* cwd = nullptr;
        // iter is freed by g_autoptr, and cwd points into parameters, so both are used only inside
        // this call.
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        const gchar* arg;
        while (g_variant_iter_next(iter, "&s", &arg)) argv.emplace_back(arg);
        if (self->m_callback)
            self->m_callback(*self->m_app, std::move(argv), cwd ? cwd : "", std::move(token));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    SecondInstanceCallback m_callback;
    LaunchTokens m_launch_tokens;
    struct PendingToken {
        std::string token;
        guint watch = 0;  // of the peer's unique name
    };
    // GUI thread: the token each second launch sent ahead of its ExecuteCallback, by bus name.
    std::map<std::string, PendingToken> m_tokens;
    std::unique_ptr<App> m_app;
    std::string m_name;
    GObjectPtr<GDBusConnection> m_connection;
    guint m_registration = 0;
};

}  // namespace

std::string single_instance_bus_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

// "a.b-c.SingleInstance" becomes "/a/b_c/SingleInstance": dots turn into slashes, dashes into
// underscores, and a leading slash is added.
std::string single_instance_object_path(std::string_view bus_name) {
    std::string path(bus_name);
    for (auto& c : path) {
        if (c == '.') c = '/';
    }
    for (auto& c : path) {
        if (c == '-') c = '_';
    }
    // An empty bus name gives "/".
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

std::shared_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_shared<SingleInstancePlugin>(std::move(callback));
}

}  // namespace brindal::platform
