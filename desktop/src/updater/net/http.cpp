#include "updater/net/http.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <linux/tcp.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/text.h"
#include "updater/net/proxy_environment.h"
#include "updater/net/status_text.h"
#include "updater/net/trust_store.h"

namespace brindal::updater {

namespace {

constexpr int kMaxRedirects = 10;
constexpr gsize kReadSize = 64 * 1024;
constexpr const char* kTooManyRedirectsText = "Maximum (10) redirects followed";
constexpr const char* kInvalidProxyPrefix = "invalid proxy setting: ";
constexpr const char* kUntrustedText = "Unacceptable TLS certificate";
constexpr std::string_view kFarEndProxyQuestionText =
    "the server beyond the proxy's tunnel asked for proxy credentials: 407 Proxy Authentication Required";

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string amount_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string stall_text(std::chrono::milliseconds limit) {
    return "the server sent nothing for " + amount_text(limit);
}

std::string slow_text(const TransferLimits& limits) {
    return "the transfer stayed below " + std::to_string(limits.floor_bytes_per_second) +
           " bytes a second for " + amount_text(limits.floor_window);
}

std::string total_text(std::chrono::milliseconds limit) {
    return "the answer did not arrive in full within " + amount_text(limit);
}

// Why a certificate was refused, in the words of the client's text.
std::string certificate_fault_text(GTlsCertificateFlags flags, GTlsCertificate* certificate) {
    std::vector<std::string> faults;
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) {
        bool self_signed = false;
        if (certificate && !g_tls_certificate_get_issuer(certificate)) {
            g_autofree gchar* subject = g_tls_certificate_get_subject_name(certificate);
            g_autofree gchar* issuer = g_tls_certificate_get_issuer_name(certificate);
            self_signed = subject && issuer && std::string_view(subject) == issuer;
        }
        faults.emplace_back(self_signed ? "certificate is self-signed"
                                        : "certificate is from an unknown authority");
    }
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) faults.emplace_back("certificate is for another host");
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) faults.emplace_back("certificate is not valid yet");
    if (flags & G_TLS_CERTIFICATE_EXPIRED) faults.emplace_back("certificate has expired");
    if (flags & G_TLS_CERTIFICATE_REVOKED) faults.emplace_back("certificate has been revoked");
    if (flags & G_TLS_CERTIFICATE_INSECURE) faults.emplace_back("certificate uses an insecure algorithm");
    if (faults.empty()) faults.emplace_back("certificate could not be verified");
    std::string text = kUntrustedText;
    for (size_t i = 0; i < faults.size(); ++i) text += (i == 0 ? ": " : ", ") + faults[i];
    return text;
}

