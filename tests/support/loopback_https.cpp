/*
 * Builds the fixtures the integration tests run against: a temporary directory, file and shell
 * helpers that abort the whole test program on failure, certificates made through the openssl
 * command line, a forked feed_server.py HTTPS server, minisign signing, a one-thread plain HTTP
 * server and a forked tinyproxy. The forked servers are polled after start until they show they
 * are up, through a port file or an accepted connection. Their destructors send SIGTERM and reap
 * the child. The certificate helpers share one directory, and make_ca must run first, because
 * server certificates are signed with the ca.pem and ca.key it leaves there.
 */
#include "support/loopback_https.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace brindal::updater::testing {

namespace {

// Fixtures are built outside assertions, so a broken setup stops the whole run at once with a
// message on stderr.
[[noreturn]] void die(const std::string& what) {
    std::cerr << "test harness: " << what << std::endl;
    std::abort();
}

// Wraps a string in single quotes for the shell and writes each inner quote as '\'' so that it's
// becomes 'it'\''s'; paths pass through this before going into command lines.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, which is why the
    // pattern is a writable std::string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brindal-updater-test.XXXXXX";
    if (!mkdtemp(pattern.data())) die("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Removal errors go into the error_code, so the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

void run_or_die(const std::string& command) {
    // Any non-zero status from std::system counts as failure, including a shell that could not
    // run.
    if (std::system(command.c_str()) != 0) die("command failed: " + command);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    // The stream is checked after the write, so a failed open and a failed write both abort.
    out << bytes;
    if (!out) die("cannot write " + path);
}

// Writes a self-signed P-256 key and certificate, ca.key and ca.pem, into `dir`, marked as a CA
// that may sign certificates.
void make_ca(const std::string& dir) {
    run_or_die("cd " + quote(dir) +
               " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key"
               " -out ca.pem -days 2 -subj '/CN=Brindal test CA' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign 2>/dev/null");
}

void make_server_certificate(const std::string& dir, const std::string& name, const std::string& alt_names,
                             Validity validity) {
    write_file(dir + "/" + name + ".ext",
               "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + alt_names + "\n");
    // The key and the signing request come first, and the signing command is appended, so both
    // steps run in one shell started in `dir`.
    const std::string request =
        "cd " + quote(dir) +
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
        ".key -out " + name + ".csr -subj /CN=" + name + " 2>/dev/null && ";
    // -CAcreateserial creates a serial file beside the CA on the first signing, and later signings
    // use it.
    if (validity == Validity::Current) {
        run_or_die(request + "openssl x509 -req -in " + name +
                   ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out " + name + ".pem -extfile " +
                   name + ".ext 2>/dev/null");
        return;
    }
    // Only `openssl ca` takes dates in the past.
    const std::string ca_dir = dir + "/" + name + ".ca";
    std::filesystem::create_directory(ca_dir);
    write_file(ca_dir + "/index.txt", "");
    write_file(ca_dir + "/serial", "01\n");
    write_file(ca_dir + "/ca.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + ca_dir +
                                       "/index.txt\nnew_certs_dir=" + ca_dir + "\nserial=" + ca_dir +
                                       "/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n");
    // Fixed start and end dates make the certificate already expired whenever the tests run.
    run_or_die(request + "openssl ca -batch -notext -config " + quote(ca_dir + "/ca.cnf") +
               " -cert ca.pem -keyfile ca.key -in " + name + ".csr -out " + name + ".pem -extfile " + name +
               ".ext -startdate 20200101000000Z -enddate 20200102000000Z 2>/dev/null");
}

// Needs no CA: the certificate is issued by its own key, so a client that trusts only the test CA
// rejects it.
void make_self_signed_certificate(const std::string& dir, const std::string& name,
                                  const std::string& alt_names) {
    run_or_die("cd " + quote(dir) +
               " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
               name + ".key -out " + name + ".pem -days 2 -subj /CN=" + name +
               " -addext subjectAltName=" + alt_names + " 2>/dev/null");
}

HttpsServer::HttpsServer(const std::string& cert, const std::string& key, const std::string& root,
                         const std::string& log, int handshake_delay_ms) {
    // feed_server.py reports its port by writing this file; removing a stale one first keeps the
    // wait below from reading an old port.
    const std::string port_file = log + ".port";
    std::filesystem::remove(port_file);
    const std::string script = std::string(BRINDAL_TEST_SUPPORT_DIR) + "/feed_server.py";
    m_pid = fork();
    if (m_pid < 0) die("fork failed");
    // In the child, exec replaces the process with python3 running the script; 127 is the exit
    // status if exec fails, and the parent sees it as an early exit.
    if (m_pid == 0) {
        const std::string delay = std::to_string(handshake_delay_ms);
        execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), root.c_str(),
              port_file.c_str(), log.c_str(), delay.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 25 ms for up to 200 rounds, about five seconds, for the port file.
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(port_file)) {
            m_port = std::stoi(read_file(port_file));
            return;
        }
        int status;
        // With WNOHANG, waitpid returns the pid only once the child has ended, so a server that
        // crashed at start is reported at once instead of after the whole wait.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) die("feed_server.py exited at start");
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    die("feed_server.py did not start");
}

HttpsServer::~HttpsServer() {
    // Waits for the child after SIGTERM, so no zombie remains and its port is released before the
    // next server starts.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// Uses the name localhost, which the shared server certificate covers as a DNS name.
std::string HttpsServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_port) + path;
}

std::vector<LoggedRequest> read_request_log(const std::string& log) {
    std::vector<LoggedRequest> requests;
    // No log file yet means no request was served, which gives an empty list.
    if (!std::filesystem::exists(log)) return requests;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        // Each line is one JSON object; nlohmann::json::parse throws on a line that is not JSON,
        // and a field that is missing or not a string reads as empty.
        auto j = nlohmann::json::parse(line);
        auto text = [&](const char* key) {
            return j[key].is_string() ? j[key].get<std::string>() : std::string();
        };
        // The fields are given in the order LoggedRequest declares them: path, accept, user_agent,
        // headers.
        requests.push_back({text("path"), text("accept"), text("user_agent"), text("headers")});
    }
    return requests;
}

