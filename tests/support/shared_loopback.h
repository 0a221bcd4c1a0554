// The loopback HTTPS server shared by the tests of one test process. Test main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/loopback_https.h"
#include "updater/net/http.h"

namespace brindal::updater::testing {

struct Loopback {
    TempDir dir;
    std::string root;  // files the server serves under /file/NAME
    std::string log;
    std::unique_ptr<HttpsServer> server;

    // Writes ROOT/NAME and returns its path.
    std::string put(const std::string& name, const std::string& bytes) const;
    std::string url(const std::string& path) const { return server->url(path); }
    std::vector<LoggedRequest> requests() const { return read_request_log(log); }
};

// Created before the first test: a CA trusted through SSL_CERT_FILE and a
// server with a certificate for localhost and 127.0.0.1.
Loopback& loopback();

// A plain GET of `url` with the client's defaults, the body dropped.
Result<ResponseHead> get(const std::string& url);

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace brindal::updater::testing
