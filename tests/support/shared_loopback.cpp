#include "support/shared_loopback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace brindal::updater::testing {

namespace {

Loopback* g_loopback = nullptr;

class LoopbackEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The object lives from SetUp to TearDown; calling loopback() outside that span
        // dereferences a null pointer.
        g_loopback = new Loopback;
        Loopback& l = *g_loopback;
        l.root = l.dir.file("root");
        l.log = l.dir.file("requests.log");
        std::filesystem::create_directory(l.root);
        make_ca(l.dir.path());
        make_server_certificate(l.dir.path(), "server", "DNS:localhost,IP:127.0.0.1");
        // The test CA alone: an empty certificate directory keeps the
        // machine's own out of the tests.
        std::filesystem::create_directory(l.dir.file("certs"));
        setenv("SSL_CERT_FILE", l.dir.file("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", l.dir.file("certs").c_str(), 1);
        // Requests go straight to loopback whatever the machine's proxy settings.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        // Started last, once the certificate and key it serves exist.
        l.server =
            std::make_unique<HttpsServer>(l.dir.file("server.pem"), l.dir.file("server.key"), l.root, l.log);
    }
    void TearDown() override {
        delete g_loopback;
        g_loopback = nullptr;
    }
};

}  // namespace

std::string Loopback::put(const std::string& name, const std::string& bytes) const {
    std::string path = root + "/" + name;
    write_file(path, bytes);
    return path;
}

Result<ResponseHead> get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return http_get(request, {}, {});
}

Loopback& loopback() {
    return *g_loopback;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // Only an existing variable is remembered. Its text is copied into m_old at once, because the
    // setenv below may change what getenv's pointer shows.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    // A variable that was unset before the scope is unset again, not set to an empty string.
    if (m_old) {
        setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

}  // namespace brindal::updater::testing

// The environment is registered after the flags are parsed; googletest takes ownership of it and
// deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new brindal::updater::testing::LoopbackEnvironment);
    return RUN_ALL_TESTS();
}
