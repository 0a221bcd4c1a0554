/*
 * Performs HTTPS (or, when allowed, HTTP) GET requests with libsoup on a private GLib main
 * context, following redirects itself. get() parses the address, creates an Exchange that owns the
 * context and the connect and stall timers, and loads the certificate file as the trust store.
 * Then, for each hop, it checks the scheme and sends the request through Exchange::send. It either
 * resolves the Location header into the next address or passes the head and body chunks to the
 * caller's callbacks. Each asynchronous call completes by spinning the context until a Pending
 * holds its result. Timers and a TLS check cancel the hop's GCancellable, and send or read turn
 * that cancellation into a specific error text. Once a hop's response head has arrived, the hop is
 * ended with Exchange::finish before get moves on or returns.
 */
#include "updater/http.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <malloc.h>

#include <filesystem>
#include <memory>

#include "base/text.h"
#include "updater/proxy_environment.h"

namespace brindal::updater {

namespace {

constexpr const char* kDefaultCaFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kMaxRedirects = 10;
constexpr gsize kReadSize = 64 * 1024;
constexpr const char* kTooManyRedirectsText = "Maximum (10) redirects followed";
constexpr const char* kUntrustedText = "Unacceptable TLS certificate";

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Trailing CR and LF are cut as well as blanks, while leading text loses only spaces and tabs.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string amount_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    // Whole seconds print as seconds: 30000 gives "30 s", 1500 gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string stall_text(std::chrono::milliseconds limit) {
    return "the server sent nothing for " + amount_text(limit);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

std::string take_message(GError* error) {
    // Consumes the error: the text is copied before g_clear_error frees it, and a null error
    // yields "unknown error".
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

bool scheme_allowed(GUri* uri, Transport transport) {
    std::string_view scheme = g_uri_get_scheme(uri);
    // HTTPS is always allowed, plain HTTP only when the transport is HttpOrHttps. Case in the
    // scheme is ignored.
    return text::equals_ignoring_ascii_case(scheme, "https") ||
           (transport == Transport::HttpOrHttps && text::equals_ignoring_ascii_case(scheme, "http"));
}

Result<UriPtr> parse_http_uri(const char* text, GUri* base) {
    const auto flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
    GError* error = nullptr;
    // With a base, a relative Location such as "/files/app" resolves against the current hop's
    // address.
    GUri* uri = base ? g_uri_parse_relative(base, text, flags, &error) : g_uri_parse(text, flags, &error);
    if (!uri) return make_error("the address could not be parsed: " + take_message(error));
    UriPtr owned(uri);
    const char* host = g_uri_get_host(uri);
    // An address that parses but has no host, or an empty one, is refused here.
    if (!host || !*host) return make_error("the address names no host");
    return owned;
}

// Where a hop's connection goes, for error texts: the proxy when there is one.
std::string connection_target(GUri* uri, const std::optional<std::string>& proxy) {
    if (proxy) {
        // Parsed only to name the proxy's host and port in the message; text without a host is
        // shown as given.
        UriPtr proxy_uri(g_uri_parse(proxy->c_str(), G_URI_FLAGS_NONE, nullptr));
        if (!proxy_uri || !g_uri_get_host(proxy_uri.get())) return "the proxy " + *proxy;
        std::string text = std::string("the proxy ") + g_uri_get_host(proxy_uri.get());
        if (int port = g_uri_get_port(proxy_uri.get()); port > 0) text += " port " + std::to_string(port);
        return text;
    }
    int port = g_uri_get_port(uri);
    // Without an explicit port, the scheme's default is named: 443 for https, 80 otherwise.
    if (port <= 0) port = text::equals_ignoring_ascii_case(g_uri_get_scheme(uri), "https") ? 443 : 80;
    return std::string(g_uri_get_host(uri)) + " port " + std::to_string(port);
}

// GIO starts a failed connection's text with "Could not connect to HOST: ",
// without the port; the caller names host and port itself.
std::string without_connect_prefix(std::string text) {
    constexpr std::string_view prefix = "Could not connect to ";
    if (!text.starts_with(prefix)) return text;
    size_t end = text.find(": ", prefix.size());
    // Example: "Could not connect to host: Connection refused" becomes "Connection refused". Text
    // without the ": " separator comes back unchanged.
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
        // Takes a reference because GIO releases the result once this callback returns; the
        // destructor drops it.
        static_cast<Pending*>(self)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
};

// Which timer fired first; None while neither has.
enum class Limit { None, Connect, Stall };

// One hop's exchange: the session that made it, the message and its body.
// Members are released in reverse order: body, message, session.
struct Response {
    ObjectPtr<SoupSession> session;
    ObjectPtr<SoupMessage> message;
    ObjectPtr<GInputStream> body;
    ObjectPtr<GCancellable> cancellable;
};

// A request's private main context, pushed as this thread's default for the
// request's lifetime, and the two limits as timers on it. Everything made for
// the request lives and dies while it is pushed.
class Exchange {
public:
    // Pushing the new context as thread default sends this request's libsoup and GIO callbacks and
    // timers to it, so wait() can drive them by iterating that context alone.
    explicit Exchange(const TransferLimits& limits) : m_limits(limits), m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        stop(m_connect_timer);
        stop(m_stall_timer);
        // Lets what libsoup left for this context (connections closing) finish.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    // Blocks by iterating only this context until Pending::done has stored a result. Timers on the
    // same context fire during these iterations and cancel the call, which makes it finish too.
    void wait(const Pending& pending) {
        while (!pending.result) g_main_context_iteration(m_context, TRUE);
    }

    // Sends one "GET" and waits for the response head.
    Result<Response> send(GUri* uri, const HttpRequest& request, GTlsDatabase* trust) {
        const char* host = g_uri_get_host(uri);
        // The proxy is looked up per hop from the environment for this scheme and host, so a
        // redirect may change proxies. A null default proxy makes the resolver connect directly.
        const auto proxy = proxy_from_environment(g_uri_get_scheme(uri), host);
        ObjectPtr<GProxyResolver> resolver(
            g_simple_proxy_resolver_new(proxy ? proxy->c_str() : nullptr, nullptr));
        Response r;
        // A session of its own per hop: each hop then makes its own
        // connection, which the connect limit can time.
        r.session.reset(
            soup_session_new_with_options("proxy-resolver", resolver.get(), "tls-database", trust, nullptr));
        // Bytes arrive as the server sent them, and are counted that way.
        soup_session_remove_feature_by_type(r.session.get(), SOUP_TYPE_CONTENT_DECODER);
        r.message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
        // libsoup does not follow redirects here; get() follows them itself so it can check each
        // hop's scheme, drop credentials and count hops.
        soup_message_set_flags(r.message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(r.message.get());
        // The user agent is added only when the caller's headers carry no User-Agent, matched
        // without regard to case.
        if (!request.user_agent.empty() && !find_header(request.headers, "User-Agent"))
            soup_message_headers_append(headers, "User-Agent", request.user_agent.c_str());
        for (const auto& [name, value] : request.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Network events report the TLS handshake and a completed connection. These stop the
        // connect timer and catch an untrusted resumed session.
        g_signal_connect(r.message.get(), "network-event", G_CALLBACK(on_network_event), this);
        r.cancellable.reset(g_cancellable_new());

        // The cancellable of the hop in flight, which the timers and the TLS check cancel.
        m_cancellable = r.cancellable.get();
        m_connected = false;
        // The connect timer runs until G_SOCKET_CLIENT_COMPLETE or until the head arrives.
        // received() also arms the stall timer, so a server that accepts the connection and never
        // sends a head is caught too.
        m_connect_timer = start(m_limits.connect, Limit::Connect);
        received();
        Pending pending;
        soup_session_send_async(r.session.get(), r.message.get(), G_PRIORITY_DEFAULT, r.cancellable.get(),
                                Pending::done, &pending);
        wait(pending);
        GError* error = nullptr;
        r.body.reset(soup_session_send_finish(r.session.get(), pending.result, &error));
        // Stopped here as well for the cases where no complete event was seen.
        stop(m_connect_timer);
        // Disconnected so that no later event on this message reaches the exchange.
        g_signal_handlers_disconnect_by_data(r.message.get(), this);
        if (!r.body) {
            // A fired timer or a TLS rejection cancelled the call, so GIO's own text is replaced
            // by one that names the cause, checked in this order.
            if (m_reached == Limit::Connect) {
                g_clear_error(&error);
                return make_error("Timeout was reached: no connection to " + connection_target(uri, proxy) +
                                  " within " + amount_text(m_limits.connect));
            }
            if (m_reached == Limit::Stall) {
                g_clear_error(&error);
                return make_error(stall_text(m_limits.stall));
            }
            if (m_untrusted) {
                g_clear_error(&error);
                return make_error("could not connect to " + connection_target(uri, proxy) + ": " +
                                  kUntrustedText);
            }
            // Once connected, GIO's text is used as it stands. Before that, the message names the
            // target with its port and drops GIO's host-only prefix.
            if (m_connected) return make_error(take_message(error));
            return make_error("could not connect to " + connection_target(uri, proxy) + ": " +
                              without_connect_prefix(take_message(error)));
        }
        // The arrival of the head counts as data, restarting the stall limit for the first body
        // read.
        received();
        return r;
    }

    // The next chunk of the body; an empty one at its end.
    Result<BytesPtr> read(Response& r) {
        Pending pending;
        // Reads up to 64 KiB per call, and a chunk of zero bytes marks the end of the body.
        g_input_stream_read_bytes_async(r.body.get(), kReadSize, G_PRIORITY_DEFAULT, r.cancellable.get(),
                                        Pending::done, &pending);
        wait(pending);
        GError* error = nullptr;
        BytesPtr chunk(g_input_stream_read_bytes_finish(r.body.get(), pending.result, &error));
        if (!chunk) {
            // Only the stall limit can fire here, since send stopped the connect timer.
            if (m_reached == Limit::Stall) {
                g_clear_error(&error);
                return make_error(stall_text(m_limits.stall));
            }
            return make_error(take_message(error));
        }
        received();
        return chunk;
    }

    // Ends a hop's exchange, read to its end or not.
    void finish(Response& r) {
        // Stopped first so it cannot cancel anything while the hop winds down.
        stop(m_stall_timer);
        soup_session_abort(r.session.get());
        Pending pending;
        // The close takes no cancellable, so one a timer has already cancelled cannot stop it; its
        // outcome is ignored.
        g_input_stream_close_async(r.body.get(), G_PRIORITY_DEFAULT, nullptr, Pending::done, &pending);
        wait(pending);
        g_input_stream_close_finish(r.body.get(), pending.result, nullptr);
        // Cleared so that a later timer or TLS event cannot cancel a hop that has already ended.
        m_cancellable = nullptr;
    }

private:
    static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                                 gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        if (event == G_SOCKET_CLIENT_TLS_HANDSHAKED && G_IS_TLS_CONNECTION(connection))
            exchange->check_resumed_session(G_TLS_CONNECTION(connection));
        if (event == G_SOCKET_CLIENT_COMPLETE) {
            exchange->m_connected = true;
            exchange->stop(exchange->m_connect_timer);
        }
    }

    // GnuTLS resumes a session made earlier in the process with another
    // trust store without failing the handshake, although it reports that
    // this store does not vouch for the server; the request ends there.
    void check_resumed_session(GTlsConnection* connection) {
        // Zero errors means this trust store accepts the peer.
        if (g_tls_connection_get_peer_certificate_errors(connection) == 0) return;
        m_untrusted = true;
        if (m_cancellable) g_cancellable_cancel(m_cancellable);
    }

    void received() {
        stop(m_stall_timer);
        // Each call replaces the stall timer with a fresh one, so the limit measures the gap
        // between arrivals, not the whole transfer.
        m_stall_timer = start(m_limits.stall, Limit::Stall);
    }

    struct Timer {
        Exchange* exchange;
        Limit limit;
    };

    GSource* start(std::chrono::milliseconds after, Limit limit) {
        GSource* source = g_timeout_source_new(static_cast<guint>(after.count()));
        // Each timer owns a heap Timer record, which the destroy notify frees when the source is
        // destroyed or removes itself.
        g_source_set_callback(source, on_timer, new Timer{this, limit},
                              [](gpointer t) { delete static_cast<Timer*>(t); });
        // The context takes its own reference, and the one returned stays with the member until
        // stop().
        g_source_attach(source, m_context);
        return source;
    }

    static gboolean on_timer(gpointer data) {
        auto* timer = static_cast<Timer*>(data);
        Exchange* exchange = timer->exchange;
        // Only the first limit reached is recorded, so a later stall cannot relabel a connect
        // timeout.
        if (exchange->m_reached == Limit::None) exchange->m_reached = timer->limit;
        if (exchange->m_cancellable) g_cancellable_cancel(exchange->m_cancellable);
        return G_SOURCE_REMOVE;
    }

    static void stop(GSource*& source) {
        // A null pointer means already stopped, so stop() may be called repeatedly.
        if (!source) return;
        // Destroying detaches the source from the context, and the unref drops the reference that
        // start() returned.
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }

    TransferLimits m_limits;
    GMainContext* m_context;
    GCancellable* m_cancellable = nullptr;
    GSource* m_connect_timer = nullptr;
    GSource* m_stall_timer = nullptr;
    Limit m_reached = Limit::None;
    bool m_connected = false;
    bool m_untrusted = false;
};

bool is_redirect(guint status) {
    // Only these five codes are followed; any other status, such as 300 or 304, goes to the caller
    // as the final response.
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

// Credentials meant for one server do not travel to another one on a redirect.
void drop_credentials_for_another_server(HttpRequest& request, GUri* from, GUri* to) {
    const char* from_host = g_uri_get_host(from);
    const char* to_host = g_uri_get_host(to);
    // The same server means the same host ignoring case, the same port as GUri reports it, and the
    // same scheme. Otherwise Authorization and Cookie are removed for this hop and every later
    // one.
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
        // Returns the first match ignoring ASCII case; later duplicates are never seen.
        if (text::equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

std::string ca_file() {
    // SSL_CERT_FILE, when set, replaces the default certificate bundle path.
    return process_environment("SSL_CERT_FILE").value_or(kDefaultCaFile);
}

namespace {

Result<ResponseHead> get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk) {
    auto parsed = parse_http_uri(request.url.c_str(), nullptr);
    if (!parsed) return std::move(parsed).take_error();
    UriPtr uri = std::move(parsed).value();

    // Declared before the trust store and every hop's objects, so those are destroyed while its
    // context is still pushed.
    Exchange exchange(request.limits);
    // GIO's certificate file database takes only an absolute path.
    std::error_code no_directory;
    // The error_code overload of absolute() does not throw.
    const std::string trust_file = std::filesystem::absolute(ca_file(), no_directory).string();
    GError* error = nullptr;
    ObjectPtr<GTlsDatabase> trust(g_tls_file_database_new(trust_file.c_str(), &error));
    if (!trust)
        return make_error("the certificate file " + trust_file +
                          " could not be read: " + take_message(error));

    // A copy, so dropping credentials on a redirect leaves the caller's request unchanged.
    HttpRequest hop_request = request;
    for (int redirects = 0;; ++redirects) {
        // Checked on every hop, so under Https a redirect to an http address fails here.
        if (!scheme_allowed(uri.get(), request.transport))
            return make_error(std::string("Protocol \"") + g_uri_get_scheme(uri.get()) + "\" is not allowed");
        auto sent = exchange.send(uri.get(), hop_request, trust.get());
        if (!sent) return std::move(sent).take_error();
        Response response = std::move(sent).value();
        SoupMessage* message = response.message.get();

        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        // A redirect status without a Location header falls through and is returned as the
        // response.
        if (is_redirect(soup_message_get_status(message)) && location) {
            // Checked only when about to follow a redirect. With the count at 10, ten redirects
            // have been followed, and an eleventh redirect response ends the request.
            if (redirects == kMaxRedirects) {
                exchange.finish(response);
                return make_error(kTooManyRedirectsText);
            }
            // Resolved against the current address, which stays in place until
            // drop_credentials_for_another_server has compared it with the next one.
            auto next = parse_http_uri(location, uri.get());
            exchange.finish(response);
            if (!next) return std::move(next).take_error();
            drop_credentials_for_another_server(hop_request, uri.get(), next.value().get());
            uri = std::move(next).value();
            continue;
        }

        ResponseHead head = head_of(message);
        // Stop from on_head skips the body, and the head alone is returned.
        if (on_head && on_head(head) == BodyAction::Stop) {
            exchange.finish(response);
            return head;
        }
        for (;;) {
            auto chunk = exchange.read(response);
            if (!chunk) {
                exchange.finish(response);
                return std::move(chunk).take_error();
            }
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.value().get(), &size));
            // A zero-length chunk is the end of the body.
            if (size == 0) break;
            // Stop from on_chunk ends reading early, and the request still succeeds with its head.
            if (on_chunk && on_chunk(std::string_view(data, size)) == BodyAction::Stop) break;
        }
        exchange.finish(response);
        return head;
    }
}

}  // namespace

Result<ResponseHead> http_get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk) {
    // get() keeps every GLib object in its own scope, so all of them are released before the trim
    // below.
    auto result = get(request, on_head, on_chunk);
    // Loading the certificate file takes some 10 MiB. It is freed by now, but
    // glibc keeps it in its arenas, and checks come hours apart.
    malloc_trim(0);
    return result;
}

}  // namespace brindal::updater
