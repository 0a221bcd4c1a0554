// A throw-away CA, a loopback HTTPS server (feed_server.py) and minisign
// signing for the updater's integration tests. Test main thread only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/base64.h"

namespace brindal::updater::testing {

// A fresh directory under TMPDIR, removed with everything in it by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command line; aborts the test program when it fails.
void run_or_die(const std::string& command);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
using brindal::testing::to_base64;

// Makes ca.pem in `dir` once and, per call, NAME.pem / NAME.key for the given
// subject alternative names ("DNS:localhost", "IP:127.0.0.1"), signed by it;
// an expired one ran out in 2020.
void make_ca(const std::string& dir);
enum class Validity { Current, Expired };
void make_server_certificate(const std::string& dir, const std::string& name, const std::string& alt_names,
                             Validity validity = Validity::Current);
// NAME.pem / NAME.key in `dir`, signed by their own key.
void make_self_signed_certificate(const std::string& dir, const std::string& name,
                                  const std::string& alt_names);

// feed_server.py serving `root` on 127.0.0.1; stopped by the destructor.
class HttpsServer {
public:
    // A handshake delay holds every TLS handshake back for that long.
    HttpsServer(const std::string& cert, const std::string& key, const std::string& root,
                const std::string& log, int handshake_delay_ms = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return m_port; }
    // "https://localhost:PORT" + path
    std::string url(const std::string& path) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The request log, in order.
struct LoggedRequest {
    std::string path;
    std::string accept;
    std::string user_agent;
    std::string headers;  // every header line as the server received it
};
std::vector<LoggedRequest> read_request_log(const std::string& log);

// Signs `file` with the test key into FILE.minisig (prehashed, or legacy)
// and returns the base64 text of the signature file.
std::string sign_with_test_key(const std::string& file, bool legacy = false);
// Same with another key pair made on the fly in `dir`.
std::string sign_with_other_key(const std::string& dir, const std::string& file);
// Base64 text of the test public-key file.
std::string test_pubkey_base64();

// A plain-HTTP server on 127.0.0.1 that answers every request with 200 "ok"
// and counts the connections it took; stopped by the destructor.
class PlainHttpServer {
public:
    PlainHttpServer();
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    // "http://127.0.0.1:PORT" + path
    std::string url(const std::string& path) const;
    int connections() const { return m_connections.load(); }
    // The body of the latest request, as far as its Content-Length and a
    // 20-second wait for it went.
    std::string last_body() const;

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_last_body;
    std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on.
int closed_port();

// Debian's tinyproxy on 127.0.0.1, with Basic authentication when
// `user_and_password` ("user secret") is given; stopped by the destructor.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& user_and_password = "");
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:PORT"
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // How many CONNECT requests its log holds so far.
    int tunnels_asked() const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace brindal::updater::testing
