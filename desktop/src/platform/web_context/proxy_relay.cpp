#include "platform/web_context/proxy_relay.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "base/diagnostic.h"
#include "base/gobject_ptr.h"
#include "base/text.h"
#include "loopback/peer_owner.h"

namespace brindal::platform {

namespace {

// Far above any head the engine or a proxy sends.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// Connections are few (the engine's own), but tunnels live long.
constexpr int kMaxConnections = 256;
constexpr guint kClientHeadSeconds = 30;
constexpr guint kProxyConnectSeconds = 30;
// How long a proxy may take to reach the far server for a tunnel.
constexpr guint kTunnelAnswerSeconds = 90;

struct Shared {
    UpstreamProxy upstream;
    std::string authorization;  // "Basic …"
    std::atomic<bool> refusal_noted{false};
};

bool write_all(GOutputStream* out, std::string_view bytes) {
    return bytes.empty() ||
           g_output_stream_write_all(out, bytes.data(), bytes.size(), nullptr, nullptr, nullptr);
}

// Reads a message head up to and with its blank line; `rest` gets what came
// after it in the same reads.
bool read_head(GInputStream* in, std::string& head, std::string& rest) {
    std::string data;
    char buffer[4096];
    size_t searched = 0;
    while (true) {
        if (size_t end = data.find("\r\n\r\n", searched); end != std::string::npos) {
            head = data.substr(0, end + 4);
            rest = data.substr(end + 4);
            return true;
        }
        if (data.size() > kMaxHeadBytes) return false;
        searched = data.size() < 3 ? 0 : data.size() - 3;
        const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
    }
}

bool is_named(std::string_view line, std::string_view name) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view field = line.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    return text::equals_ignoring_ascii_case(field, name);
}

// The status code of a response head, or 0.
int status_of(std::string_view head) {
    const size_t space = head.find(' ');
    if (!head.starts_with("HTTP/") || space == std::string_view::npos || head.size() < space + 4) return 0;
    int status = 0;
    for (char c : head.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

}  // namespace

// The head the relay sends on for a request head of the engine: whatever
// proxy credentials the engine sent are replaced by the relay's own, and a
// plain request ends its connection, so that each request the proxy sees
// has come through here with the credentials on it.
std::string relayed_request_head(std::string_view head, std::string_view authorization, bool& tunnel) {
    const size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    tunnel = request_line.starts_with("CONNECT ");
    std::string out(request_line);
    out += "\r\n";
    bool dropping = false;
    size_t start = line_end + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(start, end - start);
        start = end + 2;
        if (line.empty()) break;
        // A folded line belongs to the field before it.
        if (line[0] != ' ' && line[0] != '\t') {
            dropping = is_named(line, "Proxy-Authorization") ||
                       (!tunnel && (is_named(line, "Connection") || is_named(line, "Proxy-Connection") ||
                                    is_named(line, "Keep-Alive")));
        }
        if (dropping) continue;
        out += line;
        out += "\r\n";
    }
    out += "Proxy-Authorization: ";
    out += authorization;
    out += "\r\n";
    if (!tunnel) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

namespace {

GObjectPtr<GIOStream> connect_upstream(const UpstreamProxy& upstream) {
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    // The proxy itself is reached directly.
    g_socket_client_set_enable_proxy(client.get(), FALSE);
    g_socket_client_set_timeout(client.get(), kProxyConnectSeconds);
    if (upstream.scheme == "https") g_socket_client_set_tls(client.get(), TRUE);
    GSocketConnection* connection =
        g_socket_client_connect_to_host(client.get(), upstream.host.c_str(), upstream.port, nullptr, nullptr);
    return GObjectPtr<GIOStream>(G_IO_STREAM(connection));
}

GSocket* socket_of(GIOStream* stream) {
    if (G_IS_TCP_WRAPPER_CONNECTION(stream))
        stream = g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(stream));
    return G_IS_SOCKET_CONNECTION(stream) ? g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream))
                                          : nullptr;
}

void set_timeout(GIOStream* stream, guint seconds) {
    if (GSocket* socket = socket_of(stream)) g_socket_set_timeout(socket, seconds);
}

// Copies both ways until either side ends, then closes both.
void splice(GIOStream* client, GIOStream* upstream) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_io_stream_splice_async(
        client, upstream,
        static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                          G_IO_STREAM_SPLICE_CLOSE_STREAM2),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            g_io_stream_splice_finish(result, nullptr);
            g_main_loop_quit(static_cast<GMainLoop*>(data));
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// Copies `in` to `out` with blocking reads and writes until `in` ends,
// either fails, or `stop` is cancelled.
void copy(GInputStream* in, GOutputStream* out, GCancellable* stop) {
    char buffer[16 * 1024];
    for (gssize n; (n = g_input_stream_read(in, buffer, sizeof buffer, stop, nullptr)) > 0;) {
        if (!g_output_stream_write_all(out, buffer, static_cast<size_t>(n), nullptr, stop, nullptr)) return;
    }
}

// The engine's side of a plain request, copied on to the proxy on a thread
// of its own while the answer is awaited: a body larger than what came with
// the head would otherwise wait on the answer, and the answer on the body.
// Stopped and joined when it goes out of scope.
class BodyCopy {
public:
    BodyCopy() = default;
    BodyCopy(const BodyCopy&) = delete;
    BodyCopy& operator=(const BodyCopy&) = delete;
    ~BodyCopy() {
        if (!m_thread.joinable()) return;
        g_cancellable_cancel(m_stop.get());
        m_thread.join();
    }