std::string sign_with_test_key(const std::string& file, bool legacy) {
    // -l asks for a legacy signature. Input comes from /dev/null, so minisign never waits on the
    // terminal, and the signature file is read back and base64-encoded.
    run_or_die(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
               quote(std::string(BRINDAL_TEST_FIXTURES_DIR) + "/minisign-test.key") + " -m " + quote(file) +
               " -x " + quote(file + ".minisig") + " </dev/null >/dev/null");
    return to_base64(read_file(file + ".minisig"));
}

std::string sign_with_other_key(const std::string& dir, const std::string& file) {
    const std::string key = dir + "/other.key";
    // The other key pair is made once per directory and reused on later calls; -W makes its secret
    // key without a password.
    if (!std::filesystem::exists(key)) {
        run_or_die("minisign -G -W -p " + quote(dir + "/other.pub") + " -s " + quote(key) +
                   " </dev/null >/dev/null");
    }
    // The separate .other.minisig name keeps this signature from overwriting a test-key signature
    // of the same file.
    run_or_die("minisign -S -s " + quote(key) + " -m " + quote(file) + " -x " +
               quote(file + ".other.minisig") + " </dev/null >/dev/null");
    return to_base64(read_file(file + ".other.minisig"));
}

// The whole public-key file, exactly as read, is base64-encoded.
std::string test_pubkey_base64() {
    return to_base64(read_file(std::string(BRINDAL_TEST_FIXTURES_DIR) + "/minisign-test.pub"));
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reports.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The fd check comes first in the condition, so bind is never called on a failed socket.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        die("no free port");
    }
    int port = ntohs(addr.sin_port);
    close(fd);  // bound but never listening, then released: connections are refused
    return port;
}

