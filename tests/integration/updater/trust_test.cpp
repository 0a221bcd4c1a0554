#include <gtest/gtest.h>

#include <filesystem>

#include "support/shared_loopback.h"
#include "updater/net/http.h"
#include "updater/net/trust_store.h"

namespace brindal::updater {
namespace {

using testing::get;
using testing::loopback;

TEST(Trust, ACertificateFaultSaysWhichItIs) {
    const std::string dir = loopback().dir.path();
    testing::make_server_certificate(dir, "expired", "DNS:localhost", testing::Validity::Expired);
    testing::make_server_certificate(dir, "other-host", "DNS:brindal.invalid");
    testing::make_self_signed_certificate(dir, "self-signed", "DNS:localhost");
    testing::TempDir stranger;
    testing::make_ca(stranger.path());
    testing::make_server_certificate(stranger.path(), "stranger", "DNS:localhost");
    struct Case {
        std::string certificate;  // path without ".pem" / ".key"
        std::string fault;
    };
    const Case cases[] = {
        {dir + "/expired", "certificate has expired"},
        {dir + "/other-host", "certificate is for another host"},
        {dir + "/self-signed", "certificate is self-signed"},
        {stranger.file("stranger"), "certificate is from an unknown authority"},
    };
    for (const Case& c : cases) {
        testing::HttpsServer server(c.certificate + ".pem", c.certificate + ".key", loopback().root,
                                    loopback().dir.file("faults.log"));
        auto got = get(server.url("/status/200"));
        ASSERT_FALSE(got.ok()) << c.fault;
        EXPECT_EQ(got.error(), "could not connect to localhost port " + std::to_string(server.port()) +
                                   ": Unacceptable TLS certificate: " + c.fault);
    }
}

TEST(Trust, ACaInTheHashedDirectoryIsTrusted) {
    testing::TempDir other;
    testing::make_ca(other.path());
    testing::make_server_certificate(other.path(), "server", "DNS:localhost");
    testing::HttpsServer server(other.file("server.pem"), other.file("server.key"), loopback().root,
                                loopback().dir.file("hashed.log"));
    const std::string url = server.url("/status/200");
    const std::string hashed = other.file("certs");
    std::filesystem::create_directory(hashed);
    std::filesystem::copy_file(other.file("ca.pem"), hashed + "/private-ca.pem");
    testing::run_or_die("openssl rehash " + hashed + " 2>/dev/null");
    // A FIFO under a hashed name is passed over, not waited on.
    testing::run_or_die("mkfifo " + hashed + "/00000000.0");

    // Only in the directory, under its hashed name.
    {
        testing::ScopedEnv directory("SSL_CERT_DIR", hashed);
        auto got = get(url);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got.value().status, 200);
    }
    // A file by another name is not looked up, as OpenSSL does not either.
    testing::TempDir unhashed;
    std::filesystem::copy_file(other.file("ca.pem"), unhashed.file("private-ca.pem"));
    for (const std::string& directory : {loopback().dir.file("certs"), unhashed.path()}) {
        testing::ScopedEnv setting("SSL_CERT_DIR", directory);
        auto got = get(url);
        ASSERT_FALSE(got.ok()) << directory;
        EXPECT_TRUE(got.error().ends_with("certificate is from an unknown authority")) << got.error();
    }
    // Without the variables, the Debian places are read.
    EXPECT_EQ(ca_directory(), loopback().dir.file("certs"));
    {
        testing::ScopedEnv directory("SSL_CERT_DIR", "");
        EXPECT_EQ(ca_directory(), "/etc/ssl/certs");
    }
}

}  // namespace
}  // namespace brindal::updater
