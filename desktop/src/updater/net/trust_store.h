// The certificates that update requests trust: the system's store, named by
// SSL_CERT_FILE and SSL_CERT_DIR. Any thread; one store per request.
#pragma once

#include <string>

#include "base/result.h"

typedef struct _GTlsDatabase GTlsDatabase;

namespace brindal::updater {

// The certificate file and directory used for verification: the variables'
// values, else the Debian bundle and /etc/ssl/certs.
std::string ca_file();
std::string ca_directory();

// The certificates of the CA file and of the CA directory's hashed names,
// as OpenSSL looks them up, as one TLS database.
class TrustStore {
public:
    // Fails when the file cannot be read or holds nothing GnuTLS can use;
    // an unreadable directory or entry is passed over.
    static Result<TrustStore> load();

    TrustStore(TrustStore&& other) noexcept;
    TrustStore& operator=(TrustStore&&) = delete;
    TrustStore(const TrustStore&) = delete;
    ~TrustStore();

    GTlsDatabase* database() const { return m_database; }

private:
    TrustStore() = default;

    GTlsDatabase* m_database = nullptr;
    int m_fd = -1;  // the in-memory file that the database reads again at each handshake
};

}  // namespace brindal::updater