PlainHttpServer::PlainHttpServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Any failure while setting up the listening socket aborts, because nothing could be served
    // without it.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    // One thread serves connections one at a time until accept fails, which the destructor causes
    // by shutting the listening socket down.
    m_thread = std::thread([this] {
        for (;;) {
            int client = accept(m_fd, nullptr, nullptr);
            if (client < 0) return;
            // Counted on accept, before any byte is read, so a connection that sends nothing still
            // counts.
            ++m_connections;
            // The whole head and body, however they are split: unread bytes
            // at the close would reset the connection under the answer.
            timeval limit{20, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string request;
            char chunk[65536];
            size_t head_end = std::string::npos;
            // Reads until a blank line ends the head, and stops at 64 KiB without one, on close,
            // or on timeout; when no head end is found, the body stays empty.
            while ((head_end = request.find("\r\n\r\n")) == std::string::npos && request.size() < 65536) {
                const ssize_t got = read(client, chunk, sizeof chunk);
                if (got <= 0) break;
                request.append(chunk, static_cast<size_t>(got));
            }
            std::string body;
            if (head_end != std::string::npos) {
                // Lower-casing the head lets the Content-Length field match in any letter case.
                std::string head = request.substr(0, head_end + 2);
                for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const size_t field = head.find("\r\ncontent-length:");
                const size_t length =
                    field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
                // Bytes read past the head already belong to the body.
                body = request.substr(head_end + 4);
                // Keeps reading until Content-Length bytes have arrived, the peer closes, or the
                // 20-second timeout runs out.
                while (body.size() < length) {
                    const ssize_t got = read(client, chunk, sizeof chunk);
                    if (got <= 0) break;
                    body.append(chunk, static_cast<size_t>(got));
                }
            }
            {
                std::lock_guard lock(m_mutex);
                // Stored under the mutex because last_body reads it from the test thread.
                m_last_body = std::move(body);
            }
            // Connection: close and the close below end every exchange after one answer; sizeof -
            // 1 leaves out the array's NUL.
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(client, answer, sizeof answer - 1);
            close(client);
        }
    });
}

PlainHttpServer::~PlainHttpServer() {
    // shutdown wakes the thread's blocked accept with an error so that join can return; the socket
    // is closed only once the thread is gone.
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
}

std::string PlainHttpServer::last_body() const {
    std::lock_guard lock(m_mutex);
    return m_last_body;
}

std::string PlainHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

}  // namespace brindal::updater::testing

namespace brindal::updater::testing {

Tinyproxy::Tinyproxy(const std::string& user_and_password) {
    // tinyproxy takes its port from the configuration only: a port just
    // released by the kernel is free enough for a test, unless a test run
    // beside it takes the port first; then tinyproxy exits and another port
    // is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt takes a fresh port.
        m_port = closed_port();
        // The log goes into the fixture's own directory, where tunnels_asked reads it.
        std::string config =
            "Port " + std::to_string(m_port) +
            "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Connect\n"
            "LogFile \"" +
            m_dir.file("tinyproxy.log") + "\"\n";
        // The value is the user and the password separated by a space, as BasicAuth takes it; with
        // an empty argument, the proxy asks for no credentials.
        if (!user_and_password.empty()) config += "BasicAuth " + user_and_password + "\n";
        write_file(m_dir.file("tinyproxy.conf"), config);
        const std::string conf = m_dir.file("tinyproxy.conf");
        m_pid = fork();
        if (m_pid < 0) die("fork failed");
        if (m_pid == 0) {
            // -d keeps tinyproxy in the foreground, so m_pid is the proxy process itself and can
            // be waited on and killed.
            execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // A busy machine may take seconds to start it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool exited = false;
        // Each round tries a TCP connection to the port, then checks whether the child has exited.
        while (!exited && std::chrono::steady_clock::now() < deadline) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            // Something else answering on the port is told apart by
            // tinyproxy's exit soon after.
            if (up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int status;
            exited = waitpid(m_pid, &status, WNOHANG) == m_pid;
            // Counts as started only if the port answered and the child was still running after
            // the 100 ms pause.
            if (up && !exited) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Only an exited child leads to another attempt; a child still running but not answering
        // at the deadline aborts the run.
        if (!exited) die("tinyproxy did not start");
        // waitpid has already reaped the exited child, and -1 keeps the destructor from signalling
        // it.
        m_pid = -1;
    }
    // All five attempts ended with tinyproxy exiting.
    die("tinyproxy exited at start");
}

Tinyproxy::~Tinyproxy() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// Counts log lines that contain "): CONNECT ", so the number covers every CONNECT logged since the
// proxy started; no log yet counts as zero.
int Tinyproxy::tunnels_asked() const {
    const std::string log = m_dir.file("tinyproxy.log");
    if (!std::filesystem::exists(log)) return 0;
    std::istringstream lines(read_file(log));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("): CONNECT ") != std::string::npos) ++count;
    return count;
}

}  // namespace brindal::updater::testing