std::string take_message(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// The proxy that the environment names for `uri`, or why it cannot be used.
// The text names the variable, never its value: a mistyped value may hold a
// piece of a password. GIO would drop a value it cannot parse and connect
// around it, so it is only handed values that parsed.
Result<std::optional<ProxyAddress>> proxy_for(GUri* uri) {
    auto setting = proxy_from_environment(g_uri_get_scheme(uri), g_uri_get_host(uri));
    if (!setting) return std::optional<ProxyAddress>{};
    auto address = parse_proxy_value(setting->value);
    if (!address)
        return make_error(std::string(kInvalidProxyPrefix) + "the " + setting->variable +
                          " setting does not parse");
    return address;
}

// An HTTP proxy's credentials are given only when it asks for them (see
// on_authenticate); GIO's own proxies (SOCKS) take them from the address.
std::string resolver_uri(const ProxyAddress& proxy) {
    const bool http = proxy.scheme == "http" || proxy.scheme == "https";
    return http ? proxy.uri_without_credentials() : proxy.uri_with_credentials();
}

bool scheme_allowed(GUri* uri, Transport transport) {
    std::string_view scheme = g_uri_get_scheme(uri);
    return text::equals_ignoring_ascii_case(scheme, "https") ||
           (transport == Transport::HttpOrHttps && text::equals_ignoring_ascii_case(scheme, "http"));
}

Result<GObjectPtr<GUri>> parse_http_uri(const char* text, GUri* base) {
    const auto flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
    GError* error = nullptr;
    GUri* uri = base ? g_uri_parse_relative(base, text, flags, &error) : g_uri_parse(text, flags, &error);
    if (!uri) return make_error("the address could not be parsed: " + take_message(error));
    GObjectPtr<GUri> owned(uri);
    const char* host = g_uri_get_host(uri);
    if (!host || !*host) return make_error("the address names no host");
    return owned;
}

// Where a hop's connection goes, for error texts: the proxy when there is one.
std::string connection_target(GUri* uri, const std::optional<ProxyAddress>& proxy) {
    if (proxy) return "the proxy " + proxy->name();
    int port = g_uri_get_port(uri);
    if (port <= 0) port = text::equals_ignoring_ascii_case(g_uri_get_scheme(uri), "https") ? 443 : 80;
    return std::string(g_uri_get_host(uri)) + " port " + std::to_string(port);
}

// GIO starts a failed connection's text with "Could not connect to HOST: ",
// without the port; the caller names host and port itself.
std::string without_connect_prefix(std::string text) {
    constexpr std::string_view prefix = "Could not connect to ";
    if (!text.starts_with(prefix)) return text;
    size_t end = text.find(": ", prefix.size());
    return end == std::string::npos ? text : text.substr(end + 2);
}

// The result of one asynchronous call, held until the code that started it reads it.
struct Pending {
    GAsyncResult* result = nullptr;
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (result) g_object_unref(result);
    }
    static void done(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Pending*>(self)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
};

enum class Limit { None, Connect, Stall, Slow, Total };

// One hop's exchange: the session that made it, the message and its body.
// Members are released in reverse order: body, message, session.
struct Response {
    GObjectPtr<SoupSession> session;
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> body;
    GObjectPtr<GCancellable> cancellable;
};

// Bytes the kernel has taken in on a TCP socket, TLS records and headers
// included: libsoup reads the response head without telling anyone.
uint64_t bytes_received(GSocket* socket) {
    if (!socket) return 0;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_bytes_received;
}

// A request's private main context, pushed as this thread's default for the
// request's lifetime, and the limits as timers on it. Everything made for
// the request lives and dies while it is pushed.
class Exchange {
public:
    explicit Exchange(const TransferLimits& limits) : m_limits(limits), m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context.get());
        if (m_limits.total.count() > 0) m_total_timer = start(m_limits.total, Limit::Total);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        stop(m_connect_timer);
        stop(m_stall_timer);
        stop(m_total_timer);
        m_socket.reset();
        // Lets what libsoup left for this context (connections closing) finish.
        while (g_main_context_iteration(m_context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(m_context.get());
    }

    void wait(const Pending& pending) {
        while (!pending.result) g_main_context_iteration(m_context.get(), TRUE);
    }

    // Sends one "GET" and waits for the response head.
    Result<Response> send(GUri* uri, const HttpRequest& request, GTlsDatabase* trust) {
        if (m_reached == Limit::Total) return make_error(total_text(m_limits.total));
        auto found = proxy_for(uri);
        if (!found) return std::move(found).take_error();
        const std::optional<ProxyAddress> proxy = std::move(found).value();
        m_proxy = proxy;
        GObjectPtr<GProxyResolver> resolver(
            g_simple_proxy_resolver_new(proxy ? resolver_uri(*proxy).c_str() : nullptr, nullptr));
        Response r;
        // A session of its own per hop: each hop then makes its own
        // connection, which the connect limit can time. The limits here are
        // the only ones: libsoup's own I/O timeout is off.
        r.session.reset(soup_session_new_with_options("proxy-resolver", resolver.get(), "tls-database", trust,
                                                      "timeout", 0u, nullptr));
        // Bytes arrive as the server sent them, and are counted that way.
        soup_session_remove_feature_by_type(r.session.get(), SOUP_TYPE_CONTENT_DECODER);
        r.message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
        soup_message_set_flags(r.message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(r.message.get());
        if (!request.user_agent.empty() && !find_header(request.headers, "User-Agent"))
            soup_message_headers_append(headers, "User-Agent", request.user_agent.c_str());
        for (const auto& [name, value] : request.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // A plain request goes to the proxy itself, so it may carry the
        // credentials from the start: a proxy that asks may also close the
        // connection with its question.
        if (m_proxy && m_proxy->user && m_proxy->scheme == "http" &&
            text::equals_ignoring_ascii_case(g_uri_get_scheme(uri), "http")) {
            const std::string pair = *m_proxy->user + ":" + m_proxy->password.value_or("");
            g_autofree char* encoded =
                g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
            soup_message_headers_replace(headers, "Proxy-Authorization",
                                         (std::string("Basic ") + encoded).c_str());
        }
        g_signal_connect(r.message.get(), "network-event", G_CALLBACK(on_network_event), this);
        g_signal_connect(r.message.get(), "accept-certificate", G_CALLBACK(on_accept_certificate), this);
        g_signal_connect(r.message.get(), "authenticate", G_CALLBACK(on_authenticate), this);
        // Before libsoup's own handlers, which it adds when the message is sent.
        g_signal_connect(r.message.get(), "got-headers", G_CALLBACK(on_got_headers), this);
        // After libsoup's own handlers, which add the header.
        g_signal_connect_after(r.message.get(), "starting", G_CALLBACK(on_starting), this);
        r.cancellable.reset(g_cancellable_new());

        m_cancellable = r.cancellable.get();
        m_connected = false;
        m_tunnelled = false;
        m_refused_certificate.reset();
        m_far_end_question = false;
        m_connect_timer = start(m_limits.connect, Limit::Connect);
        Pending pending;
        soup_session_send_async(r.session.get(), r.message.get(), G_PRIORITY_DEFAULT, r.cancellable.get(),
                                Pending::done, &pending);
        wait(pending);
        GError* error = nullptr;
        r.body.reset(soup_session_send_finish(r.session.get(), pending.result, &error));
        stop(m_connect_timer);
        g_signal_handlers_disconnect_by_data(r.message.get(), this);
        if (m_far_end_question) {
            g_clear_error(&error);
            if (r.body) finish(r);
            stop(m_stall_timer);
            m_cancellable = nullptr;
            return make_error(std::string(kFarEndProxyQuestionText));
        }
        if (!r.body) {
            stop(m_stall_timer);
            m_cancellable = nullptr;
            if (auto reached = limit_text(uri, proxy)) {
                g_clear_error(&error);
                return make_error(*reached);
            }
            if (m_refused_certificate) {
                g_clear_error(&error);
                return make_error("could not connect to " + connection_target(uri, proxy) + ": " +
                                  *m_refused_certificate);
            }
            if (m_connected) return make_error(take_message(error));
            return make_error("could not connect to " + connection_target(uri, proxy) + ": " +
                              without_connect_prefix(take_message(error)));
        }
        // Over https every answer of the server comes through TLS; one
        // without it is the proxy's own, refusing the tunnel.
        if (proxy && text::equals_ignoring_ascii_case(g_uri_get_scheme(uri), "https") &&
            !soup_message_get_tls_peer_certificate(r.message.get())) {
            const auto status = static_cast<uint16_t>(soup_message_get_status(r.message.get()));
            finish(r);
            return make_error(connection_target(uri, proxy) + " refused the tunnel: " + status_text(status));
        }
        received();
        return r;
    }

    // The next chunk of the body; an empty one at its end.
    Result<GObjectPtr<GBytes>> read(Response& r) {
        Pending pending;
        g_input_stream_read_bytes_async(r.body.get(), kReadSize, G_PRIORITY_DEFAULT, r.cancellable.get(),
                                        Pending::done, &pending);
        wait(pending);
        GError* error = nullptr;
        GObjectPtr<GBytes> chunk(g_input_stream_read_bytes_finish(r.body.get(), pending.result, &error));
        if (!chunk) {
            if (auto reached = limit_text(nullptr, {})) {
                g_clear_error(&error);
                return make_error(*reached);
            }
            return make_error(take_message(error));
        }
        received();
        return chunk;
    }

    // Ends a hop's exchange, read to its end or not.
    void finish(Response& r) {
        stop(m_stall_timer);
        m_socket.reset();
        soup_session_abort(r.session.get());
        Pending pending;
        g_input_stream_close_async(r.body.get(), G_PRIORITY_DEFAULT, nullptr, Pending::done, &pending);
        wait(pending);
        g_input_stream_close_finish(r.body.get(), pending.result, nullptr);
        m_cancellable = nullptr;
    }

private:
    // The text of the limit that ended a request, if one did. `uri` names
    // the connection for the connect limit.
    std::optional<std::string> limit_text(GUri* uri, const std::optional<ProxyAddress>& proxy) const {
        switch (m_reached) {
            case Limit::Connect:
                if (!uri) return std::string("Timeout was reached");
                return "Timeout was reached: no connection to " + connection_target(uri, proxy) + " within " +
                       amount_text(m_limits.connect);
            case Limit::Stall:
                return stall_text(m_limits.stall);
            case Limit::Slow:
                return slow_text(m_limits);
            case Limit::Total:
                return total_text(m_limits.total);
            case Limit::None:
                break;
        }
        return std::nullopt;
    }

    static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                                 gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        if (event == G_SOCKET_CLIENT_RESOLVING) exchange->m_tunnelled = false;
        if (event == G_SOCKET_CLIENT_PROXY_NEGOTIATED) exchange->m_tunnelled = true;
        if (event == G_SOCKET_CLIENT_CONNECTED && G_IS_SOCKET_CONNECTION(connection))
            exchange->m_socket.reset(
                G_SOCKET(g_object_ref(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)))));
        if (event == G_SOCKET_CLIENT_TLS_HANDSHAKED && G_IS_TLS_CONNECTION(connection))
            exchange->check_resumed_session(G_TLS_CONNECTION(connection));
        if (event == G_SOCKET_CLIENT_COMPLETE && !exchange->m_connected) {
            exchange->m_connected = true;
            exchange->stop(exchange->m_connect_timer);
            exchange->start_stall_clock();
        }
    }

    // The proxy's credentials, for the proxy's own question only: the
    // server's is left unanswered.
    static gboolean on_authenticate(SoupMessage*, SoupAuth* auth, gboolean retrying, gpointer self) {
        const auto& proxy = static_cast<Exchange*>(self)->m_proxy;
        if (!soup_auth_is_for_proxy(auth) || retrying || !proxy || !proxy->user) return FALSE;
        soup_auth_authenticate(auth, proxy->user->c_str(), proxy->password.value_or("").c_str());
        return TRUE;
    }

    // Through a tunnel only the far end speaks, and its 407 is no question of
    // the proxy's: libsoup would answer it with the proxy's credentials and
    // send the request again until it gives up, so the request ends here,
    // before libsoup's handlers see the answer.
    static void on_got_headers(SoupMessage* message, gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        if (soup_message_get_status(message) != SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED ||
            !exchange->m_tunnelled)
            return;
        exchange->m_far_end_question = true;
        g_signal_stop_emission_by_name(message, "got-headers");
        if (exchange->m_cancellable) g_cancellable_cancel(exchange->m_cancellable);
    }

    // libsoup's auth manager, once the proxy has accepted the credentials
    // for the tunnel, puts them on every request sent through it as well,
    // to the far end. An https request always goes through a tunnel.
    static void on_starting(SoupMessage* message, gpointer self) {
        if (!static_cast<Exchange*>(self)->m_proxy) return;
        if (!text::equals_ignoring_ascii_case(g_uri_get_scheme(soup_message_get_uri(message)), "https"))
            return;
        soup_message_headers_remove(soup_message_get_request_headers(message), "Proxy-Authorization");
    }

    static gboolean on_accept_certificate(SoupMessage*, GTlsCertificate* certificate,
                                          GTlsCertificateFlags errors, gpointer self) {
        static_cast<Exchange*>(self)->m_refused_certificate = certificate_fault_text(errors, certificate);
        return FALSE;
    }

    // GnuTLS resumes a session made earlier in the process with another
    // trust store without failing the handshake, although it reports that
    // this store does not vouch for the server; the request ends there.
    void check_resumed_session(GTlsConnection* connection) {
        GTlsCertificateFlags errors = g_tls_connection_get_peer_certificate_errors(connection);
        if (errors == 0) return;
        m_refused_certificate =
            certificate_fault_text(errors, g_tls_connection_get_peer_certificate(connection));
        if (m_cancellable) g_cancellable_cancel(m_cancellable);
    }

    // The stall clock and the speed floor run from the moment the connection
    // is up. Every byte the socket takes in sets the stall clock back; the
    // floor compares the bytes of the last window with what it asks. Both
    // look a few times per limit.
    void start_stall_clock() {
        stop(m_stall_timer);
        received();
        m_samples.clear();
        m_samples.push_back({m_last_byte_at, m_bytes_seen});
        int64_t poll = m_limits.stall.count() / 8;
        if (floor_applies()) poll = std::min<int64_t>(poll, m_limits.floor_window.count() / 10);
        m_stall_timer = g_timeout_source_new(static_cast<guint>(std::clamp<int64_t>(poll, 10, 1000)));
        g_source_set_callback(m_stall_timer, on_stall_poll, this, nullptr);
        g_source_attach(m_stall_timer, m_context.get());
    }

    bool floor_applies() const {
        return m_limits.floor_bytes_per_second > 0 && m_limits.floor_window.count() > 0;
    }

    void received() {
        m_bytes_seen = bytes_received(m_socket.get());
        m_last_byte_at = g_get_monotonic_time();
    }

    static gboolean on_stall_poll(gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        if (const uint64_t bytes = bytes_received(exchange->m_socket.get());
            bytes != exchange->m_bytes_seen) {
            exchange->received();
        } else if (g_get_monotonic_time() - exchange->m_last_byte_at >=
                   static_cast<int64_t>(exchange->m_limits.stall.count()) * 1000) {
            exchange->reach(Limit::Stall);
            return G_SOURCE_REMOVE;
        }
        if (exchange->below_floor()) {
            exchange->reach(Limit::Slow);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    // Whether the last full window brought fewer bytes than the floor asks.
    bool below_floor() {
        if (!floor_applies()) return false;
        const int64_t now = g_get_monotonic_time();
        m_samples.push_back({now, m_bytes_seen});
        const int64_t window_start = now - static_cast<int64_t>(m_limits.floor_window.count()) * 1000;
        while (m_samples.size() > 1 && m_samples[1].at <= window_start) m_samples.pop_front();
        if (m_samples.front().at > window_start) return false;  // connected for less than a window
        const auto wanted = static_cast<unsigned __int128>(m_limits.floor_bytes_per_second) *
                            static_cast<uint64_t>(m_limits.floor_window.count()) / 1000;
        return m_bytes_seen - m_samples.front().bytes < wanted;
    }

    struct Timer {
        Exchange* exchange;
        Limit limit;
    };

    GSource* start(std::chrono::milliseconds after, Limit limit) {
        GSource* source = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(source, on_timer, new Timer{this, limit},
                              [](gpointer t) { delete static_cast<Timer*>(t); });
        g_source_attach(source, m_context.get());
        return source;
    }

    static gboolean on_timer(gpointer data) {
        auto* timer = static_cast<Timer*>(data);
        timer->exchange->reach(timer->limit);
        return G_SOURCE_REMOVE;
    }

    void reach(Limit limit) {
        if (m_reached == Limit::None) m_reached = limit;
        if (m_cancellable) g_cancellable_cancel(m_cancellable);
    }

    static void stop(GSource*& source) {
        if (!source) return;
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }

    TransferLimits m_limits;
    GObjectPtr<GMainContext> m_context;
    GCancellable* m_cancellable = nullptr;
    GSource* m_connect_timer = nullptr;
    GSource* m_stall_timer = nullptr;
    GSource* m_total_timer = nullptr;
    GObjectPtr<GSocket> m_socket;
    uint64_t m_bytes_seen = 0;
    int64_t m_last_byte_at = 0;
    struct Sample {
        int64_t at;  // monotonic microseconds
        uint64_t bytes;
    };
    std::deque<Sample> m_samples;  // of the speed floor's last window
    Limit m_reached = Limit::None;
    bool m_connected = false;
    bool m_tunnelled = false;  // the hop's connection is a proxy's tunnel, or a SOCKS one
    bool m_far_end_question = false;
    std::optional<std::string> m_refused_certificate;
    std::optional<ProxyAddress> m_proxy;  // of the hop under way
};

bool is_redirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ResponseHead head_of(SoupMessage* message) {
    ResponseHead head;
    head.status = static_cast<uint16_t>(soup_message_get_status(message));
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_message_get_response_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value))
        head.headers.emplace_back(std::string(trim_blanks(name)), std::string(trim_blanks(value)));
    return head;
}

