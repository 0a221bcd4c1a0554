/*
 * Builds one GIO TLS database from the system CA bundle and the hashed entries of the CA
 * directory. load reads the bundle first, then the directory's names in sorted order.
 * append_new_certificates copies each PEM block once, keyed by its text without white space, so a
 * certificate found in both places is kept only the first time. The merged text goes into an
 * anonymous in-memory file, and the database is opened through that file's /proc/self/fd path. The
 * store owns the database reference and the descriptor and releases both in its destructor; a move
 * leaves the source empty.
 */
#include "updater/net/trust_store.h"

#include <gio/gio.h>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/file.h"
#include "base/text.h"

namespace brindal::updater {

namespace {

constexpr const char* kDefaultCaFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kDefaultCaDirectory = "/etc/ssl/certs";
// Far above any system bundle (Debian's is some 200 KiB).
constexpr size_t kMaxCertificateFileBytes = 64 * 1024 * 1024;

// Appends the PEM certificates of `pem` that `seen` does not hold yet.
void append_new_certificates(std::string_view pem, std::set<std::string>& seen, std::string& out) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    // The search resumes after each block's end, so text between blocks is skipped; a BEGIN with
    // no later END stops the scan and drops that tail.
    for (size_t pos = pem.find(kBegin); pos != std::string_view::npos; pos = pem.find(kBegin, pos)) {
        size_t end = pem.find(kEnd, pos);
        if (end == std::string_view::npos) return;
        end += kEnd.size();
        const std::string_view block = pem.substr(pos, end - pos);
        std::string key;
        // Dropping line breaks, spaces and tabs makes one certificate with CRLF endings or
        // different wrapping give one key, so a "\r\n" copy in the directory matches its "\n" copy
        // in the bundle.
        for (char c : block)
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t') key += c;
        if (seen.insert(std::move(key)).second) {
            out.append(block);
            out += '\n';
        }
        pos = end;
    }
}

// The names `openssl rehash` gives certificates: eight hex digits, a dot, a number.
bool is_hashed_certificate_name(std::string_view name) {
    // Example: "0123abcd.0" passes, with eight lowercase hex digits, "." at index 8, then digits
    // only; uppercase hex, "abc.0" or "0123abcd.r" fail.
    if (name.size() < 10 || name[8] != '.') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i == 8) continue;
        const bool digit = c >= '0' && c <= '9';
        if (i < 8 ? !(digit || (c >= 'a' && c <= 'f')) : !digit) return false;
    }
    return true;
}

}  // namespace

std::string ca_file() {
    return process_environment("SSL_CERT_FILE").value_or(kDefaultCaFile);
}

std::string ca_directory() {
    return process_environment("SSL_CERT_DIR").value_or(kDefaultCaDirectory);
}

TrustStore::TrustStore(TrustStore&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)), m_fd(std::exchange(other.m_fd, -1)) {}

TrustStore::~TrustStore() {
    if (m_database) g_object_unref(m_database);
    if (m_fd >= 0) close(m_fd);
}

// On Debian the directory mostly repeats the bundle, but a CA dropped there
// without rebuilding it is only there.
Result<TrustStore> TrustStore::load() {
    const std::string file = ca_file();
    auto bundle = files::read_regular_file(file, kMaxCertificateFileBytes);
    if (!bundle) return make_error("the certificate file " + file + " could not be read: " + bundle.error());
    std::set<std::string> seen;
    std::string anchors;
    append_new_certificates(bundle.value(), seen, anchors);
    // Frees the bundle text before the directory is read, since the anchors already hold its
    // certificates.
    bundle = std::string();
    const std::string directory = ca_directory();
    if (DIR* dir = opendir(directory.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir))
            if (is_hashed_certificate_name(entry->d_name)) names.emplace_back(entry->d_name);
        closedir(dir);
        // Sorting makes the anchor order independent of readdir order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (auto pem = files::read_regular_file(directory + "/" + name, kMaxCertificateFileBytes))
                append_new_certificates(pem.value(), seen, anchors);
        }
    }
    // GIO's file database reads only a file, named by an absolute path.
    TrustStore store;
    // MFD_CLOEXEC keeps the descriptor out of programs this process executes.
    store.m_fd = memfd_create("brindal-trust", MFD_CLOEXEC);
    if (store.m_fd < 0) return text::os_error(errno);
    // write may take fewer bytes than asked, so the loop continues from `done`; on failure the
    // store is destroyed and its descriptor closed.
    for (size_t done = 0; done < anchors.size();) {
        const ssize_t n = ::write(store.m_fd, anchors.data() + done, anchors.size() - done);
        if (n < 0) return text::os_error(errno);
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(store.m_fd);
    g_autoptr(GError) error = nullptr;
    store.m_database = g_tls_file_database_new(path.c_str(), &error);
    if (!store.m_database)
        return make_error("the certificates of " + file + " and " + directory +
                          " could not be read: " + (error ? error->message : "unknown error"));
    return store;
}

}  // namespace brindal::updater
