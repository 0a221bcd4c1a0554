/*
 * Integration tests for fetching an update file over HTTPS and checking its minisign signature,
 * run against the shared loopback server from support/shared_loopback.h. The server's path picks
 * its behaviour (file, status, redirect, cut, stall, trickle, short, endless), and each test reads
 * the result, the error text and the server's request log. Progress collects the callbacks of
 * download_update_bytes and download_and_verify so tests can check the reported totals and the
 * last count. Some tests also measure peak and resident memory and are skipped or relaxed under
 * AddressSanitizer.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/shared_loopback.h"
#include "updater/net/download.h"
#include "updater/net/http.h"
#include "updater/verify/minisign.h"
#include "url/percent_encoding.h"

namespace brindal::updater {
namespace {

using testing::loopback;

// Random bytes from libsodium, so a bit flip or wrong slice never matches the original by chance.
std::string random_bytes(size_t n) {
    std::string bytes(n, '\0');
    randombytes_buf(bytes.data(), n);
    return bytes;
}

// Builds a record for version 0.3.0 over 0.2.0, signed against the test key; the request tests
// below expect the current version, 0.2.0, in the User-Agent.
UpdateRecord record_for(const std::string& url, const std::string& signature) {
    UpdateRecord record;
    record.version = "0.3.0";
    record.current_version = "0.2.0";
    record.download_url = url;
    record.signature = signature;
    record.pubkey = testing::test_pubkey_base64();
    return record;
}

// The lambda captures this, so a Progress must outlive every transfer that is given its fn(); each
// call appends the downloaded count and overwrites the total.
struct Progress {
    std::vector<uint64_t> downloaded;
    std::optional<uint64_t> total;
    ProgressFn fn() {
        return [this](uint64_t d, std::optional<uint64_t> t) {
            downloaded.push_back(d);
            total = t;
        };
    }
};

TEST(Download, FetchesAndVerifiesBothSignatureForms) {
    // Three MiB plus 17 bytes, a size that is not a whole number of MiB.
    const std::string bytes = random_bytes(3 * 1024 * 1024 + 17);
    const std::string path = loopback().put("update.deb", bytes);
    // Runs once with the prehashed signature form and once with the legacy one, over the same
    // file.
    for (bool legacy : {false, true}) {
        Progress progress;
        auto got = download_and_verify(
            record_for(loopback().url("/file/update.deb"), testing::sign_with_test_key(path, legacy)),
            progress.fn());
        ASSERT_TRUE(got.ok()) << (legacy ? "legacy: " : "prehashed: ") << got.error();
        EXPECT_TRUE(got.value().view() == bytes);
        EXPECT_EQ(progress.total, bytes.size());
        ASSERT_FALSE(progress.downloaded.empty());
        EXPECT_EQ(progress.downloaded.back(), bytes.size());
        // Counts must never go down between callbacks, and the last one must equal the file size.
        EXPECT_TRUE(std::is_sorted(progress.downloaded.begin(), progress.downloaded.end()));
    }
    auto requests = loopback().requests();
    ASSERT_FALSE(requests.empty());
    // Only the last logged request is checked; it belongs to the second, legacy download.
    EXPECT_EQ(requests.back().accept, "application/octet-stream");
    EXPECT_EQ(requests.back().user_agent, "brindal-updater/0.2.0");
}

TEST(Download, AnAcceptHeaderOfTheRecordIsKept) {
    loopback().put("accept.bin", "x");
    UpdateRecord record = record_for(loopback().url("/file/accept.bin"), "");
    // A record-supplied Accept replaces the default application/octet-stream seen in the test
    // above.
    record.headers = {{"accept", "application/vnd.brindal"}};
    ASSERT_TRUE(download_update_bytes(record, {}).ok());
    EXPECT_EQ(loopback().requests().back().accept, "application/vnd.brindal");
}

TEST(Download, TheLengthHeaderGivesTheTotal) {
    loopback().put("plus.bin", std::string(1000, 'a'));
    Progress progress;
    ASSERT_TRUE(
        download_update_bytes(record_for(loopback().url("/length/+1000/plus.bin"), ""), progress.fn()).ok());
    EXPECT_EQ(progress.total, 1000u);
}

TEST(Download, StatusesOutsideTwoHundredsFail) {
    struct Case {
        int status;
        const char* error;
    };
    // 304 counts as a failure too, and a code with no known reason phrase is shown as <unknown
    // status code>.
    for (const Case& c : {Case{404, "`Download request failed with status: 404 Not Found`"},
                          Case{304, "`Download request failed with status: 304 Not Modified`"},
                          Case{599, "`Download request failed with status: 599 <unknown status code>`"}}) {
        auto got =
            download_update_bytes(record_for(loopback().url("/status/" + std::to_string(c.status)), ""), {});
        ASSERT_FALSE(got.ok()) << c.status;
        EXPECT_EQ(got.error(), c.error);
    }
}

TEST(Download, ACutConnectionIsAFailure) {
    loopback().put("cut.bin", random_bytes(512 * 1024));
    Progress progress;
    auto got = download_update_bytes(record_for(loopback().url("/cut/cut.bin"), ""), progress.fn());
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(got.error().empty());
}

TEST(Download, OnlyHttpsIsUsed) {
    // First shows that a client allowing plain http does reach the plain server, so the refusals
    // in the second loop come from the download's policy and not from a dead server.
    testing::PlainHttpServer plain;
    const std::string redirect = loopback().url("/redirect?to=" + plain.url("/update"));
    // The server answers a client that allows plain http, directly and after a redirect...
    for (const std::string& url : {plain.url("/update"), redirect}) {
        HttpRequest request;
        request.url = url;
        request.transport = Transport::HttpOrHttps;
        auto allowed = http_get(request, {}, {});
        ASSERT_TRUE(allowed.ok()) << url << ": " << allowed.error();
        EXPECT_EQ(allowed.value().status, 200) << url;
    }
    // One connection per URL above: the direct one and the one behind the redirect.
    ASSERT_EQ(plain.connections(), 2);
    // ...but the download reaches it neither way.
    for (const std::string& url : {plain.url("/update"), redirect}) {
        auto got = download_update_bytes(record_for(url, ""), {});
        EXPECT_FALSE(got.ok()) << url;
    }
    // Still two: neither download opened a connection to the plain server.
    EXPECT_EQ(plain.connections(), 2);
}

std::string percent_encoded(const std::string& text) {
    std::string out;
    url::append_percent_encoded(out, text, url::EncodeSet::Component);
    return out;
}

TEST(Download, TenRedirectsAreFollowedAndAnEleventhIsNot) {
    loopback().put("far.bin", "far");
    auto through = [](int redirects) {
        std::string url = loopback().url("/file/far.bin");
        // Each pass wraps the previous URL in another redirect; percent-encoding keeps the inner
        // URL's own query inside the single to= parameter.
        for (int i = 0; i < redirects; ++i) url = loopback().url("/redirect?to=" + percent_encoded(url));
        HttpRequest request;
        request.url = url;
        std::string body;
        auto got = http_get(request, {}, [&](std::string_view chunk) {
            body.append(chunk);
            return BodyAction::Continue;
        });
        return got.ok() ? body : "error: " + got.error();
    };
    EXPECT_EQ(through(10), "far");
    // With eleven hops the error text must mention redirects; through(11) is called again only to
    // print it.
    EXPECT_NE(through(11).find("redirects"), std::string::npos) << through(11);
}

TEST(Download, RequestsOnSeveralThreadsAtOnceAreIndependent) {
    const std::string bytes = random_bytes(1024 * 1024);
    loopback().put("shared.bin", bytes);
    std::atomic<int> complete{0};
    std::vector<std::thread> threads;
    // Four threads share one loopback file; a thread counts itself only if status, completeness
    // and bytes all match.
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            HttpRequest request;
            request.url = loopback().url("/file/shared.bin");
            std::string body;
            auto got = http_get(request, {}, [&](std::string_view chunk) {
                body.append(chunk);
                return BodyAction::Continue;
            });
            if (got.ok() && got.value().status == 200 && body == bytes) ++complete;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(complete.load(), 4);
}

TEST(Download, EachRequestIsVerifiedAgainstTheTrustStoreOfItsTime) {
    // The first request leaves a TLS session that a later one could resume.
    loopback().put("resumed.bin", "r");
    HttpRequest request;
    request.url = loopback().url("/file/resumed.bin");
    ASSERT_TRUE(http_get(request, {}, {}).ok());
    // A second CA that did not sign the loopback certificate.
    testing::TempDir other;
    testing::make_ca(other.path());
    {
        // ScopedEnv points the trust store at the other CA only inside this block; the request
        // must fail even though a session from the first request exists.
        testing::ScopedEnv file("SSL_CERT_FILE", other.file("ca.pem"));
        auto untrusted = http_get(request, {}, {});
        ASSERT_FALSE(untrusted.ok());
        EXPECT_NE(untrusted.error().find("TLS certificate"), std::string::npos) << untrusted.error();
    }
    // Once the variable is restored, the same request is trusted again.
    EXPECT_TRUE(http_get(request, {}, {}).ok());
}

TEST(Download, AServerThatNeverAnswersFailsAfterTheStallLimit) {
    UpdateRecord record = record_for(loopback().url("/silent"), "");
    // The path never answers, so the failure must come from this 1.5 s stall limit, and the error
    // quotes it in ms.
    record.limits.stall = std::chrono::milliseconds(1500);
    auto started = std::chrono::steady_clock::now();
    auto got = download_update_bytes(record, {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "the server sent nothing for 1500 ms");
    // The failure must not come earlier than the limit.
    EXPECT_GE(std::chrono::steady_clock::now() - started, record.limits.stall);
}

TEST(Download, ABodyThatStopsInTheMiddleFailsAndKeepsNothing) {
    loopback().put("stall.bin", random_bytes(256 * 1024));
    UpdateRecord record = record_for(loopback().url("/stall/stall.bin"), "");
    record.limits.stall = std::chrono::seconds(1);
    Progress progress;
    auto got = download_update_bytes(record, progress.fn());
    ASSERT_FALSE(got.ok());
    // A whole-second limit is written as "1 s"; progress shows some bytes arrived, but fewer than
    // the 256 KiB file.
    EXPECT_EQ(got.error(), "the server sent nothing for 1 s");
    ASSERT_FALSE(progress.downloaded.empty());
    EXPECT_LT(progress.downloaded.back(), 256u * 1024);
}

TEST(Download, ASlowBodyThatKeepsComingIsNotCutShort) {
    // Each chunk arrives well within the stall limit; the whole takes longer.
    UpdateRecord record = record_for(loopback().url("/trickle/5/500"), "");
    record.limits.stall = std::chrono::milliseconds(1500);
    auto got = download_update_bytes(record, {});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().view(), "xxxxx");
}

TEST(Download, AHandshakeThatNeverComesFailsAfterTheConnectLimit) {
    // A listener that never accepts: the kernel completes the TCP handshake,
    // nobody answers the TLS one.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    // With a backlog of 8 the kernel finishes the TCP handshake for the client, but accept is
    // never called, so TLS never starts.
    ASSERT_EQ(listen(fd, 8), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    UpdateRecord record =
        record_for("https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/update.deb", "");
    record.limits.connect = std::chrono::milliseconds(1000);
    auto got = download_update_bytes(record, {});
    // Closed only after the download returns, so the listener exists for the whole connect limit.
    close(fd);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("Timeout"), std::string::npos) << got.error();
}

TEST(Download, SignaturesThatDoNotFitAreRefused) {
    const std::string bytes = random_bytes(64 * 1024);
    const std::string path = loopback().put("signed.deb", bytes);
    const std::string good = testing::sign_with_test_key(path);
    // A signature of the same file made with a key other than the record's pubkey.
    const std::string other = testing::sign_with_other_key(loopback().dir.path(), path);
    std::string tampered = bytes;
    // Flips the lowest bit of the middle byte, so the good signature no longer fits the content.
    tampered[tampered.size() / 2] ^= 1;
    loopback().put("tampered.deb", tampered);

    struct Case {
        std::string name;
        std::string path;
        std::string signature;
        std::string error;  // empty: any text
    };
    const Case cases[] = {
        {"another key", "/file/signed.deb", other, std::string(kDifferentKeyText)},
        {"changed file", "/file/tampered.deb", good, std::string(kVerificationFailedText)},
        {"truncated signature", "/file/signed.deb", good.substr(0, good.size() / 2), ""},
    };
    for (const Case& c : cases) {
        auto got = download_and_verify(record_for(loopback().url(c.path), c.signature), {});
        ASSERT_FALSE(got.ok()) << c.name;
        if (c.error.empty()) {
            EXPECT_FALSE(got.error().empty()) << c.name;
        } else {
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace brindal::updater

namespace brindal::updater {
namespace {

TEST(Download, ABodyShorterThanAnnouncedBeforeAClosedConnectionFails) {
    // Path pieces are announced length then bytes sent: 2000 announced with 1000 sent, and an
    // announced length near 500 MB with 1000 sent.
    for (const char* path : {"/short/2000/1000", "/short/500000000/1000"}) {
        Progress progress;
        auto got = download_update_bytes(record_for(loopback().url(path), ""), progress.fn());
        // On success, got.value().size() shows how many bytes were wrongly accepted.
        ASSERT_FALSE(got.ok()) << path << " gave " << got.value().size() << " bytes";
        EXPECT_TRUE(got.error().starts_with("transfer closed with ")) << got.error();
        EXPECT_TRUE(got.error().ends_with(" bytes remaining to read")) << got.error();
    }
    // When announced and sent lengths match, the same route succeeds.
    auto whole = download_update_bytes(record_for(loopback().url("/short/1000/1000"), ""), {});
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole.value().size(), 1000u);
}

TEST(Download, TheStallLimitCountsFromTheConnectionAndEveryByteOfTheHead) {
    // A handshake and a wait for the head that together outlast the stall
    // limit, and a head whose lines come slower than the whole limit allows.
    testing::HttpsServer slow(loopback().dir.file("server.pem"), loopback().dir.file("server.key"),
                              loopback().root, loopback().dir.file("slow.log"), 1200);
    for (const std::string& url : {slow.url("/late/1200"), loopback().url("/slow-head/6/500")}) {
        UpdateRecord record = record_for(url, "");
        record.limits.connect = std::chrono::seconds(10);
        record.limits.stall = std::chrono::milliseconds(1800);
        auto got = download_update_bytes(record, {});
        ASSERT_TRUE(got.ok()) << url << ": " << got.error();
        EXPECT_EQ(got.value().view(), "ok");
    }
}

// ru_maxrss is the peak resident size in KiB on Linux, for the whole process so far.
long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Download, TheFileIsBoundedByItsAnnouncedLengthAndByTheCap) {
    loopback().put("capped.bin", std::string(1000, 'c'));
    struct Case {
        std::string path;
        uint64_t cap;
        std::string error;  // empty: the download succeeds
    };
    const Case cases[] = {
        // A body without end, chunked and unannounced, stops at the cap.
        {"/endless", 4 << 20, "the update file is larger than 4 MiB"},
        // Announced beside the chunking, the length bounds it.
        {"/endless/100000", kMaxDownloadBytes, "the server sent more than the 100000 bytes it announced"},
        // An announced length above the cap is refused before any byte is read.
        {"/length/3221225472/capped.bin", kMaxDownloadBytes, "the update file is larger than 512 MiB"},
        {"/file/capped.bin", 999, "the update file is larger than 999 bytes"},
        {"/file/capped.bin", 1000, ""},
    };
    // Read before the cases so their peak growth can be checked; unused when the AddressSanitizer
    // check below is compiled out.
    [[maybe_unused]] const long peak_before = peak_resident_kib();
    for (const Case& c : cases) {
        UpdateRecord record = record_for(loopback().url(c.path), "");
        record.max_download_bytes = c.cap;
        Progress progress;
        auto got = download_update_bytes(record, progress.fn());
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            EXPECT_EQ(got.value().size(), 1000u);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.path << " gave " << got.value().size() << " bytes";
        EXPECT_EQ(got.error(), c.error) << c.path;
        // Progress may be empty when the length is refused before any byte; otherwise reported
        // bytes must never exceed the cap.
        if (!progress.downloaded.empty()) {
            EXPECT_LE(progress.downloaded.back(), c.cap) << c.path;
        }
    }
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so the peak says nothing there.
    EXPECT_LT(peak_resident_kib() - peak_before, 64 * 1024) << "KiB more at the peak";
#endif
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
    // Each line reads like "VmRSS:   1234 kB": the text after the colon goes to stol, which skips
    // the spaces and stops at " kB", giving 1234; -1 when no line matches.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon check keeps a field from matching a longer name that starts with it.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

TEST(Download, ThePeakGrowsByTheBytesKeptAndNoMore) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's realloc copies, and keeps freed memory in quarantine";
#endif
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        // No length: the buffer grows with the body up to the cap.
        {"/endless", "the update file is larger than 512 MiB"},
        // An announced length is the buffer's room.
        {"/endless/300000000", "the server sent more than the 300000000 bytes it announced"},
    };
    for (const Case& c : cases) {
        Progress progress;
        // Returns free heap to the system first, so the VmRSS baseline below is as low as it can
        // be.
        malloc_trim(0);
        // Sets the peak back to what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmRSS");
        auto got = download_update_bytes(record_for(loopback().url(c.path), ""), progress.fn());
        // VmHWM is the peak resident size since the reset, so growth covers the whole transfer,
        // including buffers freed before it returned.
        const long growth = status_kib("VmHWM") - before;
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
        ASSERT_FALSE(progress.downloaded.empty());
        // The last progress count is the bytes kept; the peak may exceed it by at most 32 MiB.
        const long kept = static_cast<long>(progress.downloaded.back() / 1024);
        EXPECT_LT(growth, kept + 32 * 1024) << c.path << ": KiB kept " << kept << ", peak growth " << growth;
    }
}

TEST(Download, ABodyThatTricklesBelowTheSpeedFloorFails) {
    // One byte every 100 ms: never a stall, but far below 1000 bytes a second.
    UpdateRecord record = record_for(loopback().url("/trickle/600/100"), "");
    record.limits.floor_bytes_per_second = 1000;
    record.limits.floor_window = std::chrono::milliseconds(1500);
    const auto started = std::chrono::steady_clock::now();
    auto got = download_update_bytes(record, {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "the transfer stayed below 1000 bytes a second for 1500 ms");
    EXPECT_GE(std::chrono::steady_clock::now() - started, record.limits.floor_window);
}

TEST(Download, AnExceptionOfTheCallerEndsTheTransferAsAnError) {
    loopback().put("throws.bin", "t");
    UpdateRecord record = record_for(loopback().url("/file/throws.bin"), "");
    struct Case {
        std::function<void()> raise;
        const char* error;
    };
    // A std::bad_alloc is reported as "out of memory"; any other exception's what() text becomes
    // the error.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { throw std::runtime_error("no room"); }, "no room"},
    };
    for (const Case& c : cases) {
        // The progress callback throws on its first call, so the exception must turn into the
        // result's error and not escape download_and_verify.
        auto got = download_and_verify(record, [&](uint64_t, std::optional<uint64_t>) { c.raise(); });
        ASSERT_FALSE(got.ok()) << c.error;
        EXPECT_EQ(got.error(), c.error);
        // The same exceptions thrown from the head callback of http_get must also come back as its
        // error.
        auto head =
            http_get(HttpRequest{loopback().url("/file/throws.bin"), {}, "", Transport::HttpsOnly, {}},
                     [&](const ResponseHead&) -> BodyAction {
                         c.raise();
                         return BodyAction::Continue;
                     },
                     {});
        ASSERT_FALSE(head.ok()) << c.error;
        EXPECT_EQ(head.error(), c.error);
    }
}

}  // namespace
}  // namespace brindal::updater