// How many bytes of the announced length a body that ended after
// `received` bytes lacks.
goffset missing_body_bytes(SoupMessage* message, goffset received) {
    const guint status = soup_message_get_status(message);
    if (status < 200 || status == 204 || status == 304) return 0;
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return 0;
    return std::max<goffset>(0, soup_message_headers_get_content_length(headers) - received);
}

// Credentials meant for one server do not travel to another one on a redirect.
void drop_credentials_for_another_server(HttpRequest& request, GUri* from, GUri* to) {
    const char* from_host = g_uri_get_host(from);
    const char* to_host = g_uri_get_host(to);
    if (text::equals_ignoring_ascii_case(from_host, to_host) && g_uri_get_port(from) == g_uri_get_port(to) &&
        text::equals_ignoring_ascii_case(g_uri_get_scheme(from), g_uri_get_scheme(to)))
        return;
    std::erase_if(request.headers, [](const auto& header) {
        return text::equals_ignoring_ascii_case(header.first, "Authorization") ||
               text::equals_ignoring_ascii_case(header.first, "Cookie");
    });
}

}  // namespace

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (text::equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

namespace {

// A callback's exception ends the transfer as a Stop would, and becomes its error.
template <typename Fn, typename Arg>
BodyAction call_guarded(const Fn& fn, const Arg& arg, std::optional<Error>& failure) {
    try {
        return fn(arg);
    } catch (...) {
        failure = current_exception_error();
        return BodyAction::Stop;
    }
}

Result<ResponseHead> get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk) {
    auto parsed = parse_http_uri(request.url.c_str(), nullptr);
    if (!parsed) return std::move(parsed).take_error();
    GObjectPtr<GUri> uri = std::move(parsed).value();

    auto trust_result = TrustStore::load();
    if (!trust_result) return std::move(trust_result).take_error();
    const TrustStore trust = std::move(trust_result).value();
    Exchange exchange(request.limits);

    HttpRequest hop_request = request;
    for (int redirects = 0;; ++redirects) {
        if (!scheme_allowed(uri.get(), request.transport))
            return make_error(std::string("Protocol \"") + g_uri_get_scheme(uri.get()) + "\" is not allowed");
        auto sent = exchange.send(uri.get(), hop_request, trust.database());
        if (!sent) return std::move(sent).take_error();
        Response response = std::move(sent).value();
        SoupMessage* message = response.message.get();

        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        if (is_redirect(soup_message_get_status(message)) && location) {
            if (redirects == kMaxRedirects) {
                exchange.finish(response);
                return make_error(kTooManyRedirectsText);
            }
            auto next = parse_http_uri(location, uri.get());
            exchange.finish(response);
            if (!next) return std::move(next).take_error();
            drop_credentials_for_another_server(hop_request, uri.get(), next.value().get());
            uri = std::move(next).value();
            continue;
        }

        ResponseHead head = head_of(message);
        std::optional<Error> failure;
        if (on_head && call_guarded(on_head, head, failure) == BodyAction::Stop) {
            exchange.finish(response);
            if (failure) return std::move(*failure);
            return head;
        }
        goffset received = 0;
        for (;;) {
            auto chunk = exchange.read(response);
            if (!chunk) {
                exchange.finish(response);
                return std::move(chunk).take_error();
            }
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.value().get(), &size));
            if (size == 0) {
                // libsoup ends a body cut short as if it were whole when the
                // server said it would close the connection.
                const goffset missing = missing_body_bytes(message, received);
                exchange.finish(response);
                if (missing > 0)
                    return make_error("transfer closed with " + std::to_string(missing) +
                                      " bytes remaining to read");
                return head;
            }
            received += static_cast<goffset>(size);
            if (on_chunk && call_guarded(on_chunk, std::string_view(data, size), failure) == BodyAction::Stop)
                break;
        }
        exchange.finish(response);
        if (failure) return std::move(*failure);
        return head;
    }
}

}  // namespace

Result<ResponseHead> http_get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk) {
    Result<ResponseHead> result = make_error("");
    try {
        result = get(request, on_head, on_chunk);
    } catch (...) {
        result = current_exception_error();
    }
    // Loading the certificate file takes some 10 MiB. It is freed by now, but
    // glibc keeps it in its arenas, and checks come hours apart.
    malloc_trim(0);
    return result;
}

}  // namespace brindal::updater
