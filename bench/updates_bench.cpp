// Downloads a file from a loopback HTTPS server, verifies its minisign
// signature and reports the time, verification speed, peak memory and the
// number of distinct progress percentages (tooltip round trips).
//
// Usage: updates_bench URL SIGNATURE_FILE [LEGACY_SIGNATURE_FILE] PUBKEY_FILE
#include <sodium.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/base64.h"
#include "updater/net/download.h"
#include "updater/net/progress.h"
#include "updater/verify/minisign.h"

namespace {

using brindal::testing::to_base64;
using Clock = std::chrono::steady_clock;

// Reads the whole file as raw bytes through the stream buffer, so the signature and key files
// reach to_base64 byte for byte.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Measures on the steady clock, so a change of wall-clock time during a run cannot skew the
// figures.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Verifies `bytes` and prints the speed; false when it does not verify.
bool time_verification(const char* label, std::string_view bytes, const std::string& signature,
                       const std::string& pubkey) {
    auto start = Clock::now();
    auto verified = brindal::updater::verify_minisign(bytes, signature, pubkey);
    double s = seconds_since(start);
    if (!verified) {
        std::fprintf(stderr, "verification failed (%s): %s\n", label, verified.error().c_str());
        return false;
    }
    // Speed is in decimal megabytes: 50,000,000 bytes verified in 0.25 s print as 200 MB/s.
    std::printf("verify %-9s %8.3f s  %8.0f MB/s\n", label, s, static_cast<double>(bytes.size()) / 1e6 / s);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Four arguments without the legacy signature and five with it; the public key is always the
    // last one, which is why it is read from argv[argc - 1].
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL SIGNATURE_FILE [LEGACY_SIGNATURE_FILE] PUBKEY_FILE\n", argv[0]);
        return 2;
    }
    // libsodium must be initialised before it is used; a negative answer means it could not be,
    // and the run ends with status 1.
    if (sodium_init() < 0) return 1;
    brindal::updater::UpdateRecord record;
    record.version = "0.3.0";
    record.download_url = argv[1];
    // The signature and key files are read raw and base64-encoded, the form in which the record
    // carries them.
    record.signature = to_base64(read_file(argv[2]));
    record.pubkey = to_base64(read_file(argv[argc - 1]));

    brindal::updater::PercentSteps steps;
    // chunks counts every progress callback, while percentages counts only the callbacks where
    // PercentSteps::step reports a new step.
    size_t percentages = 0;
    size_t chunks = 0;
    auto start = Clock::now();
    auto bytes = brindal::updater::download_update_bytes(
        record, [&](uint64_t downloaded, std::optional<uint64_t> total) {
            ++chunks;
            if (steps.step(downloaded, total)) ++percentages;
        });
    double download_s = seconds_since(start);
    if (!bytes) {
        std::fprintf(stderr, "download failed: %s\n", bytes.error().c_str());
        return 1;
    }
    const double mb = static_cast<double>(bytes.value().size()) / 1e6;
    std::printf("download         %8.3f s  %8.0f MB/s  (%.1f MB in %zu chunks)\n", download_s,
                mb / download_s, mb, chunks);
    // The first verification runs before wall_s is taken, so the wall time covers the download and
    // this verification, and leaves out the optional legacy one below.
    if (!time_verification("(ED)", bytes.value().view(), record.signature, record.pubkey)) return 1;
    const double wall_s = seconds_since(start);
    if (argc == 5 &&
        !time_verification("(Ed)", bytes.value().view(), to_base64(read_file(argv[3])), record.pubkey))
        return 1;
    std::printf("wall time        %8.3f s  (download and prehashed verification)\n", wall_s);

    // ru_maxrss is taken as kibibytes, so a value of 524288 prints as 512.0 MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory      %8.1f MiB (maxrss)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("percentages      %8zu distinct (tooltip round trips, at most 101)\n", percentages);
    // Percentages from 0 to 100 allow at most 101 distinct steps; a higher count fails the run
    // with status 1.
    return percentages <= 101 ? 0 : 1;
}