    bool start(GInputStream* from_client, GOutputStream* to_upstream) {
        try {
            m_thread = std::thread(copy, from_client, to_upstream, m_stop.get());
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

private:
    GObjectPtr<GCancellable> m_stop{g_cancellable_new()};
    std::thread m_thread;
};

void serve(GSocketConnection* connection, Shared& shared) {
    GSocket* socket = g_socket_connection_get_socket(connection);
    // The relay lends the user's proxy password to whoever connects: only
    // this user's own processes may, and one whose owner cannot be told may not.
    auto owner = loopback::peer_socket_owner(g_socket_get_fd(socket));
    if (!owner || owner.value() != ::geteuid()) return;

    GIOStream* client = G_IO_STREAM(connection);
    GOutputStream* to_client = g_io_stream_get_output_stream(client);
    g_socket_set_timeout(socket, kClientHeadSeconds);
    std::string head, rest;
    if (!read_head(g_io_stream_get_input_stream(client), head, rest)) return;
    bool tunnel = false;
    const std::string request = relayed_request_head(head, shared.authorization, tunnel);

    // Where the relay cannot go on, the engine's connection ends without an
    // answer, as one to an unreachable proxy does: an answer of the relay's
    // own would be taken for the service's.
    auto upstream = connect_upstream(shared.upstream);
    if (!upstream || !write_all(g_io_stream_get_output_stream(upstream.get()), request) ||
        !write_all(g_io_stream_get_output_stream(upstream.get()), rest))
        return;
    // A plain request's answer waits on the far server; the engine times it.
    set_timeout(upstream.get(), tunnel ? kTunnelAnswerSeconds : 0);
    // Declared after `upstream`, so the copy ends before the stream goes.
    BodyCopy body;
    if (!tunnel) {
        g_socket_set_timeout(socket, 0);
        if (!body.start(g_io_stream_get_input_stream(client), g_io_stream_get_output_stream(upstream.get())))
            return;
    }
    std::string answer, answer_rest;
    if (!read_head(g_io_stream_get_input_stream(upstream.get()), answer, answer_rest)) return;
    // The engine is never asked for the proxy's credentials: it would put
    // what it was given on every request, as it did with those of the
    // environment. (tinyproxy refuses a tunnel's credentials with 401.)
    const int status = status_of(answer);
    if (status == 407 || (tunnel && status == 401)) {
        if (!shared.refusal_noted.exchange(true)) {
            write_diagnostic("[proxy] ", "the proxy " + shared.upstream.host + " port " +
                                             std::to_string(shared.upstream.port) +
                                             " refused the user name and password of the proxy setting");
        }
        return;
    }
    if (!write_all(to_client, answer) || !write_all(to_client, answer_rest)) return;
    if (!tunnel) {
        // The proxy ends the answer by closing: the request asked it to.
        copy(g_io_stream_get_input_stream(upstream.get()), to_client, nullptr);
        return;
    }
    g_socket_set_timeout(socket, 0);
    set_timeout(upstream.get(), 0);
    splice(client, upstream.get());
}

}  // namespace

// Connections are taken on a thread of the relay's own, so that a busy
// GUI thread never holds the engine's requests back.
struct ProxyRelay::Service {
    GObjectPtr<GSocketService> service;
    GObjectPtr<GMainContext> context{g_main_context_new()};
    GMainLoop* loop = nullptr;
    std::thread thread;
    UpstreamProxy upstream;
    uint16_t port = 0;

    ~Service() {
        if (thread.joinable()) {
            g_socket_service_stop(service.get());
            g_main_loop_quit(loop);
            thread.join();
        }
        if (service) g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
        // What the stopped service left to finish.
        g_main_context_push_thread_default(context.get());
        while (g_main_context_iteration(context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(context.get());
        service.reset();
        if (loop) g_main_loop_unref(loop);
    }
};

Result<std::unique_ptr<ProxyRelay>> ProxyRelay::start(UpstreamProxy upstream) {
    auto service = std::make_unique<Service>();
    service->upstream = upstream;
    service->service.reset(g_threaded_socket_service_new(kMaxConnections));
    // Started on the relay's thread below.
    g_socket_service_stop(service->service.get());
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service->service.get()), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                       &error)) {
        std::string message = error->message;
        g_error_free(error);
        return make_error("the proxy relay could not listen: " + message);
    }
    service->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);

    auto* shared = new Shared;
    shared->upstream = std::move(upstream);
    const std::string pair = shared->upstream.user + ":" + shared->upstream.password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    shared->authorization = std::string("Basic ") + encoded;
    g_free(encoded);
    // The service outlives this handle while connections are served.
    g_signal_connect_data(
        service->service.get(), "run",
        G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
            serve(connection, *static_cast<Shared*>(data));
            return TRUE;
        }),
        shared, [](gpointer data, GClosure*) { delete static_cast<Shared*>(data); }, G_CONNECT_DEFAULT);

    service->loop = g_main_loop_new(service->context.get(), FALSE);
    service->thread = std::thread(
        [context = service->context.get(), loop = service->loop, socket_service = service->service.get()] {
            g_main_context_push_thread_default(context);
            g_socket_service_start(socket_service);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    return std::unique_ptr<ProxyRelay>(new ProxyRelay(std::move(service)));
}

ProxyRelay::ProxyRelay(std::unique_ptr<Service> service) : m_service(std::move(service)) {}

ProxyRelay::~ProxyRelay() = default;

std::string ProxyRelay::uri() const {
    return "http://127.0.0.1:" + std::to_string(m_service->port);
}

const UpstreamProxy& ProxyRelay::upstream() const {
    return m_service->upstream;
}

}  // namespace brindal::platform
